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
