// Bad input through the velmora command: malformed plan files and malformed
// market-data rows. Each gives its own message, and no record file changes.
#include "e2e/day_fixture.hpp"

namespace velmora::e2e {
namespace {

using BadInput = DayFixture;

// Changes the first occurrence and nothing after it. A missing `from` throws, so a case can't
// quietly run with an unaltered plan once the fixture's plan text has changed.
std::string replaced(std::string text, const std::string& from, const std::string& to) {
  auto at = text.find(from);
  if (at == std::string::npos) throw std::runtime_error("test: no '" + from + "' in the plan");
  return text.replace(at, from.size(), to);
}

// The column, in characters from 1, at which `what` first stands in a line.
std::string column_of(const std::string& line, const std::string& what) {
  const std::size_t at = line.find(what);
  if (at == std::string::npos) throw std::runtime_error("test: no '" + what + "' in the plan");
  std::size_t column = 1;
  // UTF-8 continuation bytes have the form 10xxxxxx and are not counted, so a Chinese character of
  // three bytes is one column. For ':' in "证":1 the byte offset is 5, but three characters stand
  // before it, which gives column 4.
  for (std::size_t i = 0; i < at; ++i) column += (static_cast<unsigned char>(line[i]) & 0xC0) != 0x80;
  return std::to_string(column);
}

TEST_F(BadInput, AMalformedPlanFileGivesItsMessageAndChangesNoFile) {
  const fs::path r = prepared("bad-plans");
  const RecordTexts saved = record_texts(r);
  const std::string line = saved.plan.substr(0, saved.plan.find('\n') + 1);
  const std::string path = (r / plan_file(false)).string();
  const std::string notation = "错误：用户参数错误，请检查文件 " + path;
  const std::string file = plan_file(false) + " line 1, column ";
  const std::string expression = replaced(line, "\"oneGridAmount\":1000", "\"oneGridAmount\":__import__('os')");
  const std::string list = replaced(line, "\"upGridRate\":", "\"upGridRate\":[1,");
  struct Case {
    const char* name;
    std::string plan, message;
    std::string reason = "";  // the host-log line after the message, for a text that breaks the notation
  };
  const Case cases[] = {
      {"too short", "{}\n", "计划全部完成或者参数错误，请检查：velmora_config.txt"},
      {"only a comment", "# nothing planned this year\n", "计划全部完成或者参数错误，请检查：velmora_config.txt"},
      {"only blank lines", std::string(12, '\n'), "计划全部完成或者参数错误，请检查：velmora_config.txt"},
      {"a key that is no security code", replaced(line, "\"512880.SS\"", "\"hello\""), "发现代码错误，请检查：HELLO"},
      {"a required field missing", replaced(line, "\"upPrice\"", "\"upPriceX\""),
       "512880.SS参数错误：upPrice不存在，请检查velmora_config.txt文件"},
      {"a number field holding a text", replaced(line, "\"basePrice\":", "\"basePrice\":\"abc\",\"x\":"),
       "512880.SS参数错误：basePrice不是数字，请检查velmora_config.txt文件"},
      {"an expression where a number belongs", expression, notation,
       file + column_of(expression, "__import__") +
           ": expected a value (the only names are True, False and None), found '__import__'"},
      {"the last entry without its closing brace", replaced(line, "},\n", ",\n"), notation,
       file + "1: expected only commas and comments after the last '}' (an entry lacks its closing '}'), found '\"'"},
      {"an unclosed list", list, notation,
       file + column_of(list, ":0.005,\"oneGridAmount\"") + ": expected ',' or ']' after a value, found ':'"},
      {"a byte-order mark", "\xEF\xBB\xBF" + saved.plan, notation,
       file + "1: expected a key (a text in quotes, or digits without a sign), found a byte-order mark (U+FEFF)"},
      {"an upper bound below the floor", replaced(line, "\"upPrice\":", "\"upPrice\":0.001,\"u\":"),
       "512880.SS参数错误：上限价格不能小于下限价格，请检查velmora_config.txt文件"},
      {"not UTF-8", "\"512880.SS\":{\"name\":\"\xff\xfe\"},\n", "错误：用户参数文件无法读取，请检查文件 " + path},
  };
  for (const auto& c : cases) {
    write_file(r / plan_file(false), c.plan);
    write_file(r / system_file(false), saved.system);
    Outcome o = run_velmora(backtest_args(r, day(1), day(3)));
    // The plans never loaded: a failed run, whose summary names the first
    // message (and, for a broken notation, the place on the next line). It
    // counts causes, one each morning, not the bars that repeat them.
    EXPECT_TRUE(o.exited && o.status == 3) << c.name << ": " << describe(o);
    EXPECT_TRUE(contains(o.output, "  strategy errors: 3, first at ")) << c.name << ": " << o.output;
    const std::string first = c.reason.empty() ? c.message : c.message + "\n    " + c.reason + "\n";
    EXPECT_TRUE(contains(o.output, ", first at " + day(1) + " 09:00:00: ")) << c.name << ": " << describe(o);
    EXPECT_TRUE(contains(o.output, first)) << c.name << ": expected '" << first << "' in:\n" << o.output;
    // On stderr, one line: the place follows the message as a sentence would.
    EXPECT_TRUE(contains(o.output, "velmora: strategy error at " + day(1) + " 09:00:00: ")) << c.name;
    if (!c.reason.empty()) {
      const std::string shown = c.message + ": " + c.reason + " (every error is in ";
      EXPECT_TRUE(contains(o.output, shown)) << c.name << ": expected '" << shown << "' in:\n" << o.output;
    }
    const std::string log = read_file(r / "host.log");
    EXPECT_TRUE(contains(log, " ERROR ")) << c.name << ": the message is an error entry";
    EXPECT_TRUE(contains(log, c.message)) << c.name << ": expected '" << c.message << "' in host.log";
    if (!c.reason.empty()) {
      // One entry: the place stands on its second line.
      const std::string entry = c.message + "\n" + c.reason + "\n";
      EXPECT_TRUE(contains(log, entry)) << c.name << ": expected the reason '" << c.reason
                                        << "' on the line after the message";
    }
    EXPECT_TRUE(contains(log, "参数错误，请检查参数文件！")) << c.name << ": the bars report the bad plans";
    EXPECT_EQ(record_texts(r), (RecordTexts{c.plan, saved.system})) << c.name << ": a file changed";
    EXPECT_EQ(read_file(r / "trades.csv"), "time,code,side,shares,price,fee,order_id\n") << c.name;
    EXPECT_EQ(callback_failures(log), std::vector<std::string>{}) << c.name;
  }
}

// A plan file without any plan in a new directory fails every run in both
// modes, and no run rewrites it: the empty record files that mark completed
// plans never come from it.
TEST_F(BadInput, APlanFileWithoutPlansInANewDirectoryFailsEveryRunAndIsKept) {
  for (bool live : {false, true}) {
    for (const std::string& text : {std::string("# nothing planned this year\n"), std::string(12, '\n')}) {
      const fs::path r = tmp_->path / (std::string("no-plans-") + (live ? "paper" : "backtest"));
      fs::remove_all(r);
      fs::create_directories(r);
      write_file(r / plan_file(live), text);
      std::vector<std::string> args = backtest_args(r, day(1), day(2));
      if (live) args[0] = "paper";
      for (int run = 0; run < 2; ++run) {
        Outcome o = run_velmora(args);
        const std::string where = std::string(live ? "paper" : "backtest") + " run " + std::to_string(run);
        EXPECT_TRUE(o.exited && o.status == 3) << where << ": " << describe(o);
        EXPECT_TRUE(contains(o.output, "  strategy errors: 2, first at " + day(1) +
                                           " 09:00:00: 计划全部完成或者参数错误，请检查：velmora_config.txt\n"))
            << where << ": " << o.output;
        EXPECT_EQ(read_file(r / plan_file(live)), text) << where;
        EXPECT_FALSE(fs::exists(r / system_file(live))) << where;
      }
    }
  }
}

// `line` with the value of `field` replaced by `value`.
std::string with_field(const std::string& line, const std::string& field, const std::string& value) {
  const std::string key = "\"" + field + "\":";
  const std::size_t at = line.find(key);
  if (at == std::string::npos) throw std::runtime_error("test: no '" + field + "' in the plan");
  const std::size_t from = at + key.size();
  const std::size_t to = line.find_first_of(",}", from);
  return line.substr(0, from) + value + line.substr(to);
}

// A plan with values it cannot trade (no base price, a grid step of 0, a
// step or lot that makes its orders negative) is an error of the run, named
// in the summary, and the run exits 3; the plan as the strategy saved it
// trades over the same days without an error.
TEST_F(BadInput, APlanThatCannotTradeAsWrittenIsAnErrorOfTheRun) {
  const fs::path r = prepared("cannot-trade");
  const RecordTexts saved = record_texts(r);
  const std::size_t end = saved.plan.find('\n') + 1;
  const std::string line = saved.plan.substr(0, end), rest = saved.plan.substr(end);
  ASSERT_EQ(line.rfind("\"" + std::string(kEtf) + "\"", 0), 0u) << line;
  struct Case {
    const char* name;
    std::string field, value;
    std::string first;  // the text of the first error; "" for none
  };
  const std::string no_base = "测试ETF" + std::string(kEtf) + "错误：没有最后交易价格，请手工修改";
  const std::string invalid = std::string(kEtf) + " 委托数量或价格无效，不下单：数量-";
  const Case cases[] = {
      {"the plan as saved", "name", "\"测试ETF\"", ""},
      {"a base price of 0", "basePrice", "0", no_base},
      {"a negative base price", "basePrice", "-1.0", no_base},
      {"a sell step of 0", "upGridRate", "0", "测试ETF" + std::string(kEtf) + " 错误：upGridRate为0，跳过本次判断"},
      {"a buy step of 0", "downGridRate", "0.0", "测试ETF" + std::string(kEtf) + " 错误：downGridRate为0，跳过本次判断"},
      {"a negative lot", "oneGridAmount", "-1000", invalid},
      {"a negative sell step", "upGridRate", "-0.005", invalid},
  };
  for (const auto& c : cases) {
    write_file(r / plan_file(false), with_field(line, c.field, c.value) + rest);
    write_file(r / system_file(false), saved.system);
    Outcome o = run_velmora(backtest_args(r, day(1), day(3)));
    EXPECT_TRUE(o.exited && o.status == (c.first.empty() ? 0 : 3)) << c.name << ": " << describe(o);
    if (c.first.empty()) {
      EXPECT_TRUE(contains(o.output, "  strategy errors: none\n")) << c.name << ": " << o.output;
      continue;
    }
    EXPECT_TRUE(contains(o.output, ": " + c.first)) << c.name << ": expected '" << c.first << "' in:\n" << o.output;
    EXPECT_TRUE(contains(read_file(r / "host.log"), " ERROR " + c.first)) << c.name;
    // The strategy log keeps its line for the missing base price.
    if (c.first == no_base) {
      EXPECT_TRUE(contains(read_file(r / "test_velmora_log.log"), " " + no_base + "\n")) << c.name;
    }
  }
}

// A plan's text reaches the summary and stderr with its control characters
// escaped and, when long, cut; the host log keeps it as it is.
TEST_F(BadInput, APlanTextIsShownEscapedAndCutOnTheTerminalAndLoggedAsItIs) {
  const fs::path r = prepared("hostile-texts");
  const RecordTexts saved = record_texts(r);
  const std::string line = saved.plan.substr(0, saved.plan.find('\n') + 1);
  const std::string flag = "\"firstBuyFlag\":\"";
  const std::size_t at = line.find(flag) + flag.size();
  const std::string old_flag = line.substr(at, line.find('"', at) - at);
  struct Case {
    const char* name;
    std::string written;  // in the plan file, between the quotes
    std::string text;     // what the strategy reads
    std::string shown;    // in the summary and on stderr
  };
  const std::string long_text(2000000, 'a');
  const Case cases[] = {
      {"terminal controls and a NUL", "\\u001b]0;t\\u0007\\u001b[2J\\u0000tail", std::string("\x1b]0;t\x07\x1b[2J\0tail", 15),
       "'\\x1b]0;t\\x07\\x1b[2J\\x00tail'，不是"},
      {"two million characters", long_text, long_text, " more characters)"},
  };
  for (const auto& c : cases) {
    write_file(r / plan_file(false), replaced(line, flag + old_flag, flag + c.written));
    write_file(r / system_file(false), saved.system);
    Outcome o = run_velmora(backtest_args(r, day(1), day(1)));
    EXPECT_TRUE(o.exited && o.status == 3) << c.name << ": " << describe(o).substr(0, 2000);
    // Once on stderr, once in the summary.
    std::size_t shown = 0;
    for (auto p = o.output.find(c.shown); p != std::string::npos; p = o.output.find(c.shown, p + 1)) ++shown;
    EXPECT_EQ(shown, 2u) << c.name << ": expected '" << c.shown << "' twice in:\n" << o.output.substr(0, 4000);
    EXPECT_LT(o.output.size(), 8000u) << c.name << ": the text is cut";
    for (char ch : o.output)
      ASSERT_TRUE(ch == '\n' || static_cast<unsigned char>(ch) >= 0x20) << c.name << ": a control character shown";
    EXPECT_TRUE(contains(read_file(r / "host.log"), "firstBuyFlag为'" + c.text + "'，不是"))
        << c.name << ": the host log keeps the text as it is";
  }
}

TEST_F(BadInput, AMalformedDataRowStopsTheCommandWithItsFileAndLineAndChangesNoFile) {
  const fs::path r = prepared("bad-rows");
  const RecordTexts saved = record_texts(r);
  const std::string host_log = read_file(r / "host.log");
  struct Case {
    const char* name;
    std::string file, row;  // row appended to the file
    std::string message;    // after "DATA/file line N: "
    bool holdings = false;  // the file is a holdings file given with --holdings
  };
  const std::string last = data().calendar.back();
  const Case cases[] = {
      {"a close that is no number", "daily/512880.SS.csv", "2099-01-01,1,1,1,x,1", "close is not a number: 'x'"},
      {"high below low", "daily/512880.SS.csv", "2099-01-01,1,0.5,1,1,1",
       "inconsistent bar: low must be at most open and close, high at least open and close"},
      {"a date twice", "daily/000001.SZ.csv", last + ",10,10,10,10,1",
       "dates must be ascending, each once: '" + last + "'"},
      {"too few fields", "daily/512880.SS.csv", "2099-01-01,1,1,1", "expected 6 fields: date,open,high,low,close,volume"},
      {"a price not above 0", "daily/512880.SS.csv", "2099-01-01,-1,1,-1,1,1", "prices must be above 0"},
      // Shown escaped on the terminal.
      {"bytes that are no date", "daily/512880.SS.csv", "\x01\x02,1,1,1,1,1",
       "date is not a date YYYY-MM-DD: '\\x01\\x02'"},
      {"a bar after the close", "minute/512880.SS.csv", last + " 16:00,1,1,1,1,1",
       "bar end time outside the session (09:30 to 11:30, 13:01 to 15:00): '" + last + " 16:00'"},
      {"a datetime in another form", "minute/000001.SZ.csv", last + "T15:00,1,1,1,1,1",
       "datetime is not 'YYYY-MM-DD HH:MM': '" + last + "T15:00'"},
      {"an unknown security type", "securities.csv", "600000.SS,Bad,BOND,2020-01-01",
       "type must be STOCK, ETF or LOF, not 'BOND'"},
      {"a code of five digits", "securities.csv", "60000.SS,Bad,ETF,2020-01-01",
       "bad code '60000.SS' (six digits and .SS or .SZ)"},
      {"an ex-rights factor of 0", "exrights.csv", "512880.SS," + last + ",0,0",
       "exer_forward_a must be a number above 0: '0'"},
      {"a price no market has", "daily/512880.SS.csv", "2099-01-01,1e308,1e308,1,1,1",
       "open must be at most 1000000: '1e308'"},
      {"a minute volume no market has", "minute/512880.SS.csv", "2099-01-01 09:31,1,1,1,1,1e300",
       "volume must be below 1e15: '1e300'"},
      {"an ex-rights factor a of 1e9", "exrights.csv", "512880.SS," + last + ",1e9,0",
       "exer_forward_a must be at most 1000: '1e9'"},
      {"an ex-rights term b of -1e308", "exrights.csv", "512880.SS," + last + ",0.8,-1e308",
       "exer_forward_b must be from -1000000 to 1000000: '-1e308'"},
      {"a fractional holding", "holdings.csv", "512880.SS,12.5",
       "shares must be a whole number of shares, 0 or above: '12.5'", true},
      {"a holding of an unlisted code", "holdings.csv", "999999.SS,100",
       "code 999999.SS is not listed in securities.csv", true},
  };
  for (const auto& c : cases) {
    const fs::path d = data_copy("data-bad-row");
    std::vector<std::string> args = backtest_args(r, day(1), day(1), d);
    fs::path file = d / c.file;
    if (c.holdings) {
      write_file(file, "code,shares\n");
      args.push_back("--holdings");
      args.push_back(file.string());
    }
    std::string text = read_file(file);
    const std::size_t line_no = lines_of(text).size() + 1;
    write_file(file, text + c.row + "\n");
    Outcome o = run_velmora(args);
    const std::string message = file.string() + " line " + std::to_string(line_no) + ": " + c.message;
    EXPECT_TRUE(o.exited && o.status == 1) << c.name << ": " << describe(o);
    EXPECT_TRUE(contains(o.output, "velmora: " + message)) << c.name << ": expected '" << message << "' in:\n"
                                                         << o.output;
    EXPECT_EQ(record_texts(r), saved) << c.name;
    EXPECT_EQ(read_file(r / "host.log"), host_log) << c.name << ": the run must not start";
  }
}

}  // namespace
}  // namespace velmora::e2e
