#include "summary_words.h"

#include <algorithm>
#include <iterator>
#include <utility>

namespace fmlhost {
namespace {

// English to Chinese, in the words futures traders use. A plain table rather
// than gettext: that needs catalogues installed beside the program and the
// process's locale switched per language, while a run writes both languages
// at once (its report holds both for the page's switch).
constexpr std::pair<std::string_view, std::string_view> kChinese[] = {
    // Rows of the table, in its order.
    {"period", "回测区间"},
    {"{0} to {1} ({2} trading days, times in {3})", "{0} 至 {1} ({2} 个交易日, 时间按 {3})"},
    {"the local zone", "本机时区"},
    {"tick", "最小变动价位"},
    {"{0}, from {1} (digits {2})", "{0}, 取自 {1} (价格小数位 {2})"},
    {"the data", "行情数据"},
    {"the default (no price to read it from)", "默认值 (无价格可读)"},
    {"off the tick grid", "不在价位上"},
    {"{0} prices (first {1} at bar {2}, {3}) are not whole ticks of {4}; they trade at the nearest tick",
     "{0} 个价格 (首个为第 {2} 根K线的 {1}, {3}) 不是最小变动价位 {4} 的整数倍; 按最近的价位成交"},
    {"net profit", "净利润"},
    {"return", "收益率"},
    {"CAGR", "年化收益率"},
    {"trades", "交易次数"},
    {"{0} ({1} won, {2} lost, {3} even)", "{0} (盈利 {1}, 亏损 {2}, 持平 {3})"},
    {"win rate", "胜率"},
    {"profit factor", "盈亏因子"},
    {"expectancy", "每笔期望"},
    {"{0} a trade", "{0} / 笔"},
    {"average win", "平均盈利"},
    {"average loss", "平均亏损"},
    {"best trade", "最大单笔盈利"},
    {"worst trade", "最大单笔亏损"},
    {"long", "多头"},
    {"short", "空头"},
    {"{0} trades, {1}, {2} % won", "{0} 笔, {1}, 胜率 {2} %"},
    {"{0} trades, {1}, n/a won", "{0} 笔, {1}, 胜率 无"},
    {"max drawdown", "最大回撤"},
    {"longest drawdown", "最长回撤"},
    {"{0} bars ({1} trading days)", "{0} 根K线 ({1} 个交易日)"},
    {"exposure", "持仓时间占比"},
    {"Sharpe", "夏普比率"},
    {"Sortino", "索提诺比率"},
    {"{0} (daily, x sqrt {1})", "{0} (按日, 乘以 {1} 的平方根年化)"},
    {"SQN", "系统质量指数 SQN"},
    {"fills moved", "移至开盘价的成交"},
    {"{0} of {1} to the bar's open ({2})", "{1} 笔成交中 {0} 笔移至K线开盘价 ({2})"},
    {"commission paid", "手续费"},
    {"slippage cost", "滑点成本"},
    {"contract rolls", "合约换月"},
    {"{0}, costing {1} (fees {2}, slippage {3})", "{0} 次, 成本 {1} (手续费 {2}, 滑点 {3})"},
    {"bars", "K线数"},
    {"bars per second", "每秒K线数"},
    {"parameters", "参数"},
    {"none", "无"},
    {"warmup", "预热"},
    {"{0} bars before the period stepped, their orders not filled", "区间之前 {0} 根K线已运行, 其委托不成交"},
    {"{0} bars before the period stepped, their orders not filled (of {1}: the file has no more before --from)",
     "区间之前 {0} 根K线已运行, 其委托不成交 (要求 {1} 根: 文件在 --from 之前没有更多K线)"},
    {"none of {0}: without --from no bar comes before the period", "要求 {0} 根, 未运行: 没有 --from 时区间之前没有K线"},
    {"outside --from/to", "--from/--to 之外"},
    {"{0} bars not loaded", "{0} 根K线未载入"},
    {"saturated volume", "成交量溢出"},
    {"{0} volumes or open interests above 2147483647, stored as 2147483647",
     "{0} 个成交量或持仓量超过 2147483647, 记为 2147483647"},
    {"repeated hour", "重复的钟点"},
    {"{0} bars of an hour the clocks repeat, read as its second pass", "{0} 根K线在时钟重复的一小时内, 按第二遍读入"},
    {"skipped lines", "跳过的行"},
    {"{0} titles or footers, not bars (line {1})", "{0} 行标题或脚注, 不是K线 (第 {1} 行)"},
    {"resampled", "周期转换"},
    {"into {0} bars on reading, within the sessions, stamped at their end", "读入时合成 {0} K线, 不跨交易时段, 时间为K线结束时刻"},
    {"sessions", "交易时段"},
    {"{0} (days are trading days)", "{0} (日期为交易日)"},
    {"outside sessions", "交易时段外"},
    {"{0} bars dropped", "{0} 根K线已舍弃"},
    {"{0} bars kept, in the next session's day", "{0} 根K线保留, 计入下一时段的交易日"},
    {"night bars", "夜盘K线"},
    {"{0} bars after 18:00 or before 06:00 counted in their calendar date; give --sessions to count them in their "
     "trading day",
     "{0} 根 18:00 之后或 06:00 之前的K线按自然日计; 给出 --sessions 则按交易日计"},
    {"failed steps", "Step 失败"},
    {"{0} (the plug-in's Step returned -1)", "{0} (插件的 Step 返回 -1)"},
    {"outputs", "输出文件夹"},
    {"report", "报告"},
    {"n/a", "无"},
    // The report's groups of rows.
    {"warning", "警告"},
    {"Returns", "收益"},
    {"Risk", "风险"},
    {"Trades", "交易"},
    {"Run", "运行"},
};

// The table sorted by its English side, once.
struct Sorted {
  std::pair<std::string_view, std::string_view> Rows[std::size(kChinese)];
  Sorted() {
    std::copy(std::begin(kChinese), std::end(kChinese), Rows);
    std::sort(std::begin(Rows), std::end(Rows));
  }
};

std::string_view Lookup(Language lang, std::string_view english) {
  if (lang == Language::En) return english;
  static const Sorted table;
  const auto it = std::lower_bound(std::begin(table.Rows), std::end(table.Rows), english,
                                   [](const auto& row, std::string_view key) { return row.first < key; });
  return it != std::end(table.Rows) && it->first == english ? it->second : english;
}

}  // namespace

std::string Say(Language lang, std::string_view english) { return std::string(Lookup(lang, english)); }

std::string Say(Language lang, std::string_view pattern, std::initializer_list<std::string> args) {
  const std::string_view p = Lookup(lang, pattern);
  std::string out;
  for (std::size_t i = 0; i < p.size(); ++i) {
    const std::size_t close = p[i] == '{' ? p.find('}', i) : std::string_view::npos;
    if (close != std::string_view::npos && close > i + 1 && close - i <= 3 && p[i + 1] >= '0' && p[i + 1] <= '9') {
      const std::size_t k = static_cast<std::size_t>(std::stoul(std::string(p.substr(i + 1, close - i - 1))));
      if (k < args.size()) {
        out += *(args.begin() + k);
        i = close;
        continue;
      }
    }
    out += p[i];
  }
  return out;
}

}  // namespace fmlhost
