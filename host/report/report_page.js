(function () {
  'use strict';
  const root = document.documentElement;
  const LWC = window.LightweightCharts;
  // Up and down, profit and loss by the colour scheme (colourScheme in
  // page_common.js); every colour of a scheme differs from the others, so
  // that the tests can count each one's pixels.
  const SCHEMES = {
    cn: { up: '#ef5350', down: '#26a69a', equity: '#c62828', equityLoss: '#1b5e20', longIn: '#e65100', shortIn: '#00897b',
          win: '#d32f2f', loss: '#388e3c' },
    intl: { up: '#26a69a', down: '#ef5350', equity: '#1565c0', equityLoss: '#b71c1c', longIn: '#0b62d6', shortIn: '#d81b60',
            win: '#2e7d32', loss: '#c62828' },
  };
  let COL = SCHEMES[colourScheme(DATA && DATA.colors)];
  const CLOSED = '#8e8e8e', BAND = 'rgba(21,101,192,0.18)', MARK = '#e08a00', HIGHLIGHT = '#ffb300';
  // The plug-in's lines: the first widest, so that a later one drawn over it
  // leaves it in sight.
  const LINE_WIDTHS = [3, 1.5, 2, 1];
  const REJECTED = '#6e7781';  // an order the host refused
  const FONT = getComputedStyle(document.body).fontFamily;
  const ROW = 24;  // px, the trades table's row height
  const MOVED = ' *';  // after a price: the fill was moved to the bar's open
  const el = (id) => document.getElementById(id);

  // ---- Times ----------------------------------------------------------------
  // Times are UTC seconds, shown in the run's time zone (read by parseZone).
  function makeClock(zone) {
    const zn = parseZone(zone), z = zn.zone, tz = zn.tz, shift = zn.shift;
    const named = zn.named && z.toUpperCase() !== 'UTC';
    const label = z && !zn.unknown ? z : 'UTC';
    const note = zn.unknown ? say('Unknown time zone "{0}": times are shown in UTC.', z)
      : zn.dst ? say('Time zone "{0}": daylight saving time is not applied to the times shown.', z) : '';
    const fmt = new Intl.DateTimeFormat('en-US', {
      timeZone: tz, hourCycle: 'h23', year: 'numeric', month: '2-digit', day: '2-digit',
      hour: '2-digit', minute: '2-digit', second: '2-digit' });
    function parts(t) {
      const p = {};
      for (const x of fmt.formatToParts(new Date((t + shift) * 1000))) p[x.type] = x.value;
      return p;
    }
    // Seconds east of UTC at time t. A zone's offset changes at most once a
    // day: each UTC day is asked twice, and only a day with a change per time.
    const days = new Map();
    function offsetAt(t) {
      const p = parts(t);
      return Date.UTC(+p.year, +p.month - 1, +p.day, +p.hour, +p.minute, +p.second) / 1000 - t;
    }
    let lastDay = NaN, lastOffset = 0;
    function offset(t) {
      if (!named) return shift;
      const d = Math.floor(t / 86400);
      if (d === lastDay) return lastOffset;
      let o = days.get(d);
      if (o === undefined) {
        const a = offsetAt(d * 86400), b = offsetAt(d * 86400 + 86399);
        o = a === b ? a : null;
        days.set(d, o);
      }
      if (o === null) return offsetAt(t);
      lastDay = d; lastOffset = o;
      return o;
    }
    function full(t) {
      const p = parts(t);
      return p.year + '-' + p.month + '-' + p.day + ' ' + p.hour + ':' + p.minute + (p.second !== '00' ? ':' + p.second : '');
    }
    function tick(t, type) {
      const p = parts(t);
      switch (type) {
        case 0: return p.year;
        case 1: return p.year + '-' + p.month;
        case 2: return p.month + '-' + p.day;
        case 4: return p.hour + ':' + p.minute + ':' + p.second;
        default: return p.hour + ':' + p.minute;
      }
    }
    return { full, tick, label, note, offset };
  }

  // Index of the last element of the sorted `a` at or before `t` (0 when t is
  // before all).
  function indexAt(a, t, n) {
    let lo = 0, hi = (n === undefined ? a.length : n) - 1;
    if (hi < 0 || t <= a[0]) return 0;
    while (lo < hi) {
      const mid = (lo + hi + 1) >> 1;
      if (a[mid] <= t) lo = mid; else hi = mid - 1;
    }
    return lo;
  }

  // ---- Numbers --------------------------------------------------------------
  const D = DATA ? DATA.digits : 2;
  const priceFmt = new Intl.NumberFormat('en-US', { minimumFractionDigits: D, maximumFractionDigits: D });
  const moneyFmt = new Intl.NumberFormat('en-US', { minimumFractionDigits: 2, maximumFractionDigits: 2 });
  const fmtPrice = (v) => (v === null || v === undefined || !isFinite(v)) ? '' : priceFmt.format(v);
  // Prices of another symbol traded, in its own digits.
  const otherFmts = ((DATA && DATA.others) || []).map((s) => {
    const f = new Intl.NumberFormat('en-US', { minimumFractionDigits: s.digits, maximumFractionDigits: s.digits });
    return (v) => (v === null || v === undefined || !isFinite(v)) ? '' : f.format(v);
  });
  const fmtPriceOf = (sym) => sym ? otherFmts[sym - 1] : fmtPrice;
  const fmtMoney = (v) => (v === null || v === undefined || !isFinite(v)) ? '' : moneyFmt.format(v);
  const signed = (v) => (v > 0 ? '+' : '') + fmtMoney(v);
  const count = (v) => v.toLocaleString('en-US');
  function fmtDuration(s) {
    if (s < 60) return say('{0} s', s);
    const d = Math.floor(s / 86400), h = Math.floor(s % 86400 / 3600), m = Math.floor(s % 3600 / 60);
    if (d) return say('{0} d {1} h', d, h);
    if (h) return say('{0} h {1} m', h, String(m).padStart(2, '0'));
    return say('{0} min', m);
  }

  // ---- The data block -------------------------------------------------------
  // Base64 of a deflated block of varint columns; report_columns.h gives the
  // layout.
  async function inflate(b64) {
    let bytes;
    if (Uint8Array.fromBase64) {
      bytes = Uint8Array.fromBase64(b64);
    } else {
      const s = atob(b64);
      bytes = new Uint8Array(s.length);
      for (let i = 0; i < s.length; i++) bytes[i] = s.charCodeAt(i);
    }
    const stream = new Blob([bytes]).stream().pipeThrough(new DecompressionStream('deflate'));
    return new Uint8Array(await new Response(stream).arrayBuffer());
  }

  // Column reader: `k` varints from `b` at `at.p` as numbers. Kinds: U plain,
  // Z zigzag, SUM zigzag deltas summed, GAP like SUM with 0 for "no value"
  // (NaN) and every other code one above. One tight loop per column: the
  // block holds millions of varints, and they reach 2^53 (times, cents), past
  // what 32-bit shifts hold.
  const U = 0, Z = 1, SUM = 2, GAP = 3;
  function column(b, at, k, kind) {
    const out = new Float64Array(k);
    let p = at.p, acc = 0;
    for (let i = 0; i < k; i++) {
      let x = b[p++], v = x & 127;
      if (x > 127) {
        let mul = 128;
        do { x = b[p++]; v += (x & 127) * mul; mul *= 128; } while (x > 127);
      }
      if (kind === U) { out[i] = v; continue; }
      if (kind === GAP) {
        if (v === 0) { out[i] = NaN; continue; }
        v -= 1;
      }
      const zz = v % 2 ? -(v + 1) / 2 : v / 2;
      out[i] = kind === Z ? zz : (acc += zz);
    }
    at.p = p;
    return out;
  }

  // n candles at 10^decimals: time, open from the previous close, close -
  // open, high above the body, low below it.
  function candlesOf(b, at, n, decimals) {
    const bs = Math.pow(10, decimals);
    const t = column(b, at, n, SUM);
    const o = column(b, at, n, Z);      // open - previous close
    const c = column(b, at, n, Z);      // close - open
    let prev = 0;
    for (let i = 0; i < n; i++) { o[i] += prev; c[i] += o[i]; prev = c[i]; }
    const h = column(b, at, n, Z), l = column(b, at, n, Z);
    for (let i = 0; i < n; i++) {
      const oi = o[i], ci = c[i];
      h[i] = ((oi > ci ? oi : ci) + h[i]) / bs;
      l[i] = ((oi < ci ? oi : ci) - l[i]) / bs;
      o[i] = oi / bs; c[i] = ci / bs;
    }
    return { t, o, h, l, c };
  }

  function decodeAll(d, b) {
    const at = { p: 0 };
    const n = d.candles;
    const ts = Math.pow(10, d.tradeDecimals);
    const { t, o, h, l, c } = candlesOf(b, at, n, d.barDecimals);
    const first = new Int32Array(n);
    for (let i = 0; i < n; i++) first[i] = i;
    // Lines and equity per candle. Infinity marks "no point on this candle",
    // NaN a gap the plug-in asked for.
    const index = (k, dense) => {
      if (dense) return null;
      const idx = column(b, at, k, U);
      for (let j = 1; j < k; j++) idx[j] += idx[j - 1];
      return idx;
    };
    // Values on their candles (in place when there is one on each).
    const spread = (idx, vals, scale) => {
      if (!idx) {
        for (let j = 0; j < vals.length; j++) vals[j] /= scale;
        return vals;
      }
      const v = new Float64Array(n).fill(Infinity);
      for (let j = 0; j < idx.length; j++) if (idx[j] < n) v[idx[j]] = vals[j] / scale;
      return v;
    };
    const lines = d.lines.map((line) => {
      const idx = index(line.points, line.dense);
      return spread(idx, column(b, at, line.points, GAP), Math.pow(10, line.decimals));
    });
    const eqIdx = index(d.equityPoints, d.equityDense);
    const cl = column(b, at, d.equityPoints, SUM), op = column(b, at, d.equityPoints, SUM);
    for (let j = 0; j < op.length; j++) op[j] += cl[j];
    const eqC = spread(eqIdx, cl, 100), eqT = spread(eqIdx, op, 100);
    const m = d.trades;
    const tr = { n: m, side: column(b, at, m, U), lots: column(b, at, m, Z), et: column(b, at, m, SUM) };
    tr.xt = column(b, at, m, Z);
    for (let j = 0; j < m; j++) tr.xt[j] += tr.et[j];
    const epq = column(b, at, m, SUM), xpq = column(b, at, m, Z);
    tr.ep = new Float64Array(m); tr.xp = new Float64Array(m);
    for (let j = 0; j < m; j++) { tr.ep[j] = epq[j] / ts; tr.xp[j] = (epq[j] + xpq[j]) / ts; }
    tr.why = column(b, at, m, U);
    tr.pl = column(b, at, m, Z);
    for (let j = 0; j < m; j++) tr.pl[j] /= 100;
    tr.moved = column(b, at, m, U);
    tr.fee = column(b, at, m, Z);
    for (let j = 0; j < m; j++) tr.fee[j] /= 100;
    const k = d.marks;
    const mk = { n: k, t: column(b, at, k, SUM), p: column(b, at, k, GAP), s: column(b, at, k, U) };
    for (let j = 0; j < k; j++) mk.p[j] /= ts;
    // 1: an order the host refused (margin, a locked limit).
    mk.kind = d.markKinds ? column(b, at, k, U) : new Float64Array(k);
    // Other symbols traded: their candles, and each trade's symbol.
    const others = (d.others || []).map((s) => candlesOf(b, at, s.candles, s.barDecimals));
    tr.sym = d.others ? column(b, at, m, U) : new Float64Array(m);
    // Trading days: the candle of each one's first bar, and its date.
    const days = { n: d.days || 0, at: column(b, at, d.days || 0, U), date: column(b, at, d.days || 0, SUM) };
    for (let j = 1; j < days.n; j++) days.at[j] += days.at[j - 1];
    if (at.p !== b.length) throw new Error('report data damaged (' + at.p + ' of ' + b.length + ' bytes read)');
    const band = eqT;  // a candle's equity low and high are its only value
    return { base: { name: '', t, o, h, l, c, first, lines, eqT, eqC, eqLo: band, eqHi: band, n }, tr, mk, others, days };
  }

  // ---- Resolutions ----------------------------------------------------------
  // Candle widths tried above the bars' own spacing; each divides the next, so
  // a level is built from the one before it. Weeks and months are built from
  // the finest level below them that days nest in.
  const LADDER = [[5, '5 s'], [15, '15 s'], [30, '30 s'], [60, '1 min'], [300, '5 min'], [900, '15 min'],
                  [1800, '30 min'], [3600, '1 h'], [14400, '4 h'], [86400, 'day'], ['W', 'week'], ['M', 'month']];

  function spacingName(s) {
    if (!(s > 0)) return 'bar';
    if (s < 60) return s + ' s';
    if (s < 3600) return Math.round(s / 60) + ' min';
    if (s < 86400) return +(s / 3600).toFixed(1) + ' h';
    if (s < 6 * 86400) return s === 86400 ? 'day' : +(s / 86400).toFixed(1) + ' days';
    return s < 25 * 86400 ? 'week' : 'month';
  }
  // A resolution's name as the reader sees it ("5 min", "day"); the names
  // themselves stay English in the page's state.
  function levelName(name) {
    const m = /^([\d.]+) (\S+)$/.exec(name);
    return m ? say('{0} ' + m[2], m[1]) : say(name);
  }

  // The bars' usual spacing: the median of (up to 20,000) gaps.
  function usualSpacing(t) {
    const n = t.length;
    if (n < 2) return 0;
    const step = Math.max(1, Math.floor((n - 1) / 20000)), gaps = [];
    for (let i = 1; i < n; i += step) gaps.push(t[i] - t[i - 1]);
    gaps.sort((a, b) => a - b);
    return gaps[gaps.length >> 1];
  }

  // Candles of `P` merged by bucket key: open of the first, highest high,
  // lowest low, close of the last; lines and equity take the last point of
  // the bucket, the equity band its lowest and highest.
  function aggregate(P, keyOf, name) {
    const m = P.n;
    const t = new Float64Array(m), o = new Float64Array(m), h = new Float64Array(m), l = new Float64Array(m), c = new Float64Array(m);
    const first = new Int32Array(m), lt = new Float64Array(m);
    const lines = P.lines.map(() => new Float64Array(m).fill(Infinity));
    const eqT = new Float64Array(m).fill(Infinity), eqC = new Float64Array(m).fill(Infinity);
    const eqLo = new Float64Array(m).fill(Infinity), eqHi = new Float64Array(m).fill(-Infinity);
    let j = -1, key = NaN;
    for (let i = 0; i < m; i++) {
      const k = keyOf(P.lt[i]);
      if (k !== key) {
        j++; key = k;
        t[j] = P.t[i]; lt[j] = P.lt[i]; o[j] = P.o[i]; h[j] = P.h[i]; l[j] = P.l[i]; first[j] = P.first[i];
      } else {
        if (P.h[i] > h[j]) h[j] = P.h[i];
        if (P.l[i] < l[j]) l[j] = P.l[i];
      }
      c[j] = P.c[i];
      for (let q = 0; q < lines.length; q++) { const v = P.lines[q][i]; if (v !== Infinity) lines[q][j] = v; }
      if (P.eqT[i] !== Infinity) {
        eqT[j] = P.eqT[i]; eqC[j] = P.eqC[i];
        if (P.eqLo[i] < eqLo[j]) eqLo[j] = P.eqLo[i];
        if (P.eqHi[i] > eqHi[j]) eqHi[j] = P.eqHi[i];
      }
    }
    const k = j + 1, cut = (a) => a.subarray(0, k);
    return { name, t: cut(t), lt: cut(lt), o: cut(o), h: cut(h), l: cut(l), c: cut(c), first: cut(first), lines: lines.map(cut),
             eqT: cut(eqT), eqC: cut(eqC), eqLo: cut(eqLo), eqHi: cut(eqHi), n: k };
  }

  function buildLevels(base, clock) {
    const s = usualSpacing(base.t);
    base.name = spacingName(s);
    // Buckets are cut in the run's local time: each candle's first bar, as
    // local seconds.
    base.lt = new Float64Array(base.n);
    for (let i = 0; i < base.n; i++) base.lt[i] = base.t[i] + clock.offset(base.t[i]);
    const levels = [base];
    let dayNest = base;  // the last level whose buckets nest in days
    for (const [w, name] of LADDER) {
      const P = levels[levels.length - 1];
      if (P.n <= 60) break;  // few enough already
      let L;
      if (typeof w === 'number') {
        if (w <= s * 1.5) continue;
        L = aggregate(P.name !== 'week' ? P : dayNest, (lt) => Math.floor(lt / w), name);
      } else if (w === 'W') {
        L = aggregate(dayNest, (lt) => Math.floor((Math.floor(lt / 86400) + 3) / 7), name);  // weeks from Monday
      } else {
        if (s >= 25 * 86400) continue;
        L = aggregate(dayNest, (lt) => { const x = new Date(lt * 1000); return x.getUTCFullYear() * 12 + x.getUTCMonth(); }, name);
      }
      // A level is worth a switch only when it shows clearly fewer candles.
      if (L.n * 2.5 > P.n) continue;
      levels.push(L);
      if (typeof w === 'number') dayNest = L;
    }
    return levels;
  }

  // ---- Page -----------------------------------------------------------------
  async function render() {
    const d = DATA;
    const clock = makeClock(d.timeZone);
    // Where the time to the first paint goes, for the benchmark.
    const timing = [];
    let lap = 0;  // from the start of the navigation
    const stage = (name) => { const now = performance.now(); timing.push(name + '=' + Math.round(now - lap)); lap = now; };
    stage('parse');
    const bytes = d.blob ? await inflate(d.blob) : new Uint8Array(0);
    stage('inflate');
    const { base, tr, mk, others, days } = decodeAll(d, bytes);
    stage('decode');
    const levels = buildLevels(base, clock);
    stage('levels');
    const n = base.n;
    const reasons = d.reasons, markTexts = d.markTexts;

    el('title').textContent = d.title || say('Backtest report');
    if (!d.title) document.title = say('Backtest report');
    const meta = [];
    if (d.symbol) meta.push(d.symbol);
    meta.push(say('{0} bars', count(d.barCount)));
    if (n) meta.push(say('{0} to {1}', clock.full(base.t[0]), clock.full(base.t[n - 1])));
    meta.push(say(tr.n === 1 ? '{0} trade' : '{0} trades', count(tr.n)));
    meta.push(say('times in {0}', clock.label));
    meta.push(say(D === 1 ? 'prices with {0} decimal' : 'prices with {0} decimals', D));
    el('meta').textContent = meta.join(' \u00b7 ');
    if (clock.note) { const li = document.createElement('li'); li.textContent = clock.note; el('notes').appendChild(li); }

    // Trades in entry order, with the latest exit so far: the trades touching
    // a time range are found by two binary searches.
    const byEntry = new Int32Array(tr.n);
    for (let i = 0; i < tr.n; i++) byEntry[i] = i;
    let sorted = true;
    for (let i = 1; i < tr.n && sorted; i++) sorted = tr.et[i] >= tr.et[i - 1];
    if (!sorted) byEntry.sort((a, b) => tr.et[a] - tr.et[b] || a - b);
    const entryAt = new Float64Array(tr.n), exitMax = new Float64Array(tr.n);
    for (let i = 0, mx = -Infinity; i < tr.n; i++) {
      const k = byEntry[i];
      entryAt[i] = tr.et[k];
      exitMax[i] = mx = Math.max(mx, tr.xt[k]);
    }
    const byMark = new Int32Array(mk.n);
    for (let i = 0; i < mk.n; i++) byMark[i] = i;
    byMark.sort((a, b) => mk.t[a] - mk.t[b] || a - b);
    const markAt = Float64Array.from(byMark, (i) => mk.t[i]);

    // Time axis labels: a time of day only while the view spans a few days
    // at most; over weeks one would stand among the dates as a stray "13:30".
    // The chart keeps the labels it made: when the view crosses that span,
    // check() has it make them again.
    const ticks = new Set();  // every label made, for the tests
    let wideView = true;
    function axisLabel(t, type) {
      const s = type >= 3 && wideView ? '' : clock.tick(t, type);
      if (s) ticks.add(s);
      return s;
    }
    // One formatter for the axis, the crosshair label, the legend, the tooltip
    // and the table: the chart's own rounds 3504.8 down to 3504 at 0 decimals.
    const priceFormat = { type: 'custom', formatter: fmtPrice, minMove: Math.pow(10, -D) };
    const chart = LWC.createChart(el('chart'), {
      autoSize: true,
      layout: { background: { color: '#ffffff' }, textColor: '#333', fontFamily: FONT, panes: { separatorColor: '#d0d7de' } },
      grid: { vertLines: { color: '#f0f3fa' }, horzLines: { color: '#f0f3fa' } },
      // Room at the foot of the price pane for the rug of dense trades.
      // Only whole labels on the price axes: a tick at a pane's edge would
      // show half its text (the lowest price cut off).
      rightPriceScale: { borderColor: '#d0d7de', scaleMargins: { top: 0.06, bottom: 0.1 }, entireTextOnly: true },
      timeScale: { borderColor: '#d0d7de', timeVisible: true, secondsVisible: false, minBarSpacing: 0.05,
                   rightOffset: 0, shiftVisibleRangeOnNewBar: false, tickMarkFormatter: (t, type) => axisLabel(t, type) },
      localization: { timeFormatter: (t) => clock.full(t) },
      crosshair: { mode: LWC.CrosshairMode.Normal },
    });
    const ts = chart.timeScale();
    const candleColours = () => ({ upColor: COL.up, downColor: COL.down, borderUpColor: COL.up, borderDownColor: COL.down,
                                   wickUpColor: COL.up, wickDownColor: COL.down });
    const candles = chart.addSeries(LWC.CandlestickSeries, Object.assign(candleColours(), { priceLineVisible: false, priceFormat }));
    const lineSeries = d.lines.map((line, q) => chart.addSeries(LWC.LineSeries, {
      color: line.colour, lineWidth: LINE_WIDTHS[q % LINE_WIDTHS.length], priceLineVisible: false, lastValueVisible: false, crosshairMarkerVisible: false,
      priceFormat }));
    // A pane for each other symbol traded, its candles on the own candles'
    // times (its bars within each own candle merged), so that every pane
    // shares the one time axis; the equity pane below them all.
    const otherSeries = others.map((s, k) => chart.addSeries(LWC.CandlestickSeries, Object.assign(candleColours(), {
      priceLineVisible: false, title: d.others[k].name,
      priceFormat: { type: 'custom', formatter: otherFmts[k], minMove: Math.pow(10, -d.others[k].digits) } }), 1 + k));
    const otherBase = others.map((s) => {
      const o = new Float64Array(n).fill(NaN), h = new Float64Array(n).fill(NaN);
      const l = new Float64Array(n).fill(NaN), c = new Float64Array(n).fill(NaN);
      for (let j = 0; j < s.t.length; j++) {
        if (!n || s.t[j] < base.t[0]) continue;
        const i = indexAt(base.t, s.t[j], n);
        if (o[i] !== o[i]) { o[i] = s.o[j]; h[i] = s.h[j]; l[i] = s.l[j]; }
        else { if (s.h[j] > h[i]) h[i] = s.h[j]; if (s.l[j] < l[i]) l[i] = s.l[j]; }
        c[i] = s.c[j];
      }
      return { o, h, l, c };
    });
    // Another symbol on the candles of level li, worked out once per level.
    const otherLevels = new Map();
    function otherOn(li, k) {
      const key = li + ' ' + k;
      let r = otherLevels.get(key);
      if (r) return r;
      const L = levels[li], B = otherBase[k];
      if (L === base) r = B;
      else {
        r = { o: new Float64Array(L.n).fill(NaN), h: new Float64Array(L.n).fill(NaN),
              l: new Float64Array(L.n).fill(NaN), c: new Float64Array(L.n).fill(NaN) };
        for (let j = 0; j < L.n; j++) {
          const end = j + 1 < L.n ? L.first[j + 1] : n;
          for (let i = L.first[j]; i < end; i++) {
            if (B.o[i] !== B.o[i]) continue;
            if (r.o[j] !== r.o[j]) { r.o[j] = B.o[i]; r.h[j] = B.h[i]; r.l[j] = B.l[i]; }
            else { if (B.h[i] > r.h[j]) r.h[j] = B.h[i]; if (B.l[i] < r.l[j]) r.l[j] = B.l[i]; }
            r.c[j] = B.c[i];
          }
        }
      }
      otherLevels.set(key, r);
      return r;
    }
    const money = { type: 'custom', formatter: fmtMoney, minMove: 0.01 };
    const hasEquity = d.equityPoints > 0 && n > 0;
    const eqPane = 1 + others.length;
    let band = null, total = null, closed = null;
    const equityColours = () => ({ topLineColor: COL.equity, bottomLineColor: COL.equityLoss });
    if (hasEquity) {
      band = chart.addCustomSeries(new BandView(), { color: BAND, priceFormat: money, priceLineVisible: false,
                                                     lastValueVisible: false, crosshairMarkerVisible: false }, eqPane);
      // Profit above 0 in the profit colour, loss below it in the loss
      // colour; no tag on the axis, where it would cover the labels (the
      // legend above the chart gives the values).
      total = chart.addSeries(LWC.BaselineSeries, Object.assign(equityColours(), {
        baseValue: { type: 'price', price: 0 }, lineWidth: 2, priceLineVisible: false, lastValueVisible: false,
        topFillColor1: 'rgba(0,0,0,0)', topFillColor2: 'rgba(0,0,0,0)', bottomFillColor1: 'rgba(0,0,0,0)',
        bottomFillColor2: 'rgba(0,0,0,0)', priceFormat: money }), eqPane);
      closed = chart.addSeries(LWC.LineSeries, { color: CLOSED, lineWidth: 1, lineStyle: LWC.LineStyle.Dashed,
                                                 priceLineVisible: false, lastValueVisible: false, priceFormat: money }, eqPane);
      chart.panes()[eqPane].setHeight(170);
    }
    if (others.length) {
      // The chart grows by each pane, so that the own pane keeps its room;
      // the panes share it by stretch factors (in px of the grown chart),
      // which hold when the chart resizes.
      const pane = 200, eq = hasEquity ? 170 : 0, h = el('chart').offsetHeight;
      el('chart').style.height = (h + pane * others.length) + 'px';
      const panes = chart.panes();
      panes[0].setStretchFactor(h - eq);
      otherSeries.forEach((s, k) => panes[1 + k].setStretchFactor(pane));
      if (hasEquity) panes[eqPane].setStretchFactor(eq);
    }

    // ---- What is loaded: one level, a window of its candles ----------------
    // Only a window of the current level goes into the chart (a few thousand
    // candles), so a million bars cost what a few thousand do; the window
    // moves when the view comes near its edge.
    const view = { L: levels[0], li: 0, ws: 0, we: 0, selected: -1 };
    function load(li, ws, we) {
      const L = levels[li];
      view.L = L; view.li = li; view.ws = ws; view.we = we;
      // Edges free while the data changes: a fixed edge would hold the old
      // view against the new data; the caller sets them with the range.
      ts.applyOptions({ fixLeftEdge: false, fixRightEdge: false });
      const k = we - ws, cd = new Array(k);
      for (let i = 0; i < k; i++) {
        const j = ws + i;
        cd[i] = { time: L.t[j], open: L.o[j], high: L.h[j], low: L.l[j], close: L.c[j] };
      }
      candles.setData(cd);
      otherSeries.forEach((series, k) => {
        const S = otherOn(li, k), od = new Array(we - ws);
        for (let j = ws; j < we; j++)
          od[j - ws] = S.o[j] === S.o[j] ? { time: L.t[j], open: S.o[j], high: S.h[j], low: S.l[j], close: S.c[j] } : { time: L.t[j] };
        series.setData(od);
      });
      L.lines.forEach((v, q) => {
        const pts = [];
        for (let j = ws; j < we; j++) {
          const x = v[j];
          if (x === Infinity) continue;
          pts.push(x === x ? { time: L.t[j], value: x } : { time: L.t[j] });
        }
        lineSeries[q].setData(pts);
      });
      if (hasEquity) {
        const a = [], b = [], c = [];
        for (let j = ws; j < we; j++) {
          if (L.eqT[j] === Infinity) continue;
          a.push({ time: L.t[j], value: L.eqT[j] });
          b.push({ time: L.t[j], value: L.eqC[j] });
          c.push({ time: L.t[j], lo: L.eqLo[j], hi: L.eqHi[j] });
        }
        total.setData(a); closed.setData(b); band.setData(c);
      }
      el('level').textContent = li ? say('{0} ({1} candles)', levelName(L.name), count(L.n)) : say('{0} (the bars)', levelName(L.name));
      root.dataset.level = L.name;
      lastValues();
    }
    const maxCandles = () => Math.max(40, Math.floor(ts.width() / 3));

    // Shows [a, b] (absolute candle positions of level li, fractional, may
    // reach past the data) with the window around it.
    function show(li, a, b) {
      const L = levels[li];
      const span = Math.max(1, b - a);
      const pad = Math.max(2000, Math.ceil(3 * span));
      const ws = Math.max(0, Math.floor(a) - pad), we = Math.min(L.n, Math.ceil(b) + pad + 1);
      guard = true;
      load(li, ws, we);
      ts.setVisibleLogicalRange({ from: a - ws, to: b - ws });
      // At the ends of the run the chart keeps the data's edge in view, so
      // that zooming fully out ends with the whole run on screen.
      ts.applyOptions({ fixLeftEdge: ws === 0, fixRightEdge: we === L.n });
      guard = false;
      schedule();
    }
    // Position of time t in level L: its candle's index, plus the share of the
    // candle's bars before it.
    function posIn(L, t) {
      const i = indexAt(L.t, t, L.n);
      if (L === base || t < L.t[0]) return i;
      const bi = indexAt(base.t, t, n), len = (i + 1 < L.n ? L.first[i + 1] : n) - L.first[i];
      return i - 0.5 + (bi - L.first[i] + 0.5) / len;
    }
    // The level for a view of [tFrom, tTo] plus `extra` candles of `from`
    // level's size beyond the data: the finest that shows at most `limit`.
    function levelFor(tFrom, tTo, extra, fromL, limit, current) {
      for (let li = 0; li < levels.length; li++) {
        const L = levels[li];
        const inData = tTo >= tFrom ? indexAt(L.t, tTo, L.n) - indexAt(L.t, tFrom, L.n) + 1 : 0;
        const c = inData + extra * L.n / fromL.n;
        // Hysteresis: a finer level than the current one must fit well, or
        // the chart would flip between two levels at the boundary.
        if (c <= (li < current ? 0.8 * limit : limit)) return li;
      }
      return levels.length - 1;
    }

    let guard = false, pending = false;
    function schedule() {
      if (pending) return;
      pending = true;
      requestAnimationFrame(() => { pending = false; check(); });
    }
    function check() {
      if (guard || !n) return;
      const r = ts.getVisibleLogicalRange();
      if (!r) return;
      const L = view.L;
      const a = view.ws + r.from, b = view.ws + r.to;
      const ca = Math.max(0, Math.ceil(a)), cb = Math.min(L.n - 1, Math.floor(b));
      const extra = Math.max(0, -a) + Math.max(0, b - (L.n - 1));
      const tFrom = L.t[Math.min(ca, L.n - 1)], tTo = L.t[Math.max(cb, 0)];
      if ((tTo - tFrom > 3 * 86400) !== wideView) {
        wideView = !wideView;
        ts.applyOptions({});  // drops the labels made
      }
      const li = levelFor(tFrom, tTo, extra, L, maxCandles(), view.li);
      if (li !== view.li) {
        const M = levels[li], ratio = M.n / L.n;
        show(li, posIn(M, tFrom) - Math.max(0, -a) * ratio, posIn(M, tTo) + Math.max(0, b - (L.n - 1)) * ratio);
        return;
      }
      const margin = Math.max(50, b - a);
      if ((view.ws > 0 && r.from < margin) || (view.we < L.n && r.to > view.we - view.ws - margin)) show(li, a, b);
      publish();
    }
    ts.subscribeVisibleLogicalRangeChange(schedule);
    function wholeRun() {
      if (!n) return;
      const li = levelFor(base.t[0], base.t[n - 1], 0, base, maxCandles(), levels.length);
      show(li, -0.5, levels[li].n - 0.5);
    }
    el('whole').addEventListener('click', wholeRun);

    // Centres the chart on trade k: the trade and as much again on each side,
    // at least a hundred bars, at the finest level that shows it readably.
    function centreOn(k) {
      if (!n) return;
      const s = usualSpacing(base.t) || 60;
      const mid = (tr.et[k] + tr.xt[k]) / 2, half = Math.max((tr.xt[k] - tr.et[k]) * 1.5, 60 * s);
      const tFrom = Math.max(base.t[0], mid - half), tTo = Math.min(base.t[n - 1], mid + half);
      const li = levelFor(tFrom, tTo, 0, base, 0.6 * maxCandles(), -1);
      const L = levels[li];
      view.selected = k;
      show(li, posIn(L, tFrom) - 0.5, posIn(L, tTo) + 0.5);
      prim.update();
    }

    // ---- Trades and text marks, drawn from the data of the visible range ----
    // Each trade's entry and exit as positions on a level's candles, worked
    // out once per level: a paint then costs no searches.
    const positions = new Map();
    function tradePositions(li) {
      let p = positions.get(li);
      if (!p) {
        const L = levels[li], e = new Float64Array(tr.n), x = new Float64Array(tr.n);
        for (let i = 0; i < tr.n; i++) { e[i] = posIn(L, tr.et[i]); x[i] = posIn(L, tr.xt[i]); }
        p = { e, x };
        positions.set(li, p);
      }
      return p;
    }
    // The own symbol's trades and the text marks on its pane; each other
    // symbol's trades on its own.
    const prim = new TradesPrimitive(candles, 0);
    candles.attachPrimitive(prim);
    const otherPrims = otherSeries.map((series, k) => {
      const p = new TradesPrimitive(series, k + 1);
      series.attachPrimitive(p);
      return p;
    });
    function TradesPrimitive(series, sym) {
      let req = null;
      const self = this;
      this.attached = (p) => { req = p.requestUpdate; };
      this.detached = () => { req = null; };
      this.update = () => { if (req) req(); };
      this.drawn = { trades: 0, labels: 0, marks: 0, mode: '' };
      const paneView = { zOrder: () => 'top', renderer: () => ({ draw: (target) => target.useMediaCoordinateSpace((s) => self.paint(s.context, s.mediaSize)) }) };
      const views = [paneView];
      this.paneViews = () => views;
      this.updateAllViews = () => {};
      this.paint = (ctx, size) => {
        const started = performance.now();
        const drawn = { trades: 0, labels: 0, marks: 0, mode: 'none', from: 0, to: 0, ms: 0, paints: (this.drawn.paints || 0) + 1,
                        strip: null, highlight: null };
        this.drawn = drawn;
        const r = ts.getVisibleLogicalRange();
        if (!r || !n) return;
        const L = view.L, ws = view.ws;
        const x0 = ts.logicalToCoordinate(0), x1 = ts.logicalToCoordinate(1);
        if (x0 === null || x1 === null) return;
        const sp = x1 - x0;
        const xOf = (t) => x0 + (posIn(L, t) - ws) * sp;
        const pos = tradePositions(view.li);
        const a = Math.max(0, Math.floor(ws + r.from)), b = Math.min(L.n - 1, Math.ceil(ws + r.to));
        if (b < a) return;
        const tA = L.t[a], tB = b + 1 < L.n ? L.t[b + 1] : Infinity;
        // Trades touching [tA, tB): the first whose latest exit reaches tA on.
        let lo = 0, hi = tr.n;
        while (lo < hi) { const mid = (lo + hi) >> 1; if (exitMax[mid] < tA) lo = mid + 1; else hi = mid; }
        let end = lo;
        while (end < tr.n && entryAt[end] < tB) end++;
        // Prices to pixels: on the usual linear scale by two reference points
        // (the chart's own conversion, called per point, costs more than all
        // the rest of a paint of many trades).
        let y = (p) => series.priceToCoordinate(p);
        const ya = y(0), yb = y(1000);
        if (series.priceScale().options().mode === LWC.PriceScaleMode.Normal && ya !== null && yb !== null) {
          const k = (yb - ya) / 1000;
          y = (p) => ya + p * k;
        }
        const k = end - lo, w = size.width;
        drawn.from = lo; drawn.to = end;
        ctx.save();
        ctx.font = '11px ' + FONT;
        ctx.textBaseline = 'middle';
        // Dense: a rug of ticks (below). Sparse: arrows and dots joined by a
        // dotted line. Labels only where they fit.
        // Denser than a tick every few pixels, the rug would be a solid band:
        // a density strip, trades per pixel column as bar heights, instead.
        const dense = k > w / 8, density = k > w / 3;
        const labels = !dense && k <= w / 70;
        drawn.mode = density ? 'density' : dense ? 'dense' : labels ? 'labels' : 'glyphs';
        const paths = { win: new Path2D(), loss: new Path2D() };
        const ends = [];
        for (let q = lo; q < end; q++) {
          const i = byEntry[q];
          if (tr.xt[i] < tA || tr.sym[i] !== sym) continue;
          const xe = x0 + (pos.e[i] - ws) * sp, xx = x0 + (pos.x[i] - ws) * sp, ye = y(tr.ep[i]), yx = y(tr.xp[i]);
          if (ye === null || yx === null) continue;
          if (!dense) {
            const path = tr.pl[i] >= 0 ? paths.win : paths.loss;
            path.moveTo(xe, ye); path.lineTo(xx, yx);
          }
          ends.push(i, xe, ye, xx, yx);
          drawn.trades++;
        }
        ctx.lineWidth = 1;
        if (!dense) ctx.setLineDash([3, 3]);
        ctx.strokeStyle = COL.win; ctx.stroke(paths.win);
        ctx.strokeStyle = COL.loss; ctx.stroke(paths.loss);
        ctx.setLineDash([]);
        const placed = [];
        const fits = (x, y, wd) => {
          for (let j = Math.max(0, placed.length - 12); j < placed.length; j++) {
            const p = placed[j];
            if (Math.abs(p[1] - y) < 13 && x < p[0] + p[2] + 4 && p[0] < x + wd + 4) return false;
          }
          return true;
        };
        const label = (text, x, y, colour) => {
          const wd = ctx.measureText(text).width;
          const lx = x - wd / 2;
          if (!fits(lx, y, wd)) return;
          placed.push([lx, y, wd]);
          ctx.fillStyle = 'rgba(255,255,255,0.85)';
          ctx.fillRect(lx - 2, y - 7, wd + 4, 14);
          ctx.fillStyle = colour;
          ctx.fillText(text, lx, y);
          drawn.labels++;
        };
        // Dense trades as a rug along the foot of the pane, so that the
        // candles stay in sight: a tick per entry (blue long, crimson short)
        // and below it a tick per exit (green gain, red loss). One path per
        // colour: a colour change per tick would cost more than the ticks.
        const squares = { longIn: new Path2D(), shortIn: new Path2D(), win: new Path2D(), loss: new Path2D() };
        // The strip: per pixel column the entries (long, short) and the exits
        // (gain, loss) in view, each row's tallest column its full height.
        const RH = density ? 10 : 6, rugTop = size.height - (density ? 24 : 16);
        const cols = Math.max(1, Math.ceil(w)), bins = density ? [0, 1, 2, 3].map(() => new Uint32Array(cols)) : null;
        const col0 = (x) => Math.min(cols - 1, Math.max(0, Math.floor(x)));
        const fillStrip = () => {
          const strip = { columns: 0, peakEntries: 0, peakExits: 0, entries: 0, exits: 0 };
          for (let c = 0; c < cols; c++) {
            const ne = bins[0][c] + bins[1][c], nx = bins[2][c] + bins[3][c];
            if (ne) strip.columns++;
            strip.entries += ne; strip.exits += nx;
            if (ne > strip.peakEntries) strip.peakEntries = ne;
            if (nx > strip.peakExits) strip.peakExits = nx;
          }
          // Two stacked parts a column, the first at the foot.
          const stack = (a, b, peak, bottom, pa, pb) => {
            for (let c = 0; c < cols; c++) {
              const n = a[c] + b[c];
              if (!n) continue;
              const h = Math.max(1, Math.round(RH * n / peak)), ha = Math.round(h * a[c] / n);
              if (ha) pa.rect(c, bottom - ha, 1, ha);
              if (h - ha) pb.rect(c, bottom - h, 1, h - ha);
            }
          };
          stack(bins[0], bins[1], strip.peakEntries, rugTop + RH, squares.longIn, squares.shortIn);
          stack(bins[2], bins[3], strip.peakExits, rugTop + 2 * RH + 1, squares.win, squares.loss);
          drawn.strip = strip;
        };
        const fillSquares = () => {
          ctx.fillStyle = 'rgba(255,255,255,0.85)'; ctx.fillRect(0, rugTop - 2, w, 2 * RH + 5);
          if (density) fillStrip();
          ctx.fillStyle = COL.win; ctx.fill(squares.win);
          ctx.fillStyle = COL.loss; ctx.fill(squares.loss);
          ctx.fillStyle = COL.longIn; ctx.fill(squares.longIn);
          ctx.fillStyle = COL.shortIn; ctx.fill(squares.shortIn);
        };
        // The selected trade is drawn last, on top, its entry, exit and the
        // line between them marked, so that it stands out from its
        // neighbours.
        let selected = -1;
        for (let j = 0; j <= ends.length; j += 5) {
          if (j === ends.length) {
            if (dense) fillSquares();
            if (selected < 0) break;
            j = selected; selected = -2;
          }
          const i = ends[j], xe = ends[j + 1], ye = ends[j + 2], xx = ends[j + 3], yx = ends[j + 4];
          const long = tr.side[i] === 0, col = long ? COL.longIn : COL.shortIn, win = tr.pl[i] >= 0;
          const sel = i === view.selected;
          if (dense && !sel) {
            if (density) {
              bins[long ? 0 : 1][col0(xe)]++;
              bins[win ? 2 : 3][col0(xx)]++;
            } else {
              (long ? squares.longIn : squares.shortIn).rect(Math.round(xe), rugTop, 1, 6);
              (win ? squares.win : squares.loss).rect(Math.round(xx), rugTop + 7, 1, 6);
            }
            continue;
          }
          if (sel && selected === -1) { selected = j; continue; }
          if (sel) {
            ctx.strokeStyle = HIGHLIGHT;
            ctx.lineWidth = 6;
            ctx.lineCap = 'round';
            ctx.beginPath(); ctx.moveTo(xe, ye); ctx.lineTo(xx, yx); ctx.stroke();
            ctx.lineWidth = 3;
            for (const [hx, hy] of [[xe, ye], [xx, yx]]) { ctx.beginPath(); ctx.arc(hx, hy, 12, 0, 2 * Math.PI); ctx.stroke(); }
            ctx.strokeStyle = win ? COL.win : COL.loss;
            ctx.lineWidth = 2;
            ctx.beginPath(); ctx.moveTo(xe, ye); ctx.lineTo(xx, yx); ctx.stroke();
            ctx.lineWidth = 1;
            ctx.lineCap = 'butt';
            drawn.highlight = { trade: i, entry: [xe, ye], exit: [xx, yx] };
          }
          const s = sel ? 8 : 6;
          ctx.fillStyle = col;
          ctx.beginPath();
          if (long) { ctx.moveTo(xe, ye); ctx.lineTo(xe - s, ye + 1.6 * s); ctx.lineTo(xe + s, ye + 1.6 * s); }
          else { ctx.moveTo(xe, ye); ctx.lineTo(xe - s, ye - 1.6 * s); ctx.lineTo(xe + s, ye - 1.6 * s); }
          ctx.closePath(); ctx.fill();
          ctx.fillStyle = win ? COL.win : COL.loss;
          ctx.beginPath(); ctx.arc(xx, yx, sel ? 5 : 4, 0, 2 * Math.PI); ctx.fill();
          if (sel) { ctx.strokeStyle = '#1f2328'; ctx.lineWidth = 2; ctx.stroke(); ctx.lineWidth = 1; }
          if (labels || sel) {
            label(say(long ? 'L{0}' : 'S{0}', tr.lots[i]), xe, long ? ye + 1.6 * s + 9 : ye - 1.6 * s - 9, col);
            label(signed(tr.pl[i]), xx, long ? yx - 14 : yx + 14, win ? COL.win : COL.loss);
          }
          if (selected === -2) break;
        }
        // Text marks in range; among dense trades the exits already show
        // where they are, and thousands of squares would hide the candles.
        const m0 = dense || sym ? markAt.length : indexAt(markAt, tA), mEnd = markAt.length;
        for (let q = markAt[m0] >= tA ? m0 : m0 + 1; q < mEnd && markAt[q] < tB; q++) {
          const i = byMark[q];
          const x = xOf(mk.t[i]), py = mk.p[i] === mk.p[i] ? y(mk.p[i]) : null;
          if (py === null) continue;
          const colour = mk.kind[i] === 1 ? REJECTED : MARK;
          if (mk.kind[i] === 1) {
            // A cross: the order that did not fill.
            ctx.strokeStyle = REJECTED; ctx.lineWidth = 2; ctx.beginPath();
            ctx.moveTo(x - 4, py - 4); ctx.lineTo(x + 4, py + 4); ctx.moveTo(x - 4, py + 4); ctx.lineTo(x + 4, py - 4);
            ctx.stroke(); ctx.lineWidth = 1;
          } else {
            ctx.fillStyle = MARK;
            ctx.fillRect(Math.round(x) - 3, Math.round(py) - 3, 6, 6);
          }
          drawn.marks++;
          if (labels) label(markTexts[mk.s[i]] || '', x + 20, py, colour);
        }
        ctx.restore();
        drawn.ms = performance.now() - started;
      };
    }

    // ---- Trading-day separators -------------------------------------------
    // A thin line before each trading day's first candle, so that a night
    // session sits right of the line of the day it belongs to, and the date
    // beside it where it fits. Closer than a few pixels the lines would be a
    // grey wash: then only each week's first trading day, and none when
    // weeks too are that close.
    const DAY_LINE = '#ccd3dc', DAY_GAP = 8;
    const dayText = (v) => { const s = String(v); return s.slice(0, 4) + '-' + s.slice(4, 6) + '-' + s.slice(6, 8); };
    const weekFirst = new Uint8Array(days.n);  // the first trading day of its week (weeks from Monday)
    for (let j = 0, last = NaN; j < days.n; j++) {
      const v = days.date[j], dn = Date.UTC(Math.floor(v / 10000), Math.floor(v / 100) % 100 - 1, v % 100) / 86400000;
      const w = Math.floor((dn + 3) / 7);
      weekFirst[j] = w !== last ? 1 : 0;
      last = w;
    }
    // Each day's line as a position on a level's candles: the left edge of
    // the candle holding its first bar, plus the share of that candle's bars
    // before it.
    const dayPos = new Map();
    function dayPositions(li) {
      let p = dayPos.get(li);
      if (!p) {
        const L = levels[li];
        p = new Float64Array(days.n);
        for (let j = 0; j < days.n; j++) {
          const i = days.at[j], k = L === base ? i : indexAt(L.first, i, L.n);
          const len = L === base ? 1 : (k + 1 < L.n ? L.first[k + 1] : n) - L.first[k];
          p[j] = k - 0.5 + (i - L.first[k]) / len;
        }
        dayPos.set(li, p);
      }
      return p;
    }
    // The lines in view of a pane `width` wide, thinned as above: [day, x].
    function dayLayout(width) {
      const out = { mode: 'none', lines: [] };
      const r = ts.getVisibleLogicalRange();
      if (!r || !n || !days.n) return out;
      const x0 = ts.logicalToCoordinate(0), x1 = ts.logicalToCoordinate(1);
      if (x0 === null || x1 === null || !(x1 > x0)) return out;
      const sp = x1 - x0, ws = view.ws, pos = dayPositions(view.li);
      let lo = 0, hi = days.n;
      // A day whose first candle is at least half in view, its line at the
      // pane's left edge when the candle's own is past it (the run's first day).
      const left = -sp / 2 - 1;
      while (lo < hi) { const mid = (lo + hi) >> 1; if (x0 + (pos[mid] - ws) * sp < left) lo = mid + 1; else hi = mid; }
      let end = lo, weeks = 0;
      for (; end < days.n && x0 + (pos[end] - ws) * sp <= width; end++) weeks += weekFirst[end];
      const k = end - lo;
      if (!k) return out;
      out.mode = width / k >= DAY_GAP ? 'days' : width / weeks >= DAY_GAP ? 'weeks' : 'none';
      if (out.mode === 'none') return out;
      for (let j = lo; j < end; j++)
        if (out.mode === 'days' || weekFirst[j]) out.lines.push([j, Math.max(0, x0 + (pos[j] - ws) * sp)]);
      return out;
    }
    const dayPrims = [];
    function DaysPrimitive(series, withLabels) {
      let req = null;
      const self = this;
      this.attached = (p) => { req = p.requestUpdate; };
      this.detached = () => { req = null; };
      this.update = () => { if (req) req(); };
      this.drawn = { mode: 'none', lines: [], labels: [] };
      // The lines below the candles, the dates above them.
      const paneView = (z, labels) => ({ zOrder: () => z, renderer: () => ({
        draw: (target) => target.useMediaCoordinateSpace((s) => self.paint(s.context, s.mediaSize, labels)) }) });
      const views = withLabels ? [paneView('bottom', false), paneView('top', true)] : [paneView('bottom', false)];
      this.paneViews = () => views;
      this.updateAllViews = () => {};
      this.paint = (ctx, size, labels) => {
        const lay = dayLayout(size.width);
        ctx.save();
        if (!labels) {
          this.drawn = { mode: lay.mode, lines: lay.lines.map(([j, x]) => [days.at[j], dayText(days.date[j]), x]), labels: [] };
          ctx.strokeStyle = DAY_LINE;
          ctx.lineWidth = 1;
          ctx.beginPath();
          for (const [, x] of lay.lines) { const px = Math.round(x) + 0.5; ctx.moveTo(px, 0); ctx.lineTo(px, size.height); }
          ctx.stroke();
        } else {
          // Left to right, each date only clear of the one before it.
          ctx.font = '11px ' + FONT;
          ctx.textBaseline = 'middle';
          let free = -Infinity;
          const placed = [];
          for (const [j, x] of lay.lines) {
            const text = dayText(days.date[j]), wd = ctx.measureText(text).width, lx = Math.round(x) + 4;
            if (lx < free || lx + wd > size.width) continue;
            ctx.fillStyle = 'rgba(255,255,255,0.85)';
            ctx.fillRect(lx - 2, 2, wd + 4, 14);
            ctx.fillStyle = '#57606a';
            ctx.fillText(text, lx, 9);
            placed.push([text, lx, lx + wd]);
            free = lx + wd + 8;
          }
          this.drawn.labels = placed;
        }
        ctx.restore();
      };
      series.attachPrimitive(this);
      dayPrims.push(this);
    }
    new DaysPrimitive(candles, true);
    otherSeries.forEach((series) => new DaysPrimitive(series, false));
    if (hasEquity) new DaysPrimitive(total, false);

    // ---- Legend, tooltip ----------------------------------------------------
    // Each line's name beside a swatch of its colour and width; the value
    // under the crosshair, else the last one in view.
    const legendValues = [];
    const addLegend = (name, colour, width, series, fmt) => {
      const span = document.createElement('span');
      span.className = 'legend';
      const sw = document.createElement('i');
      sw.style.background = colour;
      sw.style.height = width + 'px';
      const v = document.createElement('span');
      v.className = 'value';
      span.append(sw, document.createTextNode(name), v);
      el('bar').appendChild(span);
      legendValues.push([series, v, fmt]);
      return sw;
    };
    d.lines.forEach((line, q) => addLegend(line.name, line.colour, LINE_WIDTHS[q % LINE_WIDTHS.length], lineSeries[q], fmtPrice));
    // The equity's swatch: half profit colour, half loss colour.
    const equitySwatch = () => 'linear-gradient(90deg, ' + COL.equity + ' 50%, ' + COL.equityLoss + ' 50%)';
    let eqSwatch = null;
    if (hasEquity) {
      eqSwatch = addLegend(say('Equity (closed + open)'), '', 2, total, fmtMoney);
      eqSwatch.style.background = equitySwatch();
      addLegend(say('Closed profit'), CLOSED, 1, closed, fmtMoney);
    }
    const lastValues = () => {
      for (const [s, v, fmt] of legendValues) {
        const all = s.data();
        let x = null;
        for (let j = all.length - 1; j >= 0 && x === null; j--) if (all[j].value !== undefined) x = all[j].value;
        v.textContent = x === null ? '' : fmt(x);
      }
    };
    colourSwitch(el('bar'), root.dataset.colors, (scheme) => {
      COL = SCHEMES[scheme];
      candles.applyOptions(candleColours());
      for (const s of otherSeries) s.applyOptions(candleColours());
      if (total) total.applyOptions(equityColours());
      if (eqSwatch) eqSwatch.style.background = equitySwatch();
      prim.update();
      for (const p of otherPrims) p.update();
    });
    // With other symbols traded, each trade says whose it is.
    const symbolOf = (i) => d.others ? (tr.sym[i] ? d.others[tr.sym[i] - 1].name : d.symbol) + ' ' : '';
    const tip = el('tip');
    chart.subscribeCrosshairMove((p) => {
      const bar = p && p.seriesData ? p.seriesData.get(candles) : undefined;
      if (!bar || !p.point) { lastValues(); tip.style.display = 'none'; el('ohlc').textContent = ''; return; }
      for (const [s, v, fmt] of legendValues) {
        const x = p && p.seriesData ? p.seriesData.get(s) : undefined;
        v.textContent = x && x.value !== undefined ? fmt(x.value) : '';
      }
      const L = view.L, j = indexAt(L.t, bar.time, L.n);
      const next = j + 1 < L.n ? L.t[j + 1] : Infinity;
      const ohlc = say('O {0}  H {1}  L {2}  C {3}', fmtPrice(bar.open), fmtPrice(bar.high), fmtPrice(bar.low), fmtPrice(bar.close));
      el('ohlc').textContent = ohlc;
      // The trading day when it is not the candle's date (a night session's).
      let day = '';
      if (days.n) {
        const q = indexAt(days.at, L.first[j], days.n), text = dayText(days.date[q]);
        if (text !== clock.full(bar.time).slice(0, 10)) day = '  ' + say('trading day {0}', text);
      }
      const lines = [clock.full(bar.time) + (L === base ? '' : ' (' + levelName(L.name) + ')') + day, ohlc];
      if (hasEquity && L.eqT[j] !== Infinity)
        lines.push(say('equity {0}', fmtMoney(L.eqT[j])) + (L === base ? '' : say('  (low {0}, high {1})', fmtMoney(L.eqLo[j]), fmtMoney(L.eqHi[j]))));
      // Trades that enter or leave on this candle.
      let lo = 0, hi = tr.n;
      while (lo < hi) { const mid = (lo + hi) >> 1; if (exitMax[mid] < bar.time) lo = mid + 1; else hi = mid; }
      let shown = 0, more = 0;
      for (let q = lo; q < tr.n && entryAt[q] < next; q++) {
        const i = byEntry[q];
        const enters = tr.et[i] >= bar.time, leaves = tr.xt[i] >= bar.time && tr.xt[i] < next;
        if (!enters && !leaves) continue;
        if (shown++ >= 4) { more++; continue; }
        const fp = fmtPriceOf(tr.sym[i]);
        lines.push(symbolOf(i) + say(tr.side[i] ? 'short' : 'long') + ' ' + tr.lots[i] + ': ' + fp(tr.ep[i]) + (tr.moved[i] & 1 ? MOVED : '') +
                   ' \u2192 ' + fp(tr.xp[i]) + (tr.moved[i] & 2 ? MOVED : '') +
                   '  ' + signed(tr.pl[i]) + '  ' + sayData(reasons[tr.why[i]] || ''));
      }
      if (more) lines.push(say('and {0} more trades', more));
      tip.textContent = lines.join('\n');
      tip.style.display = 'block';
      const box = el('chart').getBoundingClientRect();
      const left = p.point.x + 16 + tip.offsetWidth > box.width ? p.point.x - 16 - tip.offsetWidth : p.point.x + 16;
      tip.style.left = Math.max(0, left) + 'px';
      tip.style.top = Math.max(0, p.point.y - 10) + 'px';
    });

    // ---- Statistics ---------------------------------------------------------
    for (const g of PAGE_LANG.code === 'zh' && d.statsZh ? d.statsZh : d.stats) {
      const table = document.createElement('table');
      const head = table.createTHead().insertRow();
      const th = document.createElement('th');
      th.colSpan = 2;
      th.textContent = g.name;
      head.appendChild(th);
      const body = table.createTBody();
      for (const [label, value] of g.items) {
        const row = body.insertRow();
        row.insertCell().textContent = label;
        row.insertCell().textContent = value;
      }
      el('stats').appendChild(table);
    }

    // ---- Trades table: filtered, sorted, only the rows in sight exist -------
    const whyCount = new Map();
    for (let i = 0; i < tr.n; i++) whyCount.set(tr.why[i], (whyCount.get(tr.why[i]) || 0) + 1);
    for (const [w, c] of [...whyCount].sort((a, b) => b[1] - a[1])) {
      const o = document.createElement('option');
      o.value = String(w);
      o.textContent = (reasons[w] ? sayData(reasons[w]) : say('(none)')) + ' (' + count(c) + ')';
      el('fWhy').appendChild(o);
    }
    const table = { rows: byEntry, key: 'entry', dir: 1 };
    function refilter() {
      const side = el('fSide').value, why = el('fWhy').value;
      const keep = [];
      for (let q = 0; q < tr.n; q++) {
        const i = byEntry[q];
        if ((side === '' || tr.side[i] === +side) && (why === '' || tr.why[i] === +why)) keep.push(i);
      }
      const rows = Int32Array.from(keep);
      const key = table.key, dir = table.dir;
      const v = key === 'profit' ? tr.pl : key === 'duration' ? null : tr.et;
      if (key === 'duration') rows.sort((a, b) => dir * ((tr.xt[a] - tr.et[a]) - (tr.xt[b] - tr.et[b])) || tr.et[a] - tr.et[b]);
      else rows.sort((a, b) => dir * (v[a] - v[b]) || tr.et[a] - tr.et[b] || a - b);
      table.rows = rows;
      for (const h of el('tradeHead').querySelectorAll('.sort'))
        h.className = h.className.replace(/ ?(asc|desc)/g, '') + (h.dataset.key === key ? (dir > 0 ? ' asc' : ' desc') : '');
      el('tradeNote').textContent = tr.n === 0 ? say('No trades.') :
        (rows.length === tr.n ? say(tr.n === 1 ? '{0} trade' : '{0} trades', count(tr.n)) : say('{0} of {1} trades', count(rows.length), count(tr.n))) +
        say('; click a row to show the trade on the chart') +
        (tr.moved.some((v) => v) ? say('; * a fill moved to the bar\'s open (the bar never traded the price sent).') : say('.'));
      el('tradeSpacer').style.height = rows.length * ROW + 'px';
      el('tradeScroll').scrollTop = 0;
      drawRows();
    }
    const ordinal = new Int32Array(tr.n);  // a trade's number in entry order
    for (let q = 0; q < tr.n; q++) ordinal[byEntry[q]] = q + 1;
    function drawRows() {
      const sc = el('tradeScroll'), rows = table.rows;
      const first = Math.max(0, Math.floor(sc.scrollTop / ROW) - 5);
      const last = Math.min(rows.length, Math.ceil((sc.scrollTop + sc.clientHeight) / ROW) + 5);
      const box = el('tradeRows');
      box.style.top = first * ROW + 'px';
      const frag = document.createDocumentFragment();
      for (let r = first; r < last; r++) {
        const i = rows[r];
        const row = document.createElement('div');
        row.className = 'row grid' + (i === view.selected ? ' sel' : '');
        row.dataset.trade = String(i);
        const fp = fmtPriceOf(tr.sym[i]);
        const cells = [[ordinal[i]], [symbolOf(i) + say(tr.side[i] ? 'short' : 'long'), 'l'], [tr.lots[i]], [clock.full(tr.et[i]), 'l'],
                       [fp(tr.ep[i]) + (tr.moved[i] & 1 ? MOVED : '')], [clock.full(tr.xt[i]), 'l'],
                       [fp(tr.xp[i]) + (tr.moved[i] & 2 ? MOVED : '')], [fmtDuration(tr.xt[i] - tr.et[i])],
                       [sayData(reasons[tr.why[i]] || ''), 'l'], [fmtMoney(tr.fee[i])],
                       [fmtMoney(tr.pl[i]), tr.pl[i] > 0 ? 'pos' : tr.pl[i] < 0 ? 'neg' : '']];
        for (const [text, cls] of cells) {
          const s = document.createElement('span');
          s.textContent = text;
          if (cls) s.className = cls;
          row.appendChild(s);
        }
        frag.appendChild(row);
      }
      box.replaceChildren(frag);
    }
    el('tradeScroll').addEventListener('scroll', () => requestAnimationFrame(drawRows));
    el('tradeRows').addEventListener('click', (e) => {
      const row = e.target.closest('.row');
      if (!row) return;
      centreOn(+row.dataset.trade);
      drawRows();
    });
    el('tradeHead').addEventListener('click', (e) => {
      const h = e.target.closest('.sort');
      if (!h) return;
      if (table.key === h.dataset.key) table.dir = -table.dir;
      else { table.key = h.dataset.key; table.dir = h.dataset.key === 'entry' ? 1 : -1; }
      refilter();
    });
    el('fSide').addEventListener('change', refilter);
    el('fWhy').addEventListener('change', refilter);
    refilter();

    // ---- State for tools ----------------------------------------------------
    function publish() {
      const r = ts.getVisibleLogicalRange();
      const L = view.L;
      let from = null, to = null;
      if (r && n) {
        // Candles at least half in view.
        from = L.t[Math.max(0, Math.min(L.n - 1, Math.round(view.ws + r.from)))];
        const b = Math.max(0, Math.min(L.n - 1, Math.round(view.ws + r.to)));
        to = b + 1 < L.n ? L.t[b + 1] - 1 : base.t[n - 1];
      }
      root.dataset.level = L.name;
      root.dataset.view = from === null ? '' : from + ' ' + to;
    }
    window.reportState = () => {
      const r = ts.getVisibleLogicalRange();
      publish();
      return {
        levels: levels.map((L) => [L.name, L.n]), level: view.li, window: [view.ws, view.we],
        logical: r ? [r.from, r.to] : null, view: root.dataset.view, selected: view.selected,
        drawn: prim.drawn, days: dayPrims.map((p) => p.drawn), others: otherPrims.map((p, k) => ({ name: d.others[k].name, drawn: p.drawn })), panes: chart.panes().length,
        maxCandles: maxCandles(), first: n ? base.t[0] : null, last: n ? base.t[n - 1] : null,
        trades: tr.n, rows: table.rows.length, axis: candles.priceFormatter().format(3504.8),
        scheme: root.dataset.colors, ticks: [...ticks], colours: Object.assign({ highlight: HIGHLIGHT, lines: d.lines.map((l) => l.colour) }, COL),
        candleColours: { up: candles.options().upColor, down: candles.options().downColor },
        equityColours: total ? { profit: total.options().topLineColor, loss: total.options().bottomLineColor } : null,
        // What the legend shows, and what the series it names were given.
        legend: [...el('bar').querySelectorAll('.legend')].map((e) => ({ name: e.childNodes[1].textContent,
          swatch: e.firstChild.style.background, height: e.firstChild.style.height })),
        lineSeries: lineSeries.map((s) => ({ colour: s.options().color, width: s.options().lineWidth })),
        // A tag of the equity's last value on its axis (it would cover the axis labels).
        equityTag: !!total && (total.options().lastValueVisible || closed.options().lastValueVisible),
        partLabels: chart.panes().some((p, k) => !chart.priceScale('right', k).options().entireTextOnly) };
    };
    // Where candle i of the bars is drawn on the chart (null when the bars
    // are not the level on screen).
    window.reportBarX = (i) => view.L === base ? ts.logicalToCoordinate(i - view.ws) : null;
    // Candle i of resolution li, with its lines and equity.
    window.reportCandle = (li, i) => {
      const L = levels[li];
      return { name: L.name, t: L.t[i], o: L.o[i], h: L.h[i], l: L.l[i], c: L.c[i], first: L.first[i],
               lines: L.lines.map((v) => v[i]), equity: L.eqT[i], closed: L.eqC[i], low: L.eqLo[i], high: L.eqHi[i],
               others: otherSeries.map((s, k) => { const S = otherOn(li, k); return S.o[i] === S.o[i] ? [S.o[i], S.h[i], S.l[i], S.c[i]] : null; }) };
    };
    // Pixels of each colour in `cols`, per vertical strip of the chart image.
    window.reportPixels = (cols, strips) => {
      const shot = chart.takeScreenshot(true, false);  // with the trades' top layer
      const g = shot.getContext('2d'), W = shot.width, H = shot.height;
      const px = g.getImageData(0, 0, W, H).data;
      const want = Object.entries(cols).map(([k, hex]) => [k, parseInt(hex.slice(1, 3), 16), parseInt(hex.slice(3, 5), 16), parseInt(hex.slice(5, 7), 16)]);
      const out = {};
      for (const [k] of want) out[k] = new Array(strips).fill(0);
      const plotW = ts.width();
      for (let yy = 0; yy < H; yy++) for (let xx = 0; xx < plotW; xx++) {
        const o = (yy * W + xx) * 4;
        for (const [k, r, gg, b] of want)
          if (px[o] === r && px[o + 1] === gg && px[o + 2] === b) out[k][Math.min(strips - 1, Math.floor(xx * strips / plotW))]++;
      }
      return out;
    };

    root.dataset.candles = String(n);
    root.dataset.levels = levels.map((L) => L.name).join(',');
    root.dataset.lines = String(lineSeries.length);
    root.dataset.trades = String(tr.n);
    root.dataset.equity = String(d.equityPoints);
    stage('page');
    if (n) wholeRun();
    stage('chart');
    // First full paint: two frames after the data went in.
    requestAnimationFrame(() => requestAnimationFrame(() => {
      stage('paint');
      root.dataset.timing = timing.join(' ');
      root.dataset.firstPaintMs = String(Math.round(performance.now()));
      publish();
      if (root.dataset.status === 'loading') root.dataset.status = 'ok';
    }));
  }

  // ---- Equity band: the low and high of each candle, filled ---------------
  function BandView() {
    let data = null;
    this.renderer = () => ({
      draw: (target, toY) => target.useMediaCoordinateSpace(({ context: ctx }) => {
        if (!data || !data.visibleRange || !data.bars.length) return;
        const bars = data.bars, from = Math.max(0, data.visibleRange.from - 1), to = Math.min(bars.length, data.visibleRange.to + 1);
        const half = Math.max(0.5, data.barSpacing / 2);
        ctx.beginPath();
        for (let i = from; i < to; i++) {
          const b = bars[i], x = b.x, d0 = b.originalData;
          if (d0.hi === undefined) continue;
          const yh = toY(d0.hi), yl = toY(d0.lo);
          if (yh === null || yl === null) continue;
          ctx.rect(x - half, yh, 2 * half, Math.max(1, yl - yh));
        }
        ctx.fillStyle = BAND;
        ctx.fill();
      }),
    });
    this.update = (d) => { data = d; };
    this.priceValueBuilder = (row) => [row.lo, row.hi, row.hi];
    this.isWhitespace = (row) => row.hi === undefined;
    this.defaultOptions = () => ({ color: BAND });
  }

  function fail(e) {
    el('error').textContent = say('The report could not be drawn: {0}', e && e.message ? e.message : e);
    root.dataset.errors += (root.dataset.errors ? ' | ' : '') + (e && e.message ? e.message : String(e));
    root.dataset.status = 'error';
  }
  try {
    if (!LWC) throw new Error('chart library missing');
    if (!DATA) throw new Error('report data missing');
    render().catch(fail);
  } catch (e) {
    fail(e);
  }
})();
