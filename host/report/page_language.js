// The language of both pages: the reader's choice on the page (a switch at
// its top, remembered in localStorage for every page opened from a file),
// else the one the file was written in (<html lang>, fmlhost's --lang).
// Texts are written in English where they are used; say() looks up their
// Chinese in the page's table (its words file calls pageWords with it).
// The state for the tests: data-lang on <html> ("en" or "zh"), and in
// data-untranslated the English texts the table lacked.
var PAGE_LANG = { code: 'en', zh: {} };

// `english` in the page's language, {0}, {1}, ... replaced by the arguments.
function say(english) {
  var s = english;
  if (PAGE_LANG.code === 'zh') {
    if (Object.prototype.hasOwnProperty.call(PAGE_LANG.zh, english)) s = PAGE_LANG.zh[english];
    else {
      var root = document.documentElement, seen = root.dataset.untranslated || '';
      if ((' | ' + seen + ' | ').indexOf(' | ' + english + ' | ') < 0)
        root.dataset.untranslated = (seen ? seen + ' | ' : '') + english;
    }
  }
  for (var i = 1; i < arguments.length; i++) s = s.split('{' + (i - 1) + '}').join(String(arguments[i]));
  return s;
}
// A text from the data (an exit reason, a status): translated when the
// table knows it, else as it is (the plug-in's own labels are Chinese).
function sayData(text) {
  return PAGE_LANG.code === 'zh' && Object.prototype.hasOwnProperty.call(PAGE_LANG.zh, text) ? PAGE_LANG.zh[text] : text;
}

function pageWords(zh) {
  var root = document.documentElement, KEY = 'fmlhost.lang';
  var given = root.getAttribute('lang') === 'zh' ? 'zh' : 'en';
  var chosen = null;
  var asked = /[?&]lang=(en|zh)\b/.exec(location.search);  // when storage is refused
  if (asked) chosen = asked[1];
  else {
    try { chosen = localStorage.getItem(KEY); } catch (e) { chosen = null; }
  }
  PAGE_LANG.code = chosen === 'zh' || chosen === 'en' ? chosen : given;
  PAGE_LANG.zh = zh;
  root.dataset.lang = PAGE_LANG.code;
  root.dataset.langDefault = given;
  root.dataset.untranslated = '';
  // zh-CN, so that the browser picks the simplified forms of its CJK fonts.
  root.setAttribute('lang', PAGE_LANG.code === 'zh' ? 'zh-CN' : 'en');
  // The page's fixed texts: each element marked data-t holds its English.
  var fixed = document.querySelectorAll('[data-t]');
  for (var i = 0; i < fixed.length; i++) {
    var e = fixed[i];
    if (!e.dataset.t) e.dataset.t = e.textContent.trim();
    e.textContent = say(e.dataset.t);
  }
  // The switch: the page is drawn again in the other language.
  var box = document.createElement('div');
  box.style.cssText = 'float:right;margin:0 0 4px 16px';
  var sel = document.createElement('select');
  sel.id = 'language';
  sel.title = 'Language / \u8bed\u8a00';
  [['zh', '\u4e2d\u6587'], ['en', 'English']].forEach(function (o) {
    var opt = document.createElement('option');
    opt.value = o[0];
    opt.textContent = o[1];
    sel.appendChild(opt);
  });
  sel.value = PAGE_LANG.code;
  sel.addEventListener('change', function () {
    try {
      localStorage.setItem(KEY, sel.value);
      if (!asked) { location.reload(); return; }
    } catch (e) { /* storage refused: the choice goes into the address */ }
    var q = location.search.replace(/[?&]lang=(en|zh)\b/, '').replace(/^&/, '?');
    location.search = (q ? q + '&' : '?') + 'lang=' + sel.value;
  });
  box.appendChild(sel);
  document.body.insertBefore(box, document.body.firstChild);
}
