/*
 * Turns a sweep's JSON text into a finished HTML page. BuildOptimizePage parses the text, has a
 * Checker walk it from the parameters to the rows and the optional parts, then dumps the same
 * object again as script-safe JSON and puts it with the embedded scripts into the page template.
 * Checker stops at the first fault and carries its reason back in one string. Its order matters:
 * the parameters are read first because rows and walk-forward winners are measured against what
 * was stored from them.
 */
#include "optimize_report.h"

#include <algorithm>
#include <cstddef>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "page_template.h"

namespace fmlhost {
namespace embedded {
// The arrays are declared without a bound, so sizeof cannot give their lengths; each comes with a
// size constant that must be used with it.
extern const unsigned char kOptimizePage[];
extern const std::size_t kOptimizePageSize;
extern const unsigned char kOptimizeScript[];
extern const std::size_t kOptimizeScriptSize;
extern const unsigned char kOptimizeWords[];
extern const std::size_t kOptimizeWordsSize;
extern const unsigned char kOptimizeChecksScript[];
extern const std::size_t kOptimizeChecksScriptSize;
}  // namespace embedded

namespace {

using nlohmann::json;

// Checks the sweep's data against the shape the page reads, so that a fault
// in the engine shows as an error here rather than as a page that draws
// nonsense. Extra fields are let through untouched.
class Checker {
 public:
  // The reason for the failure, written by Fail. It has a meaning only after Check has returned
  // false.
  std::string error;

  bool Check(const json& d) {
    if (!d.is_object()) return Fail("the data is not a JSON object");
    // The four keys must be present, but an empty string passes; BuildOptimizePage relies on this
    // when it puts a default in place of an empty title.
    for (const char* key : {"title", "plugin", "method", "objective"})
      if (!Type(d, key, json::value_t::string, true)) return false;
    if (!Bool(d, "incomplete", true)) return false;
    if (d.contains("time_zone") && !Type(d, "time_zone", json::value_t::string, false)) return false;
    // An absent total is fine, but a null one is refused, because Count takes integers only.
    if (d.contains("total") && !Count(d.at("total"), "total")) return false;

    const json* params = Array(d, "params");
    if (!params) return false;
    for (std::size_t i = 0; i < params->size(); ++i) {
      const json& p = (*params)[i];
      const std::string at = "params[" + std::to_string(i) + "]";
      if (!p.is_object() || !p.contains("name") || !p.at("name").is_string())
        return Fail(at + " has no name");
      // An empty list is refused too, so tried_ has at least one value for each parameter.
      if (!p.contains("values") || !p.at("values").is_array() || p.at("values").empty())
        return Fail(at + " (" + p.at("name").get<std::string>() + ") has no values");
      const json& v = p.at("values");
      for (std::size_t k = 0; k < v.size(); ++k) {
        if (!v[k].is_number()) return Fail(at + ".values[" + std::to_string(k) + "] is not a number");
        // Strictly rising order rules out duplicates and is what the binary search in Row depends
        // on. For 1, 2, 2 the test fails at k = 2, since 2 < 2 is false.
        if (k && !(v[k - 1].get<double>() < v[k].get<double>()))
          return Fail(at + ".values are not distinct and ascending");
      }
    }
    // Both members must be set before the first call of Row or WalkForward: ValueList compares
    // lengths with nParams_, and Row looks values up in tried_.
    nParams_ = params->size();
    tried_.clear();
    for (const json& p : *params) tried_.push_back(p.at("values").get<std::vector<double>>());

    const json* figures = Array(d, "figures");
    if (!figures) return false;
    // The empty test must come first, as element 0 of an empty array may not be read. A first
    // entry that is not a string compares unequal and fails here as well.
    if (figures->empty() || (*figures)[0] != "objective")
      return Fail("figures must start with \"objective\"");
    for (const json& f : *figures)
      if (!f.is_string()) return Fail("figures holds a name that is not a string");

    const json* rows = Array(d, "rows");
    if (!rows) return false;
    for (std::size_t i = 0; i < rows->size(); ++i)
      if (!Row((*rows)[i], *params, figures->size(), "rows[" + std::to_string(i) + "]")) return false;

    if (!d.contains("best") || !d.at("best").is_number_integer()) return Fail("best is not an integer");
    const long long best = d.at("best").get<long long>();
    // With three rows, -1 to 2 pass. With no rows only -1 does, since 0 is already past the end.
    if (best < -1 || best >= static_cast<long long>(rows->size()))
      return Fail("best (" + std::to_string(best) + ") is not a row index or -1");

    // The key may be left out, but unlike the two parts below it may not be null: Array accepts
    // nothing but an array.
    if (d.contains("range_edges")) {
      const json* edges = Array(d, "range_edges");
      if (!edges) return false;
      for (const json& e : *edges)
        if (!e.is_string()) return Fail("range_edges holds something that is not a string");
    }
    if (!Nullable(d, "stability", [&](const json& s) { return Stability(s); })) return false;
    if (!Nullable(d, "walk_forward", [&](const json& w) { return WalkForward(w); })) return false;
    return true;
  }

 private:
  // The number of parameters, and so the length each list of parameter values must have.
  std::size_t nParams_ = 0;
  std::vector<std::vector<double>> tried_;  // each parameter's values, ascending

  // Returns false in every case, so that a check can record its reason and leave in one return
  // statement.
  bool Fail(std::string why) {
    error = std::move(why);
    return false;
  }
  static bool Number(const json& v) { return v.is_number(); }
  static bool NumberOrNull(const json& v) { return v.is_number() || v.is_null(); }

  bool Type(const json& o, const char* key, json::value_t t, bool required) {
    // A missing optional key gives true without touching the error; a missing required one goes on
    // to Fail, which gives false.
    if (!o.contains(key)) return !required || Fail(std::string(key) + " is missing");
    // An exact comparison of types suits strings and booleans. The library has separate types for
    // signed, unsigned and floating numbers, so numbers are tested with is_number instead.
    if (o.at(key).type() != t) return Fail(std::string(key) + " has the wrong type");
    return true;
  }
  bool Bool(const json& o, const char* key, bool required) { return Type(o, key, json::value_t::boolean, required); }
  bool Count(const json& v, const std::string& what) {
    // The test goes by the stored type: 3 is a count, while 3.0 was parsed as a floating number
    // and is refused.
    if (!v.is_number_integer() || v.get<long long>() < 0) return Fail(what + " is not a count");
    return true;
  }
  // The pointer leads into `o` itself, so it holds only while the document lives unchanged. On
  // null the reason is already in error, naming the bare key without its parent.
  const json* Array(const json& o, const char* key) {
    if (!o.contains(key) || !o.at(key).is_array()) {
      Fail(std::string(key) + " is not an array");
      return nullptr;
    }
    return &o.at(key);
  }
  // Runs `check` only on a real object, so Stability and WalkForward need not test for that
  // themselves. An absent key and a null both count as nothing to check.
  template <class F>
  bool Nullable(const json& o, const char* key, F check) {
    if (!o.contains(key) || o.at(key).is_null()) return true;
    if (!o.at(key).is_object()) return Fail(std::string(key) + " is neither null nor an object");
    return check(o.at(key));
  }
  // The key must be present even where `nulls` lets its value be null; callers with an optional
  // key test contains first.
  bool Numbers(const json& o, const char* key, const std::string& at, bool nulls) {
    if (!o.contains(key)) return Fail(at + "." + key + " is missing");
    const json& v = o.at(key);
    if (!(nulls ? NumberOrNull(v) : Number(v))) return Fail(at + "." + key + " is not a number");
    return true;
  }
  bool ValueList(const json& v, const std::string& at) {
    if (!v.is_array() || v.size() != nParams_)
      return Fail(at + " is not a list of " + std::to_string(nParams_) + " parameter values");
    for (const json& x : v)
      if (!x.is_number()) return Fail(at + " holds a value that is not a number");
    return true;
  }

  bool Row(const json& r, const json& params, std::size_t nFigures, const std::string& at) {
    if (!r.is_object()) return Fail(at + " is not an object");
    if (!r.contains("id") || !Count(r.at("id"), at + ".id")) return false;
    if (!r.contains("status") || !r.at("status").is_string() || r.at("status").get_ref<const std::string&>().empty())
      return Fail(at + ".status is not a status name");
    if (!r.contains("values") || !ValueList(r.at("values"), at + ".values")) return false;
    const json& v = r.at("values");
    // ValueList has just proved that there are nParams_ numbers, so the index and the conversion
    // below cannot fail.
    for (std::size_t k = 0; k < nParams_; ++k) {
      const std::vector<double>& tried = tried_[k];
      const double x = v[k].get<double>();
      // The match is exact, with no tolerance, but both sides are compared as doubles: a row's 5
      // is found among values written as 5.0, while 0.3 is not found where 0.30000000000000004 was
      // tried.
      if (!std::binary_search(tried.begin(), tried.end(), x))
        return Fail(at + ": " + params[k].at("name").get<std::string>() + "=" + v[k].dump() +
                    " is not among the parameter's values");
    }
    if (!r.contains("figures") || !r.at("figures").is_array() || r.at("figures").size() != nFigures)
      return Fail(at + ".figures is not a list of " + std::to_string(nFigures) + " figures");
    for (const json& f : r.at("figures"))
      if (!NumberOrNull(f)) return Fail(at + ".figures holds something that is neither a number nor null");
    return true;
  }

  bool Stability(const json& s) {
    if (!s.contains("neighbours") || !Count(s.at("neighbours"), "stability.neighbours")) return false;
    for (const char* key : {"objective", "neighbour_mean", "drop_pct"})
      if (!Numbers(s, key, "stability", true)) return false;
    if (!s.contains("text") || !s.at("text").is_string()) return Fail("stability.text is not a string");
    return true;
  }

  bool WalkForward(const json& w) {
    if (!Numbers(w, "efficiency", "walk_forward", true)) return false;
    if (w.contains("verdict") && !w.at("verdict").is_string()) return Fail("walk_forward.verdict is not a string");
    const json* windows = Array(w, "windows");
    // Array has left "windows is not an array" in error; the prefix makes it "walk_forward.windows
    // is not an array". The new text is complete before Fail overwrites the old one.
    if (!windows) return Fail("walk_forward." + error);
    for (std::size_t i = 0; i < windows->size(); ++i) {
      const json& win = (*windows)[i];
      const std::string at = "walk_forward.windows[" + std::to_string(i) + "]";
      if (!win.is_object()) return Fail(at + " is not an object");
      for (const char* key : {"is_from", "is_to", "oos_from", "oos_to"})
        if (!Numbers(win, key, at, false)) return false;
      // A window where nothing finished has no winner, and one whose winner
      // failed out of sample has no out-of-sample figures.
      if (!win.contains("winner")) return Fail(at + ".winner is missing");
      // The key itself is required, so a null winner is a statement and not an omission. A
      // winner's values are checked for number and type, but not looked up in tried_ as a row's
      // are.
      if (!win.at("winner").is_null() && !ValueList(win.at("winner"), at + ".winner")) return false;
      for (const char* key : {"is_objective", "oos_objective", "oos_net_profit", "oos_trades"})
        if (win.contains(key) && !Numbers(win, key, at, true)) return false;
      if (win.contains("oos_status") && !win.at("oos_status").is_string())
        return Fail(at + ".oos_status is not a status name");
    }
    if (!w.contains("equity") || !w.at("equity").is_object()) return Fail("walk_forward.equity is not an object");
    const json& eq = w.at("equity");
    // The two lists are parallel, point i being times[i] with values[i], hence the equal lengths.
    // Two empty lists pass. A value may be null, a time may not.
    if (!eq.contains("times") || !eq.at("times").is_array() || !eq.contains("values") ||
        !eq.at("values").is_array() || eq.at("times").size() != eq.at("values").size())
      return Fail("walk_forward.equity needs times and values of the same length");
    for (const json& t : eq.at("times"))
      if (!t.is_number()) return Fail("walk_forward.equity.times holds something that is not a number");
    for (const json& v : eq.at("values"))
      if (!NumberOrNull(v)) return Fail("walk_forward.equity.values holds something that is neither a number nor null");
    return true;
  }
};

// Compact JSON fit to sit inside a <script> element: '<', '>' and '&' occur
// only inside strings, where their \u escapes mean the same to JSON.parse but
// can never end the element or open a comment. Broken UTF-8 becomes U+FFFD.
std::string ScriptSafeJson(const json& d) {
  // The arguments ask for no line breaks or indentation and leave non-ASCII text as UTF-8. With
  // the replace handler a bad byte does not make dump throw, as the default handler would.
  const std::string text = d.dump(-1, ' ', false, json::error_handler_t::replace);
  std::string out;
  // Each escape turns one byte into six. For 6400 bytes of text the extra 100 make room for 20
  // escapes; beyond that the string merely grows.
  out.reserve(text.size() + text.size() / 64);
  for (char c : text) {
    switch (c) {
      case '<': out.append("\\u003c"); break;
      case '>': out.append("\\u003e"); break;
      case '&': out.append("\\u0026"); break;
      default: out.push_back(c);
    }
  }
  return out;
}

}  // namespace

// The template holds eight slots, replaced in order: the language, the
// title, the script both pages share, the chart library, the data, the
// page's words, the winner checks' script and the page's own script. That
// script's file ends in a line break, so its slot takes the template's.
bool BuildOptimizePage(const std::string& data, std::string* page, std::string* error) {
  // Must outlive the rest of the function, because `name` below is a reference into it.
  json d;
  try {
    d = json::parse(data);
  } catch (const json::exception& e) {
    if (error) *error = std::string("optimiser data is not valid JSON: ") + e.what();
    return false;
  }
  Checker check;
  if (!check.Check(d)) {
    if (error) *error = "optimiser data: " + check.error;
    return false;
  }
  std::string_view tpl(reinterpret_cast<const char*>(embedded::kOptimizePage), embedded::kOptimizePageSize);
  std::string_view script(reinterpret_cast<const char*>(embedded::kOptimizeScript), embedded::kOptimizeScriptSize);
  std::string_view checks(reinterpret_cast<const char*>(embedded::kOptimizeChecksScript),
                          embedded::kOptimizeChecksScriptSize);
  // get_ref throws on a value of another type; Check has already made sure that title is a string.
  const std::string& name = d.at("title").get_ref<const std::string&>();
  const std::string title = HtmlEscape(name.empty() ? std::string("Optimisation") : name);
  // Made from the parsed object and not from the caller's text, so its spacing is gone but fields
  // the Checker does not know still reach the page.
  const std::string js = ScriptSafeJson(d);
  // lang is not checked for its type: any value other than the string "zh", even a number,
  // compares unequal and gives English.
  const std::string lang = d.contains("lang") && d.at("lang") == "zh" ? "zh" : "en";
  const std::string words = PageWords(embedded::kOptimizeWords, embedded::kOptimizeWordsSize);
  // The slots are passed as views, so title, js, lang and words have to be named strings that live
  // through the call. Their order here must be the order of the markers in the template.
  return FillSlots(tpl, {{"@@LANG@@", lang},
                         {"@@TITLE@@", title},
                         {"/*@@PAGE_COMMON@@*/", PageCommonScript()},
                         {"/*@@CHART_LIB@@*/", ChartLibrary()},
                         {"@@DATA@@", js},
                         {"/*@@PAGE_WORDS@@*/", words},
                         {"/*@@OPTIMIZE_CHECKS@@*/\n", checks},
                         {"/*@@OPTIMIZE_SCRIPT@@*/\n", script}},
                   "optimiser page template", page, error);
}

}  // namespace fmlhost
