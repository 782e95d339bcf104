// "Is the winner real?" on the optimiser's page: the deflated Sharpe ratio,
// the probability of backtest overfitting with its logit histogram, the
// Monte Carlo of the winner's trades and the forward check, from the data's
// "checks" and "forward". It leaves what it drew on <html> (data-dsr,
// data-pbo, data-pbo-bins, ...) for the self-test to read.
(function () {
  'use strict';
  const root = document.documentElement;
  const SVG = 'http://www.w3.org/2000/svg';
  const finite = (v) => typeof v === 'number' && isFinite(v);
  const num = (v, digits) => finite(v) ? v.toFixed(digits) : 'n/a';
  const money = (v) => finite(v) ? v.toLocaleString('en-US', { minimumFractionDigits: 2, maximumFractionDigits: 2 }) : 'n/a';
  function node(tag, text, cls) {
    const e = document.createElement(tag);
    if (text !== undefined) e.textContent = text;
    if (cls) e.className = cls;
    return e;
  }
  function table(headers, rows) {
    const t = node('table', undefined, 'data');
    const h = t.createTHead().insertRow();
    for (const x of headers) h.appendChild(node('th', x));
    const b = t.createTBody();
    for (const r of rows) {
      const tr = b.insertRow();
      for (const x of r) tr.insertCell().textContent = x;
    }
    return t;
  }

  function deflatedSharpe(c, out) {
    const d = c.deflated_sharpe;
    out.appendChild(node('h3', 'Deflated Sharpe ratio'));
    const p = d.probability;
    root.dataset.dsr = finite(p) ? p.toFixed(3) : 'n/a';
    out.appendChild(node('div', finite(p)
      ? 'DSR ' + p.toFixed(3) + ': the probability that the winner\u2019s true per-' + c.period_returns +
        ' Sharpe ratio is above ' + num(d.benchmark, 4) + ', the best that ' + d.trials +
        ' combinations without any skill would show by chance' + (p >= 0.95 ? '.' : ' \u2014 below 0.95, the winner may be luck.')
      : 'DSR n/a: ' + (d.missing || 'not computable'), 'verdict ' + (finite(p) && p >= 0.95 ? 'flat' : 'sharp')));
    out.appendChild(table(['Input', 'Value'], [
      ['SR: the winner\u2019s Sharpe ratio per ' + c.period_returns + ' (not annualised)', num(d.sharpe, 4)],
      ['SR\u2080: expected best SR of the trials without skill', num(d.benchmark, 4)],
      ['N: combinations evaluated', String(d.trials)],
      ['V: variance of their Sharpe ratios', finite(d.trial_variance) ? d.trial_variance.toPrecision(4) : 'n/a'],
      ['T: periods', String(d.periods)],
      ['Skewness of the winner\u2019s returns', num(d.skewness, 3)],
      ['Kurtosis (raw, 3 for a normal distribution)', num(d.kurtosis, 3)]]));
    out.appendChild(node('div', 'Neighbouring grid cells are correlated, so N overstates the independent trials: ' +
      'SR\u2080 is then on the high side and the DSR on the cautious side.', 'meta'));
  }

  // λ bins as bars, those at or below 0 (the splits counted as overfit) red.
  function histogram(h) {
    const counts = h.counts, W = 560, H = 160, pad = 24;
    const svg = document.createElementNS(SVG, 'svg');
    svg.setAttribute('width', W);
    svg.setAttribute('height', H + pad);
    svg.id = 'pboHistogram';
    const top = Math.max(1, ...counts), bw = (W - 2) / counts.length;
    let drawn = 0, overfit = 0, splits = 0;
    counts.forEach((n, k) => {
      const upper = h.from + (k + 1) * h.width;
      splits += n;
      if (!n) return;
      const r = document.createElementNS(SVG, 'rect');
      const bh = Math.max(1, n / top * H);
      r.setAttribute('x', 1 + k * bw);
      r.setAttribute('y', H - bh);
      r.setAttribute('width', Math.max(1, bw - 1));
      r.setAttribute('height', bh);
      const bad = upper <= 1e-9;
      r.setAttribute('fill', bad ? '#cf222e' : '#1a7f37');
      const t = document.createElementNS(SVG, 'title');
      t.textContent = '\u03bb in (' + (upper - h.width).toFixed(2) + ', ' + upper.toFixed(2) + ']: ' + n + ' splits';
      r.appendChild(t);
      svg.appendChild(r);
      drawn++;
      if (bad) overfit += n;
    });
    const zero = 1 + (0 - h.from) / h.width * bw;
    const axis = document.createElementNS(SVG, 'line');
    axis.setAttribute('x1', zero);
    axis.setAttribute('x2', zero);
    axis.setAttribute('y1', 0);
    axis.setAttribute('y2', H + 4);
    axis.setAttribute('stroke', '#57606a');
    axis.setAttribute('stroke-dasharray', '3 3');
    svg.appendChild(axis);
    const label = document.createElementNS(SVG, 'text');
    label.setAttribute('x', zero + 3);
    label.setAttribute('y', H + 16);
    label.setAttribute('font-size', '11');
    label.textContent = '\u03bb = 0';
    svg.appendChild(label);
    root.dataset.pboBins = String(drawn);
    root.dataset.pboSplits = String(splits);
    root.dataset.pboOverfitSplits = String(overfit);
    return svg;
  }

  function overfitting(c, out) {
    const p = c.pbo;
    out.appendChild(node('h3', 'Probability of backtest overfitting (CSCV)'));
    root.dataset.pbo = finite(p.probability) ? p.probability.toFixed(3) : 'n/a';
    if (!finite(p.probability)) {
      out.appendChild(node('div', 'PBO n/a: ' + (p.missing || 'not computable'), 'verdict'));
      return;
    }
    out.appendChild(node('div', 'PBO ' + p.probability.toFixed(3) + ': in that share of the ' + p.splits +
      ' splits, the combination best on one half of the blocks ranked in the lower half on the other' +
      (p.probability > 0.5 ? ' \u2014 worse than a coin toss.' : p.probability > 0.2 ? '.' : ': little sign of overfitting.'),
      'verdict ' + (p.probability <= 0.2 ? 'flat' : p.probability <= 0.5 ? 'moderate' : 'sharp')));
    out.appendChild(node('div', p.blocks + ' blocks of ' + p.block_length + ' periods (' + p.dropped_periods +
      ' earliest left out so the blocks are equal); performance on a set of blocks: ' +
      (p.performance === 'net_profit' ? 'the sum of their returns (net profit)' : 'the Sharpe ratio of their returns') +
      '. \u03bb = ln(\u03c9 / (1 \u2212 \u03c9)), \u03c9 the in-sample winner\u2019s out-of-sample rank / (N + 1); ' +
      'median \u03bb ' + num(p.logit_median, 3) + '.', 'meta'));
    out.appendChild(histogram(p.logit_histogram));
  }

  function monteCarlo(c, out) {
    const m = c.monte_carlo;
    if (!m) return;
    out.appendChild(node('h3', 'Monte Carlo of the winner\u2019s trades'));
    if (m.missing) {
      out.appendChild(node('div', 'n/a: ' + m.missing, 'verdict'));
      root.dataset.mcRows = '0';
      return;
    }
    const q = (x, f) => [f(x.p5), f(x.p50), f(x.p95)];
    const count = (v) => String(v);
    const rows = [
      ['Net profit, reshuffled', money(m.observed.net_profit)].concat(q(m.reshuffled.net_profit, money)),
      ['Net profit, resampled', money(m.observed.net_profit)].concat(q(m.resampled.net_profit, money)),
      ['Max drawdown, reshuffled', money(m.observed.max_drawdown)].concat(q(m.reshuffled.max_drawdown, money)),
      ['Max drawdown, resampled', money(m.observed.max_drawdown)].concat(q(m.resampled.max_drawdown, money)),
      ['Longest drawdown (trades), reshuffled', count(m.observed.longest_drawdown_trades)].concat(q(m.reshuffled.longest_drawdown_trades, count)),
      ['Longest drawdown (trades), resampled', count(m.observed.longest_drawdown_trades)].concat(q(m.resampled.longest_drawdown_trades, count)),
    ];
    const t = table(['Figure', 'As traded', '5 %', '50 %', '95 %', '5 to 95 % (| 50 %, \u25cf as traded)'], rows);
    t.id = 'mcTable';
    // Each row's spread drawn on its own scale: the 5 to 95 % bar, the
    // median's tick and the trades' own order as a dot.
    const spreads = [[m.reshuffled.net_profit, m.observed.net_profit], [m.resampled.net_profit, m.observed.net_profit],
      [m.reshuffled.max_drawdown, m.observed.max_drawdown], [m.resampled.max_drawdown, m.observed.max_drawdown],
      [m.reshuffled.longest_drawdown_trades, m.observed.longest_drawdown_trades],
      [m.resampled.longest_drawdown_trades, m.observed.longest_drawdown_trades]];
    let bars = 0;
    Array.from(t.tBodies[0].rows).forEach((tr, i) => {
      const [x, seen] = spreads[i];
      const lo = Math.min(x.p5, seen), hi = Math.max(x.p95, seen), W = 160, span = hi - lo || 1;
      const at = (v) => 4 + (v - lo) / span * (W - 8);
      const svg = document.createElementNS(SVG, 'svg');
      svg.setAttribute('width', W);
      svg.setAttribute('height', 14);
      const shape = (tag, attrs) => {
        const e = document.createElementNS(SVG, tag);
        for (const [k, v] of Object.entries(attrs)) e.setAttribute(k, v);
        svg.appendChild(e);
      };
      shape('rect', { x: at(x.p5), y: 4, width: Math.max(1, at(x.p95) - at(x.p5)), height: 6, fill: '#9ecbff' });
      shape('line', { x1: at(x.p50), x2: at(x.p50), y1: 1, y2: 13, stroke: '#0550ae', 'stroke-width': 2 });
      shape('circle', { cx: at(seen), cy: 7, r: 3, fill: '#24292f' });
      tr.insertCell().appendChild(svg);
      bars++;
    });
    root.dataset.mcBars = String(bars);
    out.appendChild(t);
    root.dataset.mcRows = String(rows.length);
    root.dataset.mcResampledNet = q(m.resampled.net_profit, money).join(' ');
    out.appendChild(node('div', m.draws + ' draws of ' + m.trades + ' trades, seed ' + m.seed + '. Reshuffled: the same ' +
      'trades in another order (the net profit stays, the drawdowns change); resampled: drawn again with replacement. ' +
      'Drawdowns here run trade to trade, so they are smaller than the bar-by-bar drawdown of the run.', 'meta'));
  }

  function forward(f, out, data) {
    out.appendChild(node('h3', 'Forward check of the top'));
    const names = (data.params || []).map((p) => p.name);
    const swept = (data.params || []).map((p, k) => p.values.length > 1 ? k : -1).filter((k) => k >= 0);
    const rows = f.rows.map((r) => [String(r.rank), String(r.id),
      swept.map((k) => names[k] + '=' + r.values[k]).join(' '),
      num(r.objective, 2), num(r.forward_objective, 2), String(r.forward_rank)]);
    out.appendChild(node('div', 'The last ' + f.pct + ' % of the trading days (from ' + f.from.join(', ') +
      ') were held out of the ranking and the checks above; the top ' + f.top + ' by the in-sample objective, there. ' +
      'Rank correlation (Spearman) ' + num(f.rank_correlation, 3) + '.', 'verdict'));
    const t = table(['Rank', 'Combination', 'Parameters', 'In-sample objective', 'Forward objective', 'Forward rank'], rows);
    t.id = 'forwardTable';
    out.appendChild(t);
    root.dataset.forwardRows = String(rows.length);
    root.dataset.forwardCorrelation = num(f.rank_correlation, 3);
  }

  try {
    const data = JSON.parse(document.getElementById('data').textContent);
    const c = data.checks, f = data.forward;
    if (!c && !f) return;
    const section = node('section');
    section.id = 'checksSection';
    section.appendChild(node('h2', 'Is the winner real?'));
    if (c) {
      section.appendChild(node('div', 'From every finished combination\u2019s ' + c.period_returns + ' returns (profit \u00f7 capital), ' +
        c.periods + ' periods \u00d7 ' + c.combinations + ' combinations.', 'meta'));
      deflatedSharpe(c, section);
      overfitting(c, section);
      monteCarlo(c, section);
    }
    if (f) forward(f, section, data);
    const panels = document.querySelector('.panels');
    panels.parentNode.insertBefore(section, panels.nextSibling);
  } catch (e) {
    root.dataset.errors += (root.dataset.errors ? ' | ' : '') + 'checks: ' + (e && e.message ? e.message : String(e));
    root.dataset.status = 'error';
  }
})();
