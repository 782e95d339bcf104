(function () {
  'use strict';
  const root = document.documentElement;
  const el = (id) => document.getElementById(id);
  const FONT = getComputedStyle(document.documentElement).getPropertyValue('--font') || 'sans-serif';

  // Colours of the heat map; the self-test counts some of them on the canvas.
  const C = {
    crashed: '#2b2b2b', timeout: '#8250df', failed: '#8c959f', none: '#f6f8fa', na: '#d0d7de',
    winner: '#000000', equity: '#1565c0',
  };
  const DIVERGING = [[178, 24, 43], [247, 247, 247], [26, 152, 80]];               // loss .. 0 .. gain
  const SEQUENTIAL = [[255, 255, 204], [161, 218, 180], [65, 182, 196], [34, 94, 168], [37, 52, 148]];

  // ---- numbers ------------------------------------------------------------
  const MONEY = new Set(['net_profit', 'max_drawdown', 'expectancy', 'gross_profit', 'gross_loss', 'avg_trade',
                         'oos_net_profit', 'equity', 'average_trade', 'net_profit_mean']);
  const COUNT = new Set(['trades', 'oos_trades', 'wins', 'losses', 'neighbours', 'bars']);
  const FRACTION = new Set(['win_rate']);
  const LOWER_IS_BETTER = new Set(['max_drawdown']);
  const LABEL = {
    net_profit: 'Net profit', trades: 'Trades', win_rate: 'Win rate', profit_factor: 'Profit factor',
    max_drawdown: 'Max drawdown', sharpe: 'Sharpe', sharpe_daily: 'Sharpe (daily)', expectancy: 'Expectancy per trade',
    net_over_drawdown: 'Net profit \u00f7 max drawdown',
  };
  // A figure's base name: per-file columns such as "net_profit[EURUSD.csv]"
  // or "net_profit@2" format as their base figure.
  const baseName = (name) => String(name).replace(/[@[].*$/, '');
  function kindOf(name) {
    let n = baseName(name);
    if (n === 'objective' || n === 'is_objective' || n === 'oos_objective') n = baseName(DATA.objective);
    if (MONEY.has(n)) return 'money';
    if (COUNT.has(n)) return 'count';
    if (FRACTION.has(n)) return 'fraction';
    if (/(profit|drawdown|expectancy|equity)$/.test(n) && !/(factor|ratio|over|per|_to_)/.test(n)) return 'money';
    return 'ratio';
  }
  function label(name) {
    const n = String(name);
    if (n === 'objective') return say('Objective');
    const b = baseName(n), rest = n.slice(b.length);
    const text = LABEL[b] ? say(LABEL[b]) : sayData(b.charAt(0).toUpperCase() + b.slice(1).replace(/_/g, ' '));
    return text + (rest ? ' ' + rest : '');
  }
  const finite = (v) => typeof v === 'number' && isFinite(v);
  const group = (v, digits) => v.toLocaleString('en-US', { minimumFractionDigits: digits, maximumFractionDigits: digits });
  // Money with two decimals, counts whole, fractions as percent, ratios with
  // three decimals; n/a where there is no number.
  function fmt(v, kind) {
    if (!finite(v)) return say('n/a');
    switch (kind) {
      case 'money': return group(v, 2);
      case 'count': return group(v, 0);
      case 'fraction': return (v * 100).toFixed(1) + ' %';
      case 'percent': return v.toFixed(1) + ' %';
      default: return Math.abs(v) >= 1e5 ? group(v, 0) : v.toFixed(3);
    }
  }
  // The short form drawn inside a heat-map cell.
  function short(v, kind) {
    if (!finite(v)) return say('n/a');
    const a = Math.abs(v);
    if (kind === 'fraction') return Math.round(v * 100) + '%';
    if (kind === 'count') return a >= 1e4 ? (v / 1e3).toFixed(0) + 'k' : String(Math.round(v));
    if (a >= 1e6) return (v / 1e6).toFixed(1) + 'M';
    if (a >= 1e4) return (v / 1e3).toFixed(1) + 'k';
    if (kind === 'money') return a >= 100 ? v.toFixed(0) : v.toFixed(1);
    return a >= 100 ? v.toFixed(0) : a >= 10 ? v.toFixed(1) : v.toFixed(2);
  }
  const figureValue = (name, v) => fmt(v, kindOf(name));
  // Twelve significant digits: a swept 0.1 step that reached 0.30000000000000004
  // reads 0.3; whole numbers stay as they are.
  const paramValue = (v) => typeof v === 'number' ? String(Number(v.toPrecision(12))) : String(v);

  // Times are UTC seconds, shown in the run's time zone (read by parseZone, as
  // in the backtest report).
  function makeClock(zone) {
    const zn = parseZone(zone), z = zn.zone, tz = zn.tz, shift = zn.shift;
    const label = zn.unknown ? say('UTC (the zone "{0}" is unknown here)', z)
      : !z ? 'UTC' : z + (zn.dst ? say(' (without daylight saving time)') : '');
    const f = new Intl.DateTimeFormat('en-US', { timeZone: tz, hourCycle: 'h23', year: 'numeric', month: '2-digit',
                                                 day: '2-digit', hour: '2-digit', minute: '2-digit' });
    const parts = (t) => { const p = {}; for (const x of f.formatToParts(new Date((t + shift) * 1000))) p[x.type] = x.value; return p; };
    const day = (t) => { const p = parts(t); return p.year + '-' + p.month + '-' + p.day; };
    const full = (t) => { const p = parts(t); return day(t) + (p.hour + p.minute !== '0000' ? ' ' + p.hour + ':' + p.minute : ''); };
    return { tz: label, day, full, parts };
  }

  let DATA = null;

  function render() {
    DATA = JSON.parse(el('data').textContent);
    const d = DATA;
    const P = d.params, R = d.rows, F = d.figures;
    const nP = P.length;
    const winner = d.best >= 0 ? R[d.best] : null;
    const swept = [];
    P.forEach((p, k) => { if (p.values.length > 1) swept.push(k); });
    const fixed = P.map((p, k) => k).filter((k) => P[k].values.length === 1);
    // Figures shown: a column that repeats the objective (net_profit when the
    // objective is the net profit) is shown once, as the objective.
    const FS = F.map((f, i) => i).filter((i) => !(i > 0 && F[i] === d.objective));
    const figLabel = (name) => name === 'objective' ? say('{0} (objective)', label(d.objective)) : label(name);

    // Each row's position on every parameter's axis.
    const index = P.map((p) => new Map(p.values.map((v, i) => [v, i])));
    const pos = R.map((r) => r.values.map((v, k) => index[k].get(v)));

    // ---- title, run line, notes ----
    el('title').textContent = d.title || say('Optimisation');
    document.title = d.title || say('Optimisation');
    const counts = {};
    for (const r of R) counts[r.status] = (counts[r.status] || 0) + 1;
    const meta = [];
    if (d.plugin) meta.push(d.plugin);
    if (d.method) meta.push(say('{0} search', sayData(d.method)));
    meta.push(say('objective: {0}', label(d.objective)));
    const statusText = Object.keys(counts).sort((a, b) => (a === 'ok' ? -1 : b === 'ok' ? 1 : a < b ? -1 : 1))
      .map((s) => group(counts[s], 0) + ' ' + sayData(s)).join(', ');
    meta.push(say(R.length === 1 ? '{0} combination evaluated' : '{0} combinations evaluated', group(R.length, 0)) +
              (R.length ? ' (' + statusText + ')' : ''));
    el('meta').textContent = meta.join(' \u00b7 ');
    const notes = [];
    if (d.incomplete)
      notes.push(finite(d.total)
        ? say('Incomplete sweep: it was stopped after {0} of {1} combinations. The winner is the best of those evaluated, not of the whole space.', group(R.length, 0), group(d.total, 0))
        : say('Incomplete sweep: it was stopped after {0} combinations. The winner is the best of those evaluated, not of the whole space.', group(R.length, 0)));
    if (!winner) notes.push(say('No combination finished: there is no winner.'));
    const failedCount = R.length - (counts.ok || 0);
    if (failedCount)
      notes.push(say(failedCount === 1 ? '{0} combination did not finish ({1}); they rank last and show as dark cells in the heat map.'
                                        : '{0} combinations did not finish ({1}); they rank last and show as dark cells in the heat map.',
                     group(failedCount, 0), Object.keys(counts).filter((s) => s !== 'ok').map((s) => counts[s] + ' ' + sayData(s)).join(', ')));
    for (const s of notes) { const li = document.createElement('li'); li.textContent = s; el('notes').appendChild(li); }

    // ---- winner and stability ----
    const wb = el('winnerBody');
    if (winner) {
      const chips = document.createElement('div');
      chips.className = 'chips';
      for (const k of swept.length ? swept : P.map((p, k) => k)) {
        const c = document.createElement('span');
        c.className = 'chip';
        c.textContent = P[k].name + ' = ' + paramValue(winner.values[k]);
        chips.appendChild(c);
      }
      wb.appendChild(chips);
      // Its rank and its combination id (the grid index) are two numbers.
      const which = document.createElement('div');
      which.className = 'meta';
      which.id = 'winnerRank';
      which.textContent = say('rank {0} of {1}', d.best + 1, group(R.length, 0)) + ' \u00b7 ' + say('combination {0}', winner.id);
      wb.appendChild(which);
      for (const text of d.range_edges || []) {
        const e = document.createElement('div');
        e.className = 'edge';
        e.textContent = text;
        wb.appendChild(e);
      }
      root.dataset.rangeEdges = String((d.range_edges || []).length);
      const t = document.createElement('table');
      t.className = 'figs';
      for (const i of FS) {
        const row = t.insertRow();
        row.insertCell().textContent = figLabel(F[i]);
        row.insertCell().textContent = figureValue(F[i], winner.figures[i]);
      }
      wb.appendChild(t);
    } else {
      wb.textContent = say('none');
    }
    const st = d.stability, sb = el('stabilityBody');
    if (st) {
      const drop = st.drop_pct;
      const level = !finite(drop) ? '' : drop <= 20 ? 'flat' : drop <= 50 ? 'moderate' : 'sharp';
      if (level) el('stability').classList.add(level);
      const v = document.createElement('div');
      v.className = 'verdict';
      v.textContent = st.text ? sayData(st.text) : say(level === 'sharp' ? 'Sharp peak: likely overfit' : level === 'moderate' ? 'Moderate drop' : 'Flat top');
      sb.appendChild(v);
      const t = document.createElement('table');
      t.className = 'figs';
      for (const [k, val] of [[say('Objective at the winner'), fmt(st.objective, kindOf('objective'))],
                              [say('Mean of its {0} neighbours', fmt(st.neighbours, 'count')), fmt(st.neighbour_mean, kindOf('objective'))],
                              [say('Drop'), fmt(drop, 'percent')]]) {
        const row = t.insertRow();
        row.insertCell().textContent = k;
        row.insertCell().textContent = val;
      }
      sb.appendChild(t);
      const why = document.createElement('div');
      why.className = 'meta';
      why.textContent = say('How much the objective falls one grid step away from the winner. A sharp peak is likely overfit; a flat top is more likely to hold on new data.');
      sb.appendChild(why);
      root.dataset.stability = level;
    } else {
      sb.textContent = say(winner ? 'Not available: no neighbour of the winner one grid step away was evaluated.' : 'Not available: there is no winner.');
    }

    // ---- heat map ----
    const state = { x: -1, y: -1, mode: winner ? 'winner' : 'best', colour: 0 };
    const xs = el('xParam'), ys = el('yParam'), cs = el('colourBy');
    const option = (sel, value, text) => { const o = document.createElement('option'); o.value = value; o.textContent = text; sel.appendChild(o); };
    const axisChoices = swept.length ? swept : P.map((p, k) => k);
    for (const k of axisChoices) { option(xs, k, P[k].name); option(ys, k, P[k].name); }
    option(ys, -1, say('(none)'));
    for (const i of FS) option(cs, i, figLabel(F[i]));
    state.x = axisChoices.length ? axisChoices[0] : -1;
    state.y = axisChoices.length > 1 ? axisChoices[1] : -1;
    if (!nP) el('heatSection').hidden = true;
    el('modeWinner').disabled = !winner;

    const wrap = el('heatWrap'), canvas = el('heat'), tip = el('tip');
    let layout = null;   // geometry and cells of the last draw
    let draws = 0;

    // The cells of the current view: per (x, y) the row shown (-1: none) and
    // what the other rows there were.
    function cells() {
      const nx = P[state.x].values.length, ny = state.y >= 0 ? P[state.y].values.length : 1;
      const cell = new Array(nx * ny);
      for (let i = 0; i < cell.length; i++) cell[i] = { row: -1, rows: 0, failed: {} };
      const others = [];
      for (let k = 0; k < nP; k++) if (k !== state.x && k !== state.y) others.push(k);
      const wpos = winner ? pos[d.best] : null;
      for (let r = 0; r < R.length; r++) {
        const p = pos[r];
        if (state.mode === 'winner') {
          let same = true;
          for (const k of others) if (p[k] !== wpos[k]) { same = false; break; }
          if (!same) continue;
        }
        const c = cell[p[state.x] + nx * (state.y >= 0 ? p[state.y] : 0)];
        c.rows++;
        const ok = R[r].status === 'ok';
        if (!ok) c.failed[R[r].status] = (c.failed[R[r].status] || 0) + 1;
        // Rows come best first: the first finished one is the cell's best;
        // a cell where nothing finished shows its first row's failure.
        if (c.row < 0 || (ok && R[c.row].status !== 'ok')) c.row = r;
      }
      return { nx, ny, cell, others };
    }

    function mix(stops, t) {
      t = Math.min(1, Math.max(0, t));
      const s = t * (stops.length - 1), i = Math.min(stops.length - 2, Math.floor(s)), f = s - i;
      const a = stops[i], b = stops[i + 1];
      return 'rgb(' + Math.round(a[0] + (b[0] - a[0]) * f) + ',' + Math.round(a[1] + (b[1] - a[1]) * f) + ',' +
             Math.round(a[2] + (b[2] - a[2]) * f) + ')';
    }
    // Diverging around 0 when the values have both signs (losses red, gains
    // green), a sequential scale otherwise (darker is better).
    function scaleFor(lo, hi, name) {
      const flip = LOWER_IS_BETTER.has(baseName(name));
      if (lo < 0 && hi > 0) {
        const m = Math.max(-lo, hi);
        return { kind: 'diverging', colour: (v) => mix(flip ? DIVERGING.slice().reverse() : DIVERGING, 0.5 + v / (2 * m)) };
      }
      const span = hi - lo;
      const stops = flip ? SEQUENTIAL.slice().reverse() : SEQUENTIAL;
      return { kind: 'sequential', colour: (v) => mix(stops, span > 0 ? (v - lo) / span : 1) };
    }
    const luminance = (rgb) => { const m = /(\d+),(\d+),(\d+)/.exec(rgb); return m ? 0.299 * m[1] + 0.587 * m[2] + 0.114 * m[3] : 255; };

    function draw() {
      if (state.x < 0) return;
      draws++;
      const view = cells();
      const { nx, ny, cell } = view;
      const fi = state.colour, fname = F[fi], kind = kindOf(fname);
      let lo = Infinity, hi = -Infinity;
      for (const c of cell) {
        if (c.row < 0 || R[c.row].status !== 'ok') continue;
        const v = R[c.row].figures[fi];
        if (finite(v)) { lo = Math.min(lo, v); hi = Math.max(hi, v); }
      }
      const scale = finite(lo) ? scaleFor(lo, hi, fname) : null;

      const ctx = canvas.getContext('2d');
      const font = '12px ' + FONT;
      ctx.font = font;
      const xl = P[state.x].values.map(paramValue), yl = state.y >= 0 ? P[state.y].values.map(paramValue) : [''];
      const yw = Math.max(0, ...yl.map((s) => ctx.measureText(s).width));
      const xw = Math.max(0, ...xl.map((s) => ctx.measureText(s).width));
      const left = Math.ceil(yw) + 34, top = 8, right = 12;
      const avail = Math.max(200, Math.min(wrap.clientWidth || 1000, 1240) - left - right);
      const cw = Math.max(3, Math.min(84, Math.floor(avail / nx)));
      const ch = Math.max(3, Math.min(ny === 1 ? 44 : 36, Math.floor(560 / ny)));
      const bottom = 42;
      const W = left + cw * nx + right, H = top + ch * ny + bottom;
      const dpr = window.devicePixelRatio || 1;
      canvas.width = Math.round(W * dpr);
      canvas.height = Math.round(H * dpr);
      canvas.style.width = W + 'px';
      canvas.style.height = H + 'px';
      ctx.setTransform(dpr, 0, 0, dpr, 0, 0);
      ctx.clearRect(0, 0, W, H);
      ctx.font = font;

      const tally = { cells: 0, failed: 0, crashed: 0, timeout: 0, empty: 0, na: 0 };
      const showText = cw >= 42 && ch >= 16;
      const winCell = winner ? pos[d.best][state.x] + nx * (state.y >= 0 ? pos[d.best][state.y] : 0) : -1;
      for (let j = 0; j < ny; j++) {
        for (let i = 0; i < nx; i++) {
          const c = cell[i + nx * j];
          const x = left + i * cw, y = top + (ny - 1 - j) * ch;
          let fill = C.none, text = '';
          if (c.row < 0) {
            tally.empty++;
          } else {
            const r = R[c.row];
            if (r.status === 'ok') {
              const v = r.figures[fi];
              if (finite(v) && scale) { fill = scale.colour(v); text = short(v, kind); tally.cells++; }
              else { fill = C.na; text = say('n/a'); tally.na++; }
            } else {
              tally.failed++;
              if (r.status === 'crashed') { fill = C.crashed; tally.crashed++; }
              else if (r.status === 'timeout') { fill = C.timeout; tally.timeout++; }
              else fill = C.failed;
            }
          }
          ctx.fillStyle = fill;
          ctx.fillRect(x, y, cw, ch);
          if (c.row >= 0 && R[c.row].status !== 'ok') {
            // A cross through a combination that did not finish.
            ctx.strokeStyle = '#ffffff';
            ctx.lineWidth = 1.5;
            const m = Math.min(cw, ch) * 0.25;
            ctx.beginPath();
            ctx.moveTo(x + m, y + m); ctx.lineTo(x + cw - m, y + ch - m);
            ctx.moveTo(x + cw - m, y + m); ctx.lineTo(x + m, y + ch - m);
            ctx.stroke();
          } else if (showText && text) {
            ctx.fillStyle = luminance(fill) < 140 ? '#ffffff' : '#1f2328';
            ctx.textAlign = 'center';
            ctx.textBaseline = 'middle';
            ctx.fillText(text, x + cw / 2, y + ch / 2 + 0.5);
          }
        }
      }
      // Thin gaps between cells when they are large enough to spare them.
      if (cw >= 8 && ch >= 8) {
        ctx.fillStyle = '#ffffff';
        for (let i = 1; i < nx; i++) ctx.fillRect(left + i * cw, top, 1, ch * ny);
        for (let j = 1; j < ny; j++) ctx.fillRect(left, top + j * ch, cw * nx, 1);
      }
      if (winCell >= 0) {
        const i = winCell % nx, j = Math.floor(winCell / nx);
        const x = left + i * cw, y = top + (ny - 1 - j) * ch;
        ctx.strokeStyle = C.winner;
        ctx.lineWidth = 3;
        ctx.strokeRect(x + 1.5, y + 1.5, cw - 3, ch - 3);
      }

      // Axes: a label every few values so that they never overlap.
      ctx.fillStyle = '#57606a';
      ctx.textBaseline = 'top';
      ctx.textAlign = 'center';
      const everyX = Math.max(1, Math.ceil((xw + 8) / cw));
      for (let i = 0; i < nx; i += everyX) ctx.fillText(xl[i], left + i * cw + cw / 2, top + ny * ch + 4);
      ctx.font = '600 12px ' + FONT;
      ctx.fillStyle = '#1f2328';
      ctx.fillText(P[state.x].name, left + (nx * cw) / 2, top + ny * ch + 22);
      ctx.font = font;
      ctx.fillStyle = '#57606a';
      ctx.textAlign = 'right';
      ctx.textBaseline = 'middle';
      const everyY = Math.max(1, Math.ceil(16 / ch));
      if (state.y >= 0) {
        for (let j = 0; j < ny; j += everyY) ctx.fillText(yl[j], left - 6, top + (ny - 1 - j) * ch + ch / 2);
        ctx.save();
        ctx.translate(12, top + (ny * ch) / 2);
        ctx.rotate(-Math.PI / 2);
        ctx.textAlign = 'center';
        ctx.font = '600 12px ' + FONT;
        ctx.fillStyle = '#1f2328';
        ctx.fillText(P[state.y].name, 0, 0);
        ctx.restore();
      }

      layout = { left, top, cw, ch, nx, ny, view };
      legend(scale, lo, hi, kind, tally);
      sliceNote(view);
      Object.assign(root.dataset, {
        heatX: P[state.x].name, heatY: state.y >= 0 ? P[state.y].name : '', heatMode: state.mode,
        heatColour: fname, heatCells: String(tally.cells), heatFailed: String(tally.failed),
        heatCrashed: String(tally.crashed), heatTimeout: String(tally.timeout), heatEmpty: String(tally.empty),
        heatNa: String(tally.na), heatMin: finite(lo) ? String(lo) : '', heatMax: finite(hi) ? String(hi) : '',
        heatWinner: winCell >= 0 ? (winCell % nx) + ',' + Math.floor(winCell / nx) : '', heatDraws: String(draws),
      });
    }

    function legend(scale, lo, hi, kind, tally) {
      const box = el('heatLegend');
      box.textContent = '';
      const add = (colour, text) => {
        const s = document.createElement('span');
        const i = document.createElement('i');
        i.style.background = colour;
        s.append(i, document.createTextNode(text));
        box.appendChild(s);
      };
      if (scale) {
        const s = document.createElement('span');
        const bar = document.createElement('canvas');
        bar.id = 'scale';
        bar.width = 160; bar.height = 12;
        const g = bar.getContext('2d');
        for (let x = 0; x < 160; x++) {
          const v = scale.kind === 'diverging' ? (x / 159 * 2 - 1) * Math.max(-lo, hi) : lo + (hi - lo) * x / 159;
          g.fillStyle = scale.colour(v);
          g.fillRect(x, 0, 1, 12);
        }
        s.append(document.createTextNode(fmt(scale.kind === 'diverging' ? -Math.max(-lo, hi) : lo, kind)), bar,
                 document.createTextNode(fmt(scale.kind === 'diverging' ? Math.max(-lo, hi) : hi, kind)));
        box.appendChild(s);
      }
      if (tally.crashed) add(C.crashed, say('crashed'));
      if (tally.timeout) add(C.timeout, say('timeout'));
      if (tally.failed - tally.crashed - tally.timeout) add(C.failed, say('failed'));
      if (tally.na) add(C.na, say('no value'));
      if (tally.empty) add(C.none, say('not run'));
      if (winner) {
        const s = document.createElement('span');
        const i = document.createElement('i');
        i.style.border = '3px solid ' + C.winner;
        i.style.width = '10px'; i.style.height = '10px';
        s.append(i, document.createTextNode(say('winner')));
        box.appendChild(s);
      }
    }

    function sliceNote(view) {
      const parts = [];
      const others = view.others.filter((k) => P[k].values.length > 1);
      if (others.length) {
        if (state.mode === 'winner')
          parts.push(say('Other parameters at the winner\u2019s values: {0}.', others.map((k) => P[k].name + ' = ' + paramValue(winner.values[k])).join(', ')));
        else
          parts.push(say('Each cell shows the best-ranked combination over {0}.', others.map((k) => P[k].name).join(', ')));
      }
      if (fixed.length) parts.push(say('Fixed: {0}.', fixed.map((k) => P[k].name + ' = ' + paramValue(P[k].values[0])).join(', ')));
      el('sliceNote').textContent = parts.join(' ');
    }

    function cellAt(ev) {
      if (!layout) return -1;
      const rect = canvas.getBoundingClientRect();
      const x = ev.clientX - rect.left - layout.left, y = ev.clientY - rect.top - layout.top;
      const i = Math.floor(x / layout.cw), jr = Math.floor(y / layout.ch);
      if (x < 0 || y < 0 || i >= layout.nx || jr >= layout.ny) return -1;
      return i + layout.nx * (layout.ny - 1 - jr);
    }

    function showTip(ev) {
      const at = cellAt(ev);
      if (at < 0) { tip.style.display = 'none'; return; }
      const c = layout.view.cell[at];
      const i = at % layout.nx, j = Math.floor(at / layout.nx);
      tip.textContent = '';
      const head = document.createElement('div');
      head.className = 'head';
      const axis = [P[state.x].name + ' = ' + paramValue(P[state.x].values[i])];
      if (state.y >= 0) axis.push(P[state.y].name + ' = ' + paramValue(P[state.y].values[j]));
      head.textContent = axis.join(' \u00b7 ');
      tip.appendChild(head);
      const t = document.createElement('table');
      const line = (k, v, cls) => { const r = t.insertRow(); r.insertCell().textContent = k; const x = r.insertCell(); x.textContent = v; if (cls) x.className = cls; };
      if (c.row < 0) {
        line(say('not run'), state.mode === 'winner' ? say('with the other parameters at the winner\u2019s values') : '');
      } else {
        const r = R[c.row];
        for (const k of layout.view.others) if (P[k].values.length > 1) line(P[k].name, paramValue(r.values[k]));
        line(say('status'), sayData(r.status), r.status === 'ok' ? '' : 'st-' + (r.status === 'crashed' || r.status === 'timeout' ? r.status : 'failed'));
        line(say('rank'), say('{0} of {1}', c.row + 1, R.length));
        line(say('combination'), String(r.id));
        for (const f of FS) line(figLabel(F[f]), figureValue(F[f], r.figures[f]));
        if (c.rows > 1) {
          const bad = Object.keys(c.failed).map((s) => c.failed[s] + ' ' + sayData(s)).join(', ');
          line(say('best of'), say('{0} combinations', c.rows) + (bad ? ' (' + bad + ')' : ''));
        }
        if (c.row === d.best) line('', say('the winner'));
      }
      tip.appendChild(t);
      tip.style.display = 'block';
      const wr = wrap.getBoundingClientRect();
      let x = ev.clientX - wr.left + 14, y = ev.clientY - wr.top + 14;
      if (x + tip.offsetWidth > wrap.clientWidth) x = Math.max(0, ev.clientX - wr.left - tip.offsetWidth - 14);
      tip.style.left = x + 'px';
      tip.style.top = y + 'px';
    }
    canvas.addEventListener('mousemove', showTip);
    canvas.addEventListener('mouseleave', () => { tip.style.display = 'none'; });

    xs.addEventListener('change', () => {
      const k = Number(xs.value);
      if (k === state.y) { state.y = state.x; ys.value = String(state.y); }
      state.x = k;
      draw();
    });
    ys.addEventListener('change', () => {
      const k = Number(ys.value);
      if (k === state.x) {
        // Swap; with no second parameter to swap in, leave the across axis alone.
        if (state.y < 0) { ys.value = String(state.y); return; }
        state.x = state.y; xs.value = String(state.x);
      }
      state.y = k;
      draw();
    });
    cs.addEventListener('change', () => { state.colour = Number(cs.value); draw(); });
    for (const r of [el('modeWinner'), el('modeBest')])
      r.addEventListener('change', () => { if (r.checked) { state.mode = r.value; draw(); } });
    xs.value = String(state.x);
    ys.value = String(state.y);
    el(state.mode === 'winner' ? 'modeWinner' : 'modeBest').checked = true;
    if (nP) draw();
    let resizeTimer = 0;
    window.addEventListener('resize', () => { clearTimeout(resizeTimer); resizeTimer = setTimeout(draw, 100); });

    // ---- tables ----
    function table(id, headers, rows) {
      const t = el(id);
      const h = t.tHead.insertRow();
      for (const [text, cls] of headers) { const th = document.createElement('th'); th.textContent = text; if (cls) th.className = cls; h.appendChild(th); }
      const body = t.tBodies[0], frag = document.createDocumentFragment();
      for (const [cells, cls] of rows) {
        const tr = document.createElement('tr');
        if (cls) tr.className = cls;
        for (const [text, c] of cells) { const td = document.createElement('td'); td.textContent = text; if (c) td.className = c; tr.appendChild(td); }
        frag.appendChild(tr);
      }
      body.appendChild(frag);
    }
    const shownParams = swept.length ? swept : P.map((p, k) => k);
    const signClass = (name, v) => kindOf(name) === 'money' && baseName(name) !== 'max_drawdown' && finite(v) ? (v > 0 ? 'pos' : v < 0 ? 'neg' : '') : '';
    const statusClass = (s) => s === 'ok' ? '' : 'l st-' + (s === 'crashed' || s === 'timeout' ? s : 'failed');
    const TOP = 50;
    const topRows = [];
    for (let r = 0; r < Math.min(TOP, R.length); r++) {
      const row = R[r];
      topRows.push([[[r + 1]].concat(shownParams.map((k) => [paramValue(row.values[k])]),
                                      [[sayData(row.status), statusClass(row.status) || 'l']],
                                      FS.map((f) => [figureValue(F[f], row.figures[f]), signClass(F[f], row.figures[f])])),
                    r === d.best ? 'win' : '']);
    }
    table('top', [['#']].concat(shownParams.map((k) => [P[k].name]), [[say('Status'), 'l']],
                                FS.map((f) => [figLabel(F[f])])), topRows);
    el('topNote').textContent = R.length === 0 ? say('No combinations were evaluated.') :
      (R.length > TOP ? say('The {0} best of {1} combinations', TOP, group(R.length, 0)) : say('All {0} combinations', R.length)) +
      say(', best first') + (fixed.length ? say('; fixed: {0}', fixed.map((k) => P[k].name + ' = ' + paramValue(P[k].values[0])).join(', ')) : '') + say('.');
    root.dataset.topRows = String(topRows.length);

    const FAILED = 200;
    const failedRows = [];
    for (let r = 0; r < R.length && failedRows.length < FAILED; r++) {
      const row = R[r];
      if (row.status === 'ok') continue;
      failedRows.push([[[row.id]].concat(shownParams.map((k) => [paramValue(row.values[k])]), [[sayData(row.status), statusClass(row.status)]]), '']);
    }
    if (failedRows.length) {
      el('failedSection').hidden = false;
      table('failed', [[say('Combination')]].concat(shownParams.map((k) => [P[k].name]), [[say('Status'), 'l']]), failedRows);
      el('failedNote').textContent = (failedCount > FAILED ? say('The first {0} of {1}', FAILED, group(failedCount, 0)) : say('All {0}', failedCount)) +
        say(': their results count as the worst and they never win. Run one with fmlhost run to see what happened.');
    }
    root.dataset.failedRows = String(failedRows.length);

    // ---- walk-forward ----
    const wf = d.walk_forward;
    let chart = null;
    if (wf) {
      el('wfSection').hidden = false;
      const clock = makeClock(d.time_zone);
      const W = wf.windows;
      el('wfMeta').textContent = say(W.length === 1 ? '{0} window' : '{0} windows', W.length) + ' \u00b7 ' + say('walk-forward efficiency {0}', fmt(wf.efficiency, 'ratio')) +
        say(' (out-of-sample annualised return \u00f7 in-sample annualised return)') +
        (wf.verdict ? ' \u00b7 ' + sayData(wf.verdict) : '') + ' \u00b7 ' + say('times in {0}', clock.tz);
      const winnerText = (w) => w.winner ? shownParams.map((k) => P[k].name + '=' + paramValue(w.winner[k])).join(' ') : say('no winner');
      const winnerValue = (w, k) => w.winner ? paramValue(w.winner[k]) : '\u2013';
      // The out-of-sample status of a window whose winner did not finish there.
      const oosFailed = (w) => w.oos_status && w.oos_status !== 'ok' ? w.oos_status : '';
      const oosShown = (w) => sayData(oosFailed(w));
      // Dates alone when every boundary falls on the same time of day.
      const edges = [];
      for (const w of W) edges.push(w.is_from, w.is_to, w.oos_from, w.oos_to);
      const hm = (t) => { const p = clock.parts(t); return p.hour + p.minute; };
      const when = edges.every((t) => hm(t) === hm(edges[0])) ? clock.day : clock.full;
      const span = (a, b) => when(a) + ' \u2013 ' + when(b);
      const netIsObjective = baseName(d.objective) === 'net_profit';
      table('windows', [['#'], [say('In-sample'), 'l'], [say('Out-of-sample'), 'l']].concat(
                         shownParams.map((k) => [P[k].name]),
                         [[say('IS objective')], [say('OOS objective')]], netIsObjective ? [] : [[say('OOS net profit')]], [[say('OOS trades')]]),
            W.map((w, i) => [[[i + 1], [span(w.is_from, w.is_to), 'l'], [span(w.oos_from, w.oos_to), 'l']].concat(
                              shownParams.map((k) => [winnerValue(w, k)]),
                              [[fmt(w.is_objective, kindOf('is_objective'))],
                               oosFailed(w) ? [oosShown(w), statusClass(oosFailed(w))]
                                            : [fmt(w.oos_objective, kindOf('oos_objective')), signClass('oos_objective', w.oos_objective)]],
                              netIsObjective ? [] : [[fmt(w.oos_net_profit, 'money'), signClass('oos_net_profit', w.oos_net_profit)]],
                              [[fmt(w.oos_trades, 'count')]]), '']));

      // Strictly increasing times for the chart; the last value of a time wins.
      const pts = [];
      const et = wf.equity.times, ev = wf.equity.values;
      const order = et.map((t, i) => i).sort((a, b) => et[a] - et[b] || a - b);
      for (const i of order) {
        const p = ev[i] === null ? { time: et[i] } : { time: et[i], value: ev[i] };
        if (pts.length && pts[pts.length - 1].time === et[i]) pts[pts.length - 1] = p; else pts.push(p);
      }
      const LWC = window.LightweightCharts;
      if (!LWC) throw new Error('chart library missing');
      const box = el('wfChart');
      chart = LWC.createChart(box, {
        autoSize: true,
        layout: { background: { color: '#ffffff' }, textColor: '#333', fontFamily: FONT },
        grid: { vertLines: { color: '#f0f3fa' }, horzLines: { color: '#f0f3fa' } },
        rightPriceScale: { borderColor: '#d0d7de' },
        // Bars may be thinner than a pixel, so that the whole chained
        // equity fits when first shown.
        timeScale: { borderColor: '#d0d7de', timeVisible: true, secondsVisible: false, minBarSpacing: 0.01,
                     fixLeftEdge: true, fixRightEdge: true,
                     tickMarkFormatter: (t, type) => { const p = clock.parts(t); return type === 0 ? p.year : type === 1 ? p.year + '-' + p.month : type === 2 ? p.month + '-' + p.day : p.hour + ':' + p.minute; } },
        localization: { timeFormatter: (t) => clock.full(t), priceFormatter: (v) => fmt(v, 'money') },
      });
      const series = chart.addSeries(LWC.LineSeries, { color: C.equity, lineWidth: 2, priceLineVisible: false, title: say('out-of-sample equity') });
      series.setData(pts);
      chart.timeScale().fitContent();

      // The window boundaries: a dashed line at each out-of-sample start (and
      // after the last one), placed on the equity's own points.
      const times = pts.map((p) => p.time);
      const firstAtOrAfter = (t) => { let lo = 0, hi = times.length; while (lo < hi) { const m = (lo + hi) >> 1; if (times[m] < t) lo = m + 1; else hi = m; } return lo; };
      const bounds = W.map((w, i) => ({ t: w.oos_from, texts: ['W' + (i + 1) + ': ' + winnerText(w),
        'W' + (i + 1) + ': ' + shownParams.map((k) => winnerValue(w, k)).join(' \u00b7 '), 'W' + (i + 1)] }));
      if (W.length) bounds.push({ t: W[W.length - 1].oos_to, texts: [''] });
      const lines = bounds.map(() => {
        const div = document.createElement('div');
        div.className = 'bound';
        div.appendChild(document.createElement('b'));
        box.appendChild(div);
        return div;
      });
      function placeBounds() {
        let placed = 0;
        const n = times.length, ts = chart.timeScale(), right = box.clientWidth - chart.priceScale('right').width();
        const xs = bounds.map((b) => {
          const x = n ? ts.logicalToCoordinate(Math.min(firstAtOrAfter(b.t), n - 1)) : null;
          // A start just before the first drawn point still marks the edge;
          // one scrolled out of view is not drawn.
          return x === null || x < -1 ? null : Math.max(0, x);
        });
        bounds.forEach((b, i) => {
          const x = xs[i], div = lines[i];
          if (x === null || x > right) { div.style.display = 'none'; return; }
          div.style.display = '';
          div.style.left = Math.round(x) + 'px';
          // The winner beside the window's number, by name or by value, as
          // far as the window's width allows.
          const room = (i + 1 < xs.length && xs[i + 1] !== null ? Math.min(xs[i + 1], right) : right) - x - 8;
          const label = div.firstChild;
          for (const text of b.texts) { label.textContent = text; if (label.offsetWidth <= room) break; }
          placed++;
        });
        root.dataset.wfBoundaries = String(placed);
      }
      chart.timeScale().subscribeVisibleLogicalRangeChange(placeBounds);
      chart.subscribeCrosshairMove((p) => {
        const lg = el('wfLegend');
        if (!p || p.time === undefined) { lg.textContent = ''; return; }
        const v = p.seriesData.get(series);
        let w = -1;
        for (let i = 0; i < W.length; i++) if (W[i].oos_from <= p.time) w = i;
        lg.textContent = clock.full(p.time) + ' \u00b7 ' + say('equity {0}', v && v.value !== undefined ? fmt(v.value, 'money') : say('n/a')) +
          (w >= 0 ? ' \u00b7 ' + say('window {0}, winner {1}', w + 1, winnerText(W[w])) : '');
      });
      // Fit again once the price axis has its width: the first fit was made
      // without it and leaves the last points under the axis.
      requestAnimationFrame(() => { chart.timeScale().fitContent(); placeBounds(); });
      root.dataset.wfWindows = String(W.length);
      root.dataset.wfEquity = String(pts.length);
    }

    // With #selftest in the address the page, once drawn, also works its
    // controls as a user would (#selftest&x=NAME&y=NAME&mode=best&colour=FIGURE),
    // hovers the winner's cell and counts the pixels of the colours it should
    // have painted, so that a headless browser can tell a drawn page from an
    // empty one.
    const hash = location.hash;
    if (hash.startsWith('#selftest')) {
      const ask = new URLSearchParams(hash.slice('#selftest'.length).replace(/^[&?]/, ''));
      root.dataset.heatFirst = [root.dataset.heatX, root.dataset.heatY, root.dataset.heatCells, root.dataset.heatDraws].join(' ');
      const pick = (sel, text) => {
        for (const o of sel.options) if (o.textContent === text || o.value === text) { sel.value = o.value; sel.dispatchEvent(new Event('change')); return; }
        root.dataset.errors += (root.dataset.errors ? ' | ' : '') + 'no choice ' + text;
      };
      if (ask.has('x')) pick(xs, ask.get('x'));
      if (ask.has('y')) pick(ys, ask.get('y'));
      if (ask.has('colour')) pick(cs, label(ask.get('colour')) === label(d.objective) ? say('{0} (objective)', label(d.objective)) : label(ask.get('colour')));
      if (ask.get('mode') === 'best') { el('modeBest').checked = true; el('modeBest').dispatchEvent(new Event('change')); }
      if (layout && winner) {
        const i = pos[d.best][state.x], j = state.y >= 0 ? pos[d.best][state.y] : 0;
        const rect = canvas.getBoundingClientRect();
        canvas.dispatchEvent(new MouseEvent('mousemove', {
          clientX: rect.left + layout.left + (i + 0.5) * layout.cw,
          clientY: rect.top + layout.top + (layout.ny - 1 - j + 0.5) * layout.ch, bubbles: true }));
        root.dataset.hover = tip.textContent;
      }
      setTimeout(() => {
        const count = (cv, want) => {
          const px = cv.getContext('2d').getImageData(0, 0, cv.width, cv.height).data;
          const out = {};
          for (const [k, hex] of Object.entries(want)) {
            const r = parseInt(hex.slice(1, 3), 16), g = parseInt(hex.slice(3, 5), 16), b = parseInt(hex.slice(5, 7), 16);
            let n = 0;
            for (let i = 0; i < px.length; i += 4) if (px[i] === r && px[i + 1] === g && px[i + 2] === b && px[i + 3] === 255) n++;
            out[k] = n;
          }
          return out;
        };
        const counts = layout ? count(canvas, { crashed: C.crashed, timeout: C.timeout, winner: C.winner }) : {};
        if (chart) {
          counts.equity = count(chart.takeScreenshot(), { equity: C.equity }).equity;
          const r = chart.timeScale().getVisibleLogicalRange(), n = Number(root.dataset.wfEquity);
          root.dataset.wfFits = r && r.from <= 0.5 && r.to >= n - 1.5 ? '1' : '0';
        }
        root.dataset.pixels = Object.entries(counts).map(([k, c]) => k + '=' + c).join(' ');
        if (root.dataset.status === 'loading') root.dataset.status = 'ok';
      }, 300);
    } else if (root.dataset.status === 'loading') {
      root.dataset.status = 'ok';
    }
  }

  try {
    render();
  } catch (e) {
    el('error').textContent = say('The page could not be drawn: {0}', e && e.message ? e.message : e);
    root.dataset.errors += (root.dataset.errors ? ' | ' : '') + (e && e.message ? e.message : String(e));
    root.dataset.status = 'error';
  }
})();
