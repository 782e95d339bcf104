// Shared by the backtest report and the optimiser's page; inlined into both
// ahead of the chart library.

// Render state for whoever looks at the page from outside (the browser tests
// and the benchmark): data-status on <html> is "ok" or "error", the counts of
// what was drawn sit beside it, and script errors collect in data-errors.
(function () {
  var root = document.documentElement;
  root.dataset.status = 'loading';
  root.dataset.errors = '';
  window.addEventListener('error', function (e) {
    root.dataset.errors += (root.dataset.errors ? ' | ' : '') + (e.message || 'error');
    root.dataset.status = 'error';
  });
})();

// The run's time zone as the host took it: a zone name ("Asia/Shanghai", also
// with a leading ':'), a POSIX TZ value ("CST-8": hours west of UTC; a
// daylight-saving part is not applied), a plain offset ("+08:00", "UTC+8") or,
// failing all, UTC. Answers the zone to format in (tz), the seconds to add
// first (shift), the text as given without a leading ':' (zone), and whether
// it was a POSIX value with a daylight-saving part (dst) or not read at all
// (unknown).
function parseZone(zone) {
  const z = (zone || '').trim().replace(/^:/, '');
  const r = { zone: z, tz: 'UTC', shift: 0, named: false, dst: false, unknown: false };
  const hm = (h, m) => Number(h) * 3600 + Number(m || 0) * 60;
  let m;
  if (!z) return r;
  try {
    new Intl.DateTimeFormat('en-US', { timeZone: z });
    r.tz = z;
    r.named = true;
  } catch (e) {
    if ((m = /^(?:UTC|GMT)?\s*([+-])(\d{1,2})(?::?(\d{2}))?$/i.exec(z))) {
      r.shift = (m[1] === '-' ? -1 : 1) * hm(m[2], m[3]);
    } else if ((m = /^([A-Za-z]{3,}|<[^>]+>)([+-]?)(\d{1,2})(?::(\d{2}))?(?::\d{2})?(.*)$/.exec(z))) {
      r.shift = (m[2] === '-' ? 1 : -1) * hm(m[3], m[4]);
      r.dst = !!m[5];
    } else {
      r.unknown = true;
    }
  }
  return r;
}

// Which way the page colours up and down, profit and loss: "cn", as Chinese
// markets read them (红涨绿跌: red up and profit, green down and loss), or
// "intl" (green up, red down). The file brings its default (--colors); the
// switch on the page is remembered in this browser for every page after.
// Its visible texts sit here, in one place (say() gives them in the page's
// language).
const COLOUR_TEXT = { label: 'Colours', cn: 'red up, green down (红涨绿跌)', intl: 'green up, red down' };
const COLOUR_KEY = 'fmlhost.colors';
function colourScheme(fileDefault) {
  let s = null;
  try { s = window.localStorage.getItem(COLOUR_KEY); } catch (e) { s = null; }  // storage may be off for files
  if (s !== 'cn' && s !== 'intl') s = fileDefault === 'intl' ? 'intl' : 'cn';
  document.documentElement.dataset.colors = s;
  return s;
}
// A select in `box` for the scheme; `changed(scheme)` redraws the page.
function colourSwitch(box, scheme, changed) {
  const label = document.createElement('label');
  label.id = 'colourSwitch';
  const sel = document.createElement('select');
  sel.id = 'colours';
  for (const s of ['cn', 'intl']) {
    const o = document.createElement('option');
    o.value = s;
    o.textContent = say(COLOUR_TEXT[s]);
    sel.appendChild(o);
  }
  sel.value = scheme;
  sel.addEventListener('change', () => {
    try { window.localStorage.setItem(COLOUR_KEY, sel.value); } catch (e) { /* not remembered, still shown */ }
    document.documentElement.dataset.colors = sel.value;
    changed(sel.value);
  });
  label.append(document.createTextNode(say(COLOUR_TEXT.label) + ' '), sel);
  box.appendChild(label);
  return sel;
}
