// The record files: records, paths, reading, text preparation, both
// notations, entry lines and their round trip through both readers.
#include <gtest/gtest.h>

#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

#include "core/number.hpp"
#include "core/value.hpp"
#include "params/record_format.hpp"
#include "params/records.hpp"
#include "support/scripted_host.hpp"

namespace velmora {
namespace {

// The sample plan's first entry as the writer produces it, and the default
// system record of the same code.
const std::string kSampleUserLine = "\"512880.SS\":{\"name\":\"证券ETF\",\"planTotalShares\":0,\"minHoldPercent\":0,\"isAutoParam\":\"否\",\"basePrice\":9999,\"upPrice\":1,\"downPrice\":0.84,\"upGridRate\":0.01,\"downGridRate\":0.008,\"oneGridAmount\":1000,\"firstBuyFlag\":\"手工填写\",\"firstBuyGrids\":2,\"planPositionAmount\":2000,\"sellOnlyOneAtLoss\":\"否\"}," "\n";
// The comma and line feed at the end belong to every entry line: lines can be joined as they are,
// and prepare_text later cuts off what follows the last '}'.
const std::string kDefaultSystemLine = "\"512880.SS\":{\"code\":\"512880.SS\",\"gridGrowthPercent\":0,\"goldenValue\":0.382,\"contiuneBuyCnt\":0,\"contiuneSellCnt\":0,\"fallbackRate\":0.002,\"reboundRate\":0.002,\"max_price\":0,\"min_price\":999999,\"lastTradeType\":\"买入\",\"inflectPointRestart\":\"半坡重启\",\"last_exrights_date\":\"20000101\",\"lowLevelHorStart\":\"MA5\",\"lowLevelHorEnd\":\"MA10\",\"bottomUpFlag\":\"否\",\"bottomUpStart\":\"MA1\",\"bottomUpEnd\":\"MA5\"}," "\n";

// Comparing this text checks several things at once: the order of the keys, the values, and their
// kinds, since an integer shows as 1000 and a float as 1000.0. Quotes inside a text are not
// escaped, so it's shows as 'it's'.
std::string show(const Record& r) { return repr_text(Value(r)); }

// What a parse gives, as text: the repr of the mapping or "FAIL".
template <class Parse>
std::string outcome(Parse parse, std::string_view text) {
  // Only ParseFailure turns into "FAIL". Another exception passes through and fails the test, so a
  // reader that breaks in an unexpected way is not mistaken for one that rejects the text.
  try {
    return show(parse(text));
  } catch (const ParseFailure&) {
    return "FAIL";
  }
}

std::string plan_outcome(std::string_view t) { return outcome(parse_plan_notation, t); }
std::string json_outcome(std::string_view t) { return outcome(parse_strict_json, t); }

// nested(2, '[', ']') gives "[[]]". Inside an object the depth is one more, because the outer '{'
// counts as a level too.
std::string nested(int depth, char open, char close) {
  return std::string(static_cast<std::size_t>(depth), open) + std::string(static_cast<std::size_t>(depth), close);
}

// The sample plan's first security once the loader has completed it, with its
// fields in a different order, a run-time field and a field the user added.
Record sample_user_record() {
  // The kinds matter as much as the values: upPrice is the integer 1 and is written as 1, not 1.0.
  // The writer goes by kUserPlanFields, so the order used here has no effect on the line, and
  // note, curPer and ma5 do not appear in it.
  Record r;
  r.set("name", "证券ETF");
  r.set("isAutoParam", "否");
  r.set("upPrice", 1);
  r.set("downPrice", 0.84);
  r.set("basePrice", 9999);
  r.set("upGridRate", 0.01);
  r.set("downGridRate", 0.008);
  r.set("oneGridAmount", 1000);
  r.set("firstBuyFlag", "手工填写");
  r.set("firstBuyGrids", 2);
  r.set("planPositionAmount", 2000);
  r.set("planTotalShares", 0);
  r.set("note", "added by hand");
  r.set("minHoldPercent", 0);
  r.set("sellOnlyOneAtLoss", "否");
  r.set("curPer", 50);
  r.set("ma5", 0.93);
  return r;
}

// --- records ------------------------------------------------------------------

TEST(PlanRecords, FieldListsInFileAndTestOrder) {
  // This order is the order of the fields in a written line, so moving a name changes the files
  // that users see.
  EXPECT_EQ(kUserPlanFields, (std::vector<std::string>{"name", "planTotalShares", "minHoldPercent", "isAutoParam",
                                                       "basePrice", "upPrice", "downPrice", "upGridRate",
                                                       "downGridRate", "oneGridAmount", "firstBuyFlag",
                                                       "firstBuyGrids", "planPositionAmount", "sellOnlyOneAtLoss"}));
  // The count is enough at this point; the names and their order are pinned by the default system
  // record in the next test.
  EXPECT_EQ(kSystemParamFields.size(), 17u);
  // Two of the written fields are not required: minHoldPercent and sellOnlyOneAtLoss. A user may
  // leave them out, but they must be filled in before the record is written, because the entry
  // line composer fails on a missing field.
  EXPECT_EQ(kRequiredUserFields,
            (std::vector<std::string>{"name", "upPrice", "downPrice", "upGridRate", "downGridRate", "oneGridAmount",
                                      "basePrice", "firstBuyGrids", "firstBuyFlag", "planPositionAmount",
                                      "isAutoParam", "planTotalShares"}));
}

TEST(PlanRecords, DefaultSystemRecordHasItsFieldsKindsAndOrder) {
  Record r = default_system_record("159915.SZ");
  // The composer fails on a record that lacks a listed field, so a default record must carry the
  // whole list.
  EXPECT_EQ(r.keys(), kSystemParamFields);
  EXPECT_EQ(show(r),
            "{'code': '159915.SZ', 'gridGrowthPercent': 0, 'goldenValue': 0.382, 'contiuneBuyCnt': 0, "
            "'contiuneSellCnt': 0, 'fallbackRate': 0.002, 'reboundRate': 0.002, 'max_price': 0, "
            "'min_price': 999999, 'lastTradeType': '买入', 'inflectPointRestart': '半坡重启', "
            "'last_exrights_date': '20000101', 'lowLevelHorStart': 'MA5', 'lowLevelHorEnd': 'MA10', "
            "'bottomUpFlag': '否', 'bottomUpStart': 'MA1', 'bottomUpEnd': 'MA5'}");
  // The kind decides how a number is written: an integer 0 becomes 0, a float 0 becomes 0.0. These
  // checks keep the default file from changing its look.
  EXPECT_TRUE(r.at("goldenValue").is_float());
  EXPECT_TRUE(r.at("fallbackRate").is_float());
  EXPECT_TRUE(r.at("max_price").is_int());
  EXPECT_TRUE(r.at("min_price").is_int());
}

// Records are changed in place while running. If two codes shared one default, the max_price of
// one security would show up in the other, and in records created later.
TEST(PlanRecords, EveryDefaultSystemRecordIsItsOwn) {
  Record a = default_system_record("512880.SS");
  Record b = default_system_record("159915.SZ");
  a.set("max_price", 1.5);
  EXPECT_TRUE(b.at("max_price").identical(Value(0)));
  EXPECT_TRUE(default_system_record("512880.SS").at("max_price").identical(Value(0)));
}

// --- paths --------------------------------------------------------------------

TEST(RecordPaths, ModeDecidesTheNameAndEveryCallAsksTheHost) {
  testing::ScriptedHost host(true);
  host.bind();
  // Taken as a base, because binding or building the host may already have asked for the mode.
  int calls = host.is_trade_calls;
  EXPECT_EQ(user_plan_path(), host.research() + "velmora_config.txt");
  EXPECT_EQ(system_param_path(), host.research() + "velmora_param.tmp");
  // The mode is switched without binding again, so a path remembered from the live calls would
  // show up as a wrong name here.
  host.live = false;
  EXPECT_EQ(user_plan_path(), host.research() + "test_velmora_config.txt");
  EXPECT_EQ(system_param_path(), host.research() + "test_velmora_param.tmp");
  // Four path calls, four questions: the mode is asked for each time and not cached.
  EXPECT_EQ(host.is_trade_calls, calls + 4);
  host.fail_operation = "get_research_path";
  EXPECT_THROW(user_plan_path(), Error);
  // Replaces the failure set above, so this time the question for the mode fails instead of the
  // one for the directory. Both errors must reach the caller, as a guessed path could point at the
  // wrong mode's file.
  host.fail_operation = "is_trade";
  EXPECT_THROW(system_param_path(), Error);
}

// --- reading --------------------------------------------------------------------

TEST(ReadRecordText, LineEndsEncodingAndByteOrderMark) {
  // CRLF and a lone CR each become one line feed. In "a\r\r\nb\n\rc" the first \r stands alone and
  // gives \n, \r\n gives \n, then \n stays and the last \r gives another, hence "a\n\nb\n\nc". The
  // failing cases are the classic forms of bad UTF-8: "\xC0\xAF" is an overlong '/',
  // "\xED\xA0\x80" encodes the surrogate U+D800, and "\xE8\xAF" lacks its third byte. The
  // byte-order mark is valid UTF-8 and stays, so it is left to the parsers to reject it.
  struct Case {
    const char* name;
    std::string bytes;
    std::string text;  // expected; empty with fails=true
    bool fails;
  } cases[] = {
      {"crlf", "a\r\nb\r\n", "a\nb\n", false},
      {"lone cr", "a\rb\r", "a\nb\n", false},
      {"mixed", "a\r\r\nb\n\rc", "a\n\nb\n\nc", false},
      {"chinese", "证券ETF，：“”", "证券ETF，：“”", false},
      {"bom stays", "\xEF\xBB\xBF{}", "\xEF\xBB\xBF{}", false},
      {"empty", "", "", false},
      {"nul kept", std::string("a\0b", 3), std::string("a\0b", 3), false},
      {"invalid byte", "a\xFF", "", true},
      {"lone continuation", "\x80", "", true},
      {"overlong slash", "\xC0\xAF", "", true},
      {"overlong 3-byte", "\xE0\x80\xAF", "", true},
      {"surrogate", "\xED\xA0\x80", "", true},
      {"truncated", "\xE8\xAF", "", true},
      {"above U+10FFFF", "\xF4\x90\x80\x80", "", true},
      {"latin-1 text", "caf\xE9", "", true},
  };
  // The host is not bound: read_record_text gets a full path, and the host merely supplies a
  // directory to write in.
  testing::ScriptedHost host;
  for (const auto& c : cases) {
    host.write_file("f.txt", c.bytes);
    if (c.fails) {
      EXPECT_THROW(read_record_text(host.research() + "f.txt"), ReadFailure) << c.name;
    } else {
      EXPECT_EQ(read_record_text(host.research() + "f.txt"), c.text) << c.name;
    }
  }
  // A missing file gives the same ReadFailure as bad bytes, so callers have one type to catch for
  // everything that can go wrong with reading.
  EXPECT_THROW(read_record_text(host.research() + "missing.txt"), ReadFailure);
  EXPECT_THROW(read_record_text(host.research()), ReadFailure);  // a directory
}

// What read_record_text makes of a path, found in a child process, so that a
// read that never ends fails the test instead of hanging it.
std::string read_outcome(const std::string& path) {
  // The child sends its result through the pipe and the parent waits for it with a time limit. A
  // thread would not do, as a thread stuck in a blocking open or read cannot be killed on its own.
  int fds[2];
  if (::pipe(fds) != 0) return "test: no pipe";
  pid_t pid = ::fork();
  if (pid == 0) {
    ::close(fds[0]);
    // The outcome is reduced to text, since the pipe can carry bytes but no exception. A
    // successful read reports its size alone, which keeps a 64 MiB result out of the pipe.
    std::string out;
    try {
      out = "read " + std::to_string(read_record_text(path).size()) + " bytes";
    } catch (const ReadFailure& e) {
      out = e.what();
    } catch (...) {
      // Nothing may be thrown past this point. An exception leaving the child's branch would
      // unwind into the test framework, and the copied process would go on running tests. _exit
      // ends it for the same reason, without the parent's exit handlers or buffered output.
      out = "another error";
    }
    (void)!::write(fds[1], out.data(), out.size());
    ::_exit(0);
  }
  ::close(fds[1]);
  // The parent has to close its own writing end first. While that end is open, read would never
  // report the end of the data, even after the child is gone.
  std::string result;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  for (;;) {
    // The time left is worked out anew from a fixed deadline on each round, so data arriving in
    // pieces does not extend the 20 seconds.
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    pollfd p{fds[0], POLLIN, 0};
    // poll returns 0 when the time runs out with nothing to read. The child is then killed, which
    // lets the waitpid below return.
    if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) == 0) {
      ::kill(pid, SIGKILL);
      result = "did not end within 20 s";
      break;
    }
    char buf[512];
    ssize_t n = ::read(fds[0], buf, sizeof buf);
    // 0 means that the child has closed its end by exiting, so the result is complete.
    if (n <= 0) break;
    result.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fds[0]);
  // Collecting the child is needed on both ways out of the loop; otherwise it would remain as a
  // zombie until the test program ends.
  int status = 0;
  ::waitpid(pid, &status, 0);
  return result;
}

// Only a regular file up to the size bound is read: a FIFO or a device is a
// read failure at once, never a wait or an endless read.
TEST(ReadRecordText, OnlyARegularFileOfBoundedSizeIsReadAndNothingWaits) {
  testing::ScriptedHost host;
  const std::string dir = host.research();
  ASSERT_EQ(::mkfifo((dir + "fifo").c_str(), 0644), 0);
  std::filesystem::create_symlink("/dev/zero", dir + "zero");
  std::filesystem::create_directory(dir + "dir");
  // Sparse files: their size costs no disk.
  for (const auto& [name, size] : {std::pair{"at-bound", kMaxRecordFileBytes}, {"over-bound", kMaxRecordFileBytes + 1}}) {
    std::ofstream(dir + name).close();
    std::filesystem::resize_file(dir + name, size);
  }
  struct Case {
    const char* name;
    std::string outcome;
  } cases[] = {
      {"fifo", "cannot read " + dir + "fifo: it is a FIFO, not a regular file"},
      {"zero", "cannot read " + dir + "zero: it is a character device, not a regular file"},
      {"dir", "cannot read " + dir + "dir: it is a directory, not a regular file"},
      {"over-bound", "cannot read " + dir + "over-bound: the file is larger than 64 MiB"},
      {"at-bound", "read " + std::to_string(kMaxRecordFileBytes) + " bytes"},
  };
  for (const auto& c : cases) EXPECT_EQ(read_outcome(dir + c.name), c.outcome) << c.name;
}

// --- text preparation -------------------------------------------------------------

TEST(PrepareText, CleanUpCutAndWrap) {
  // Three steps happen in order: “ ” ， ： become their ASCII signs, everything behind the last '}'
  // is cut, and with wrap the rest is put in braces. The line "a":{"x":1}, therefore loses its
  // comma and becomes {"a":{"x":1}}. Without a '}' nothing is kept, which gives "{}" or "". The
  // search for the last '}' knows nothing of comments, so "# old }" keeps the comment, and the
  // added brace then lands inside it.
  struct Case {
    const char* name;
    std::string text;
    std::string wrapped;
    std::string unwrapped;
  } cases[] = {
      {"entry line", "\"a\":{\"x\":1},\n", "{\"a\":{\"x\":1}}", "\"a\":{\"x\":1}"},
      {"full-width", "\u201Ca\u201D\uFF1A{\u201Cn\u201D\uFF1A\u201C\u8BC1\uFF0CX\uFF1AY\u201D}\uFF0C\n",
       "{\"a\":{\"n\":\"\u8BC1,X:Y\"}}", "\"a\":{\"n\":\"\u8BC1,X:Y\"}"},
      {"no brace", "nothing here,\n", "{}", ""},
      {"empty", "", "{}", ""},
      {"trailing comment dropped", "\"a\":{},\n# the end\n", "{\"a\":{}}", "\"a\":{}"},
      {"brace in trailing comment kept", "\"a\":{},\n# old }\n", "{\"a\":{},\n# old }}", "\"a\":{},\n# old }"},
      {"public object", "{\"buyPriceLevel\":\"x\"}\n", "{{\"buyPriceLevel\":\"x\"}}", "{\"buyPriceLevel\":\"x\"}"},
      {"other full-width signs stay", "\u3000\u3001\u3002{}", "{\u3000\u3001\u3002{}}", "\u3000\u3001\u3002{}"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(prepare_text(c.text, true), c.wrapped) << c.name;
    EXPECT_EQ(prepare_text(c.text, false), c.unwrapped) << c.name;
  }
}

// --- plan notation ------------------------------------------------------------------

TEST(PlanNotation, AcceptedTexts) {
  // The notation resembles Python literals. A point or an exponent makes a number a float, so 1e3
  // reads as 1000.0. Leading zeros are allowed in floats (05.5 gives 5.5), and 1e-400 sinks to
  // 0.0. A bare integer key becomes a text, 512880 giving '512880'. A repeated key keeps its first
  // place but takes the last value, as in {'a': 3, 'b': 2}.
  struct Case {
    std::string text;
    std::string result;
  } cases[] = {
      {"{}", "{}"},
      {" \t\n\r{ \n } \n", "{}"},
      {"{\"a\":{\"x\":1000}}", "{'a': {'x': 1000}}"},
      {"{'a':{'x':1000.0}}", "{'a': {'x': 1000.0}}"},
      {"{'n':[1e3,-5,+5,.5,5.,1E-2,0,-0,0.0,05.5,1e+2,-1.5e-3,00.0,0e0]}",
       "{'n': [1000.0, -5, 5, 0.5, 5.0, 0.01, 0, 0, 0.0, 5.5, 100.0, -0.0015, 0.0, 0.0]}"},
      {"{'n':[9223372036854775807,-9223372036854775808,1e-400]}",
       "{'n': [9223372036854775807, -9223372036854775808, 0.0]}"},
      {"{512880:{}}", "{'512880': {}}"},
      {"{0:{}}", "{'0': {}}"},
      {"{\"a\":1,\"b\":2,\"a\":3}", "{'a': 3, 'b': 2}"},
      {"{\"a\":1, # first\n \"b\":2, # second }\n}", "{'a': 1, 'b': 2}"},
      {"{#only a comment\n}", "{}"},
      {"{'a':'say \"hi\"','b':\"it's\"}", "{'a': 'say \"hi\"', 'b': 'it's'}"},
      {"{'a':True,'b':False,'c':None}", "{'a': True, 'b': False, 'c': None}"},
      {"{'a':[],'b':[1,[2,[]],],'c':{'d':{},},}", "{'a': [], 'b': [1, [2, []]], 'c': {'d': {}}}"},
      {"{'a':\"\\u8bc1\\u5238\",'b':'\\ud83d\\ude00'}", "{'a': '证券', 'b': '\U0001F600'}"},
      {"{'a':'#not a comment'}", "{'a': '#not a comment'}"},
      {"{\"\":1}", "{'': 1}"},
      {"{\"a\" : 1 ,\t\"b\"\n:\n2}", "{'a': 1, 'b': 2}"},
      {"{'a':'\xE8\xAF\x81 \\u201c'}", "{'a': '证 \u201C'}"},
  };
  for (const auto& c : cases) EXPECT_EQ(plan_outcome(c.text), c.result) << "text: " << c.text;
}

TEST(PlanNotation, EscapesInQuotedTexts) {
  // The raw literal hands the backslashes to the parser untouched. An escape the notation does not
  // know keeps its backslash: \q stays two characters, and so do \/ and \0, while \x41 stays four.
  // Strict JSON differs here, as it reads \/ as '/' and rejects \q.
  Record r = parse_plan_notation(R"({"a":"\\ \" \' \n \r \t \u0041 \q \/ \x41 \0",'b':'\'"'})");
  EXPECT_EQ(r.at("a").text(), "\\ \" ' \n \r \t A \\q \\/ \\x41 \\0");
  EXPECT_EQ(r.at("b").text(), "'\"");
}

TEST(PlanNotation, RejectedTexts) {
  // The cases fall into groups: a wrong top level, bare keys that are not plain integers, JSON's
  // own names such as true and null, numbers out of range or badly formed, expressions and other
  // Python syntax, broken texts and escapes, and blanks other than the ASCII ones. The long
  // nestings must be refused by the depth limit before recursion could exhaust the stack. The last
  // case gives its length because a plain literal would end at the NUL.
  const std::vector<std::string> cases = {
      "",
      "   ",
      "[1]",
      "\"a\"",
      "{{}}",
      "{{\"a\":{}}}",
      "{000001:{}}",
      "{00:{}}",
      "{-1:{}}",
      "{+1:{}}",
      "{1.5:{}}",
      "{1e3:{}}",
      "{512880SS:{}}",
      "{True:1}",
      "{None:1}",
      "{a:1}",
      "{\"a\":00}",
      "{\"a\":012}",
      "{\"a\":-01}",
      "{\"a\":true}",
      "{\"a\":false}",
      "{\"a\":null}",
      "{\"a\":inf}",
      "{\"a\":nan}",
      "{\"a\":NaN}",
      "{\"a\":Infinity}",
      "{\"a\":-inf}",
      "{\"a\":1e400}",
      "{\"a\":-1e400}",
      "{\"a\":9223372036854775808}",
      "{\"a\":-9223372036854775809}",
      "{\"a\":123456789012345678901234567890}",
      "{\"a\":1+1}",
      "{\"a\":2*3}",
      "{\"a\":-}",
      "{\"a\":.}",
      "{\"a\":.e1}",
      "{\"a\":1e}",
      "{\"a\":1e+}",
      "{\"a\":--1}",
      "{\"a\":+-1}",
      "{\"a\":- 1}",
      "{\"a\":1_000}",
      "{\"a\":0x10}",
      "{\"a\":1.2.3}",
      "{\"a\":1j}",
      "{\"a\":(1,2)}",
      "{\"a\":{1,2}}",
      "{\"a\":[1 2]}",
      "{\"a\":[,]}",
      "{\"a\":[1,,]}",
      "{,}",
      "{\"a\":1,,}",
      "{\"a\" 1}",
      "{\"a\":}",
      "{:1}",
      "{\"a\":1",
      "{\"a\":[1}",
      "{\"a\":\"x}",
      "{\"a\":\"line\nbreak\"}",
      "{\"a\":\"line\rbreak\"}",
      "{\"a\":\"x\\\ny\"}",
      "{\"a\":'x\"}",
      "{\"a\":\"\\u12\"}",
      "{\"a\":\"\\u12g4\"}",
      "{\"a\":\"\\ud800\"}",
      "{\"a\":\"\\udc00\"}",
      "{\"a\":\"\\ud800\\u0041\"}",
      "{\"a\":\"b\" \"c\"}",
      "{\"a\":r\"b\"}",
      "{\"a\":b\"b\"}",
      "{\"a\":'''b'''}",
      "{\"a\":__import__('os').system('true')}",
      "{\"a\":1}x",
      "{\"a\":1}{}",
      "{\"a\":1}}",
      "\xEF\xBB\xBF{}",
      "{\xEF\xBB\xBF\"a\":1}",
      "{\u3000\"a\":1}",
      "{\u00A0\"a\":1}",
      "{\"a\":\"\xFF\"}",
      "{\"a\":1}\v",
      "{'a':" + nested(100, '[', ']') + "}",
      "{'a':" + nested(200000, '[', ']') + "}",
      "{'a':" + std::string(200000, '{'),
      std::string("{\"a\":\0}", 7),
  };
  // The message is cut to 80 bytes, since some of the texts run to hundreds of thousands.
  for (const auto& c : cases) EXPECT_EQ(plan_outcome(c), "FAIL") << "text: " << c.substr(0, 80);
}

TEST(PlanNotation, NestingUpToTheLimitIsRead) {
  // The outer '{' is one level, so kMaxNestingDepth - 1 brackets reach the limit exactly. One more
  // bracket is the failing case of the table above: nested(100) inside braces makes 101 levels.
  std::string text = "{'a':" + nested(kMaxNestingDepth - 1, '[', ']') + "}";
  EXPECT_NE(plan_outcome(text), "FAIL");
}

// --- strict JSON --------------------------------------------------------------------

TEST(StrictJson, AcceptedTexts) {
  // The kinds follow the spelling: -0 is an integer and shows as 0, whereas -0.0 is a float and
  // keeps its sign. A value too small for a double becomes 0.0 without an error. A repeated name
  // replaces the earlier value as a whole, so {"x":1} followed by {"y":2} leaves {'y': 2} and not
  // a merged map.
  struct Case {
    std::string text;
    std::string result;
  } cases[] = {
      {"{}", "{}"},
      {" \n{ }\t\r\n", "{}"},
      {"{\"a\":1000,\"b\":1000.0,\"c\":1e3,\"d\":-5,\"e\":-0,\"f\":-0.0,\"g\":0.5}",
       "{'a': 1000, 'b': 1000.0, 'c': 1000.0, 'd': -5, 'e': 0, 'f': -0.0, 'g': 0.5}"},
      {"{\"a\":1e-400,\"b\":5e-324}", "{'a': 0.0, 'b': 5e-324}"},
      {"{\"a\":9223372036854775807,\"b\":-9223372036854775808}",
       "{'a': 9223372036854775807, 'b': -9223372036854775808}"},
      {"{\"a\":true,\"b\":false,\"c\":null}", "{'a': True, 'b': False, 'c': None}"},
      {"{\"a\":[1,[2,{}]],\"b\":{\"c\":[]}}", "{'a': [1, [2, {}]], 'b': {'c': []}}"},
      {"{\"a\":1,\"b\":2,\"a\":3}", "{'a': 3, 'b': 2}"},
      {"{\"a\":{\"x\":1},\"b\":2,\"a\":{\"y\":2}}", "{'a': {'y': 2}, 'b': 2}"},
      {"{\"a\":\"\\u8bc1\\u5238\\ud83d\\ude00\\/\"}", "{'a': '证券\U0001F600/'}"},
      {"{\"512880.SS\":{\"code\":\"512880.SS\"}}", "{'512880.SS': {'code': '512880.SS'}}"},
  };
  for (const auto& c : cases) EXPECT_EQ(json_outcome(c.text), c.result) << "text: " << c.text;
}

TEST(StrictJson, RejectedTexts) {
  // What the plan notation tolerates is refused here: single quotes, trailing commas, comments,
  // +1, .5 and bare keys. Integers have to fit the signed 64-bit range, so 18446744073709551615
  // fails although an unsigned type could hold it. The text with the NUL has 13 bytes: 7 for the
  // object, the NUL, and 5 that must be seen as trailing text.
  const std::vector<std::string> cases = {
      "",
      "   ",
      "[1]",
      "\"a\"",
      "1",
      "null",
      "\xEF\xBB\xBF{}",
      "\xEF\xBB\xBF{\"a\":1}",
      "{\xEF\xBB\xBF}",
      "{'a':1}",
      "{\"a\":'x'}",
      "{\"a\":1,}",
      "{\"a\":[1,]}",
      "{\"a\":1 /* c */}",
      "{\"a\":1 // c\n}",
      "{\"a\":1 # c\n}",
      "{\"a\":+1}",
      "{\"a\":05}",
      "{\"a\":.5}",
      "{\"a\":5.}",
      "{\"a\":True}",
      "{\"a\":None}",
      "{\"a\":NaN}",
      "{\"a\":Infinity}",
      "{\"a\":-Infinity}",
      "{\"a\":9223372036854775808}",
      "{\"a\":18446744073709551615}",
      "{\"a\":18446744073709551616}",
      "{\"a\":-9223372036854775809}",
      "{\"a\":123456789012345678901234567890}",
      "{\"a\":1e400}",
      "{\"a\":-1e400}",
      "{512880:{}}",
      "{{}}",
      "{\"a\":\"\\q\"}",
      std::string("{\"a\":1}\0{more", 13),  // a NUL byte does not end the text
      "{\"a\":\"\t\"}",
      "{\"a\":\"\n\"}",
      "{\"a\":\"\\ud800\"}",
      "{\"a\":\"\xFF\"}",
      "{\"a\":1}x",
      "{\"a\":1}{}",
      "{\u3000\"a\":1}",
      nested(101, '[', ']'),
      "{\"a\":" + nested(100, '[', ']') + "}",
      nested(200000, '[', ']'),
      "{\"a\":" + std::string(200000, '{'),
  };
  for (const auto& c : cases) EXPECT_EQ(json_outcome(c), "FAIL") << "text: " << c.substr(0, 80);
}

// --- whole files through preparation and both readers -------------------------------

TEST(RecordFileText, SameTextThroughBothReaders) {
  // The plan column is the more tolerant one. Where both columns agree on a text that looks
  // broken, the preparation explains it: a trailing comment is cut off before either reader sees
  // it, and an empty file becomes "{}". A full-width quote inside a name turns into '"' and ends
  // the text early, so "A“B" fails in both. A file that already has outer braces gets a second
  // pair and fails too.
  struct Case {
    const char* name;
    std::string file;
    std::string plan;  // result in the plan notation, or FAIL
    std::string json;  // result as strict JSON, or FAIL
  } cases[] = {
      {"two entry lines", "\"a\":{\"x\":1},\n\"b\":{\"y\":2.0},\n", "{'a': {'x': 1}, 'b': {'y': 2.0}}",
       "{'a': {'x': 1}, 'b': {'y': 2.0}}"},
      {"empty file", "", "{}", "{}"},
      {"no brace", "written by hand, no plans yet\n", "{}", "{}"},
      {"single quotes", "'a':{'x':'y'},\n", "{'a': {'x': 'y'}}", "FAIL"},
      {"comment between entries", "\"a\":{},\n# next\n\"b\":{},\n", "{'a': {}, 'b': {}}", "FAIL"},
      {"comma after the last field", "\"a\":{\"x\":1,},\n", "{'a': {'x': 1}}", "FAIL"},
      {"trailing comment dropped", "\"a\":{},\n# the end\n", "{'a': {}}", "{'a': {}}"},
      {"brace in trailing comment", "\"a\":{},\n# was: \"b\":{}\n", "FAIL", "FAIL"},
      {"bare key", "512880:{},\n", "{'512880': {}}", "FAIL"},
      {"bare key with leading zero", "000001:{},\n", "FAIL", "FAIL"},
      {"quoted leading zero", "\"000001\":{},\n", "{'000001': {}}", "{'000001': {}}"},
      {"doubled braces", "{\"a\":{}},\n", "FAIL", "FAIL"},
      {"byte-order mark", "\xEF\xBB\xBF\"a\":{},\n", "FAIL", "FAIL"},
      {"duplicate entry", "\"a\":{\"x\":1},\n\"b\":{},\n\"a\":{\"x\":2},\n", "{'a': {'x': 2}, 'b': {}}",
       "{'a': {'x': 2}, 'b': {}}"},
      {"full-width punctuation",
       "\u201C512880.SS\u201D\uFF1A{\u201Cname\u201D\uFF1A\u201C\u8BC1\u5238ETF\u201D\uFF0C\u201CupPrice\u201D\uFF1A1}"
       "\uFF0C\n",
       "{'512880.SS': {'name': '证券ETF', 'upPrice': 1}}", "{'512880.SS': {'name': '证券ETF', 'upPrice': 1}}"},
      {"full-width comma and colon in a name", "\"a\":{\"name\":\"A\uFF0CB\uFF1AC\"},\n", "{'a': {'name': 'A,B:C'}}",
       "{'a': {'name': 'A,B:C'}}"},
      {"full-width quote in a name", "\"a\":{\"name\":\"A\u201CB\"},\n", "FAIL", "FAIL"},
      {"ideographic space outside a text", "\"a\":\u3000{},\n", "FAIL", "FAIL"},
      {"no-break space outside a text", "\"a\":\u00A0{},\n", "FAIL", "FAIL"},
      {"big integer", "\"a\":{\"x\":99999999999999999999},\n", "FAIL", "FAIL"},
  };
  for (const auto& c : cases) {
    // Prepared once and given to both readers, so a difference between the columns comes from the
    // readers and not from the clean-up.
    std::string prepared = prepare_text(c.file, true);
    EXPECT_EQ(plan_outcome(prepared), c.plan) << c.name;
    EXPECT_EQ(json_outcome(prepared), c.json) << c.name;
  }
}

// --- where a reader stopped -----------------------------------------------------------

struct Stop {
  // Offset and length are bytes of the text given to the parser, counted from 0. The comparison
  // covers all three members, so a right reason at a wrong place still fails.
  std::string reason;
  std::size_t offset = 0, length = 0;
  bool operator==(const Stop&) const = default;
};

template <class Parse>
Stop stop_of(Parse parse, std::string_view text) {
  try {
    parse(text);
  } catch (const ParseFailure& f) {
    return {f.reason(), f.offset(), f.length()};
  }
  // A text that parses gives a reason no case expects, so an unexpected success shows up as a
  // mismatch and not as a crash.
  return {"no failure"};
}

TEST(ParseFailures, EachReaderSaysWhatItExpectedAndMarksWhatItFound) {
  struct Case {
    bool json;
    std::string text;
    Stop stop;
  };
  const std::string after_value = "expected ',' or '}' after a value";
  // For the 101 brackets: the first stands at offset 5 and is already level 2, since the '{' is
  // level 1. Bracket 100 is level 101, the first one too many, and stands at 5 + 99 = 104.
  const Case cases[] = {
      {false, "", {"expected '{'", 0, 0}},
      {false, "{'a':1 'b':2}", {after_value, 7, 1}},
      {false, "{'a':[1 2]}", {"expected ',' or ']' after a value", 8, 1}},
      {false, "{'a' 1}", {"expected ':' after a key", 5, 1}},
      {false, "{'a':1", {after_value, 6, 0}},
      {false, "{'a':-.e5}", {"expected digits in a number", 5, 2}},
      {false, "{'a':1e+}", {"expected digits in the exponent of a number", 5, 3}},
      {false, "{'a':012}", {"an integer may not begin with 0", 5, 3}},
      {false, "{'a':99999999999999999999}", {"an integer out of the 64-bit range", 5, 20}},
      {false, "{'a':'\\u12g4'}", {"expected four hexadecimal digits after \\u", 10, 1}},
      {false, "{'a':'x\\udc00'}", {"a \\u escape of a low surrogate without a high one before it", 7, 6}},
      {false, "{'a':'\\ud800\\u0041'}", {"a \\u escape of a high surrogate must be followed by the \\u escape of a low one", 12, 6}},
      {false, "{'a':'\xFF'}", {"bytes that are not UTF-8", 6, 1}},
      {false, "{'a':1}}", {"expected the end of the text after a '}' that closes everything opened before it", 7, 1}},
      {false, "{'a':" + nested(101, '[', ']') + "}", {"more than 100 levels of '{' and '['", 104, 1}},
      {true, "\xEF\xBB\xBF{}", {"a byte-order mark is not allowed", 0, 3}},
      {true, "{\"a\":1,}", {"expected a name in double quotes", 7, 1}},
      {true, "{\"a\":[1,]}", {"expected a value", 8, 1}},
      {true, "{\"a\":05}", {"a number may not begin with 0 unless it is 0", 5, 2}},
      {true, "{\"a\":-x}", {"expected a digit in a number", 5, 2}},
      {true, "{\"a\":5.}", {"expected a digit after the point of a number", 5, 3}},
      {true, "{\"a\":1e}", {"expected a digit in the exponent of a number", 5, 3}},
      {true, "{\"a\":1e400}", {"a number out of the range of a double", 5, 5}},
      {true, "{\"a\":18446744073709551615}", {"an integer out of the 64-bit range", 5, 20}},
      {true, "{\"a\":True}", {"expected a value (the only names are true, false and null)", 5, 4}},
      {true, "{\"a\":\"x\ty\"}", {"a control character in a text must be written as an escape", 7, 1}},
      {true, "{\"a\":\"\\q\"}", {"expected one of \" \\ / b f n r t u after a backslash", 7, 1}},
      {true, "{\"a\":\"abc", {"expected the closing quote of a text", 9, 0}},
      {true, "{\"a\" 1}", {"expected ':' after a name", 5, 1}},
      {true, "[1]", {"expected '{'", 0, 1}},
      {true, "{\"a\":1} x", {"expected the end of the text after a '}' that closes everything opened before it", 8, 1}},
  };
  for (const auto& c : cases) {
    // The two readers word their reasons differently, "after a key" against "after a name" for
    // example, so each case is tied to one of them.
    Stop got = c.json ? stop_of(parse_strict_json, c.text) : stop_of(parse_plan_notation, c.text);
    EXPECT_EQ(got, c.stop) << (c.json ? "JSON " : "plan ") << c.text.substr(0, 60) << "\n  got: " << got.reason
                           << " at " << got.offset << "+" << got.length;
  }
}

// Every offset of a prepared text maps back to the character the user typed
// there: the same byte, or the full-width sign that the clean-up made it.
TEST(ParseFailures, OffsetsMapBackThroughThePreparationToTheCharacterTyped) {
  // The mix favours what the preparation acts on: the four signs it replaces, braces that move the
  // cut, and a three-byte character it must leave alone.
  const std::vector<std::string> pieces = {"a", "\"", "“", "”", "，", "：", "}", "{", "\n", "证", "#", " ", ","};
  // A fixed seed gives the same texts on each run, so a failure can be repeated.
  std::uint64_t seed = 7;
  auto next = [&] {
    // The product wraps modulo 2^64, which is well defined for unsigned numbers. The shift keeps
    // the upper 31 bits, because the low bits of such a generator repeat after short periods.
    seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
    return static_cast<std::size_t>(seed >> 33);
  };
  for (int round = 0; round < 300; ++round) {
    std::string text;
    // Between 0 and 29 pieces, so the empty text and texts without a '}' also occur.
    for (std::size_t n = next() % 30; n > 0; --n) text += pieces[next() % pieces.size()];
    for (bool wrap : {false, true}) {
      const std::string prepared = prepare_text(text, wrap);
      // Offsets from here on stand for no byte of the user's text: with wrap the first of them is
      // the added '}', and the last is the end. That end maps to the end of the file, even when
      // the cut dropped something: "a},\n" becomes "a}", and its offset 2 maps to 4.
      const std::size_t body_end = prepared.size() - (wrap ? 1 : 0);  // the wrap's '}' is not the user's
      std::size_t previous = 0;
      // The loop includes prepared.size() itself, because a parser that runs out of text reports
      // that offset.
      for (std::size_t o = 0; o <= prepared.size(); ++o) {
        const std::size_t back = offset_as_read(text, wrap, o);
        ASSERT_LE(back, text.size()) << text;
        // Equal offsets are allowed, as the added braces have no place of their own in the user's
        // text. Going backwards is not, or a later failure would be shown before an earlier one.
        ASSERT_GE(back, previous) << "offsets keep their order in '" << text << "'";
        previous = back;
        // The order and range checks above hold for the added braces too; the comparison of
        // characters makes sense just for bytes that came from the user.
        if (o >= body_end || (wrap && o == 0)) continue;
        const char c = prepared[o];
        // Each of the four replaced signs takes three bytes in UTF-8. Near the end substr returns
        // fewer, which then equals none of them.
        const std::string typed = text.substr(back, 3);
        const bool same = text[back] == c;
        const bool cleaned = (c == '"' && (typed == "“" || typed == "”")) || (c == ',' && typed == "，") ||
                              (c == ':' && typed == "：");
        ASSERT_TRUE(same || cleaned) << "offset " << o << " of '" << prepared << "' maps to " << back << " of '"
                                     << text << "'";
      }
      // Past the cut is the end of the file.
      EXPECT_EQ(offset_as_read(text, wrap, prepared.size()), text.size()) << text;
    }
  }
}

TEST(ParseFailures, TheReasonLineCountsCharactersAndShowsWhatWasFound) {
  // Columns count characters, not bytes: in "证券\tx" the x stands at byte 7 but in column 4, and
  // the tab counts as one. A mark inside a word is widened, so offset 2 with length 1 in "a tru1e
  // b" shows 'tru1e'. Long findings are cut to 32 characters, here the quote and 31 x, followed by
  // "...". A finding that holds a single quote is shown in double quotes.
  struct Case {
    std::string text;
    std::size_t offset, length;
    std::string line;
  };
  const std::string r = "f.txt line ";
  const Case cases[] = {
      {"ab\ncd", 4, 1, r + "2, column 2: why, found 'd'"},
      {"证券\tx", 7, 1, r + "1, column 4: why, found 'x'"},
      {"证券\tx", 6, 1, r + "1, column 3: why, found a tab"},
      {"x\n", 1, 1, r + "1, column 2: why, found end of line"},
      {"x\n", 2, 0, r + "2, column 1: why, found end of file"},
      {"a tru1e b", 2, 1, r + "1, column 3: why, found 'tru1e'"},
      {"a 1e999,", 2, 5, r + "1, column 3: why, found '1e999'"},
      {"it's", 2, 1, r + "1, column 3: why, found \"'\""},
      {"\xEF\xBB\xBF{", 0, 3, r + "1, column 1: why, found a byte-order mark (U+FEFF)"},
      {"a\u00A0b", 1, 2, r + "1, column 2: why, found '\u00A0' (U+00A0)"},
      {"a\x7F", 1, 1, r + "1, column 2: why, found U+007F"},
      {"a\xFF", 1, 1, r + "1, column 2: why, found the byte 0xFF"},
      {"'" + std::string(40, 'x') + "'", 0, 42, r + "1, column 1: why, found \"'" + std::string(31, 'x') + "...\""},
  };
  for (const auto& c : cases) EXPECT_EQ(failure_line_at("f.txt", c.text, c.offset, c.length, "why"), c.line) << c.text;
  // A failure without a position gives the file and the reason alone; npos must not be turned into
  // a line number.
  EXPECT_EQ(failure_line_at("f.txt", "x", ParseFailure::npos, 0, "why"), "f.txt: why");
}

// --- entry lines ------------------------------------------------------------------------

TEST(EntryLine, ExampleLinesByteForByte) {
  // A byte-for-byte match also proves that the run-time fields and the user's own note stay out of
  // the line, and that the field order comes from the list and not from the record.
  EXPECT_EQ(compose_entry_line_user("512880.SS", sample_user_record()), kSampleUserLine);
  EXPECT_EQ(compose_entry_line_system("512880.SS", default_system_record("512880.SS")), kDefaultSystemLine);
}

TEST(EntryLine, SystemCodeFieldIsWrittenAsHeld) {
  // The key of the line comes from the argument and the code field from the record. The composer
  // does not bring them into agreement, so a caller that copies a record to another code has to
  // set the field itself.
  Record r = default_system_record("512880.SS");
  std::string line = compose_entry_line_system("159915.SZ", r);
  // 32 bytes reach just past the comma after the code: 11 for the key, 2 for ':' and '{', 7 for
  // "code" and its colon, 11 for the value and 1 for the comma.
  EXPECT_EQ(line.substr(0, 32), "\"159915.SZ\":{\"code\":\"512880.SS\",");
}

TEST(EntryLine, NumberPiecesPerFieldDecimalsAndKinds) {
  // Integers keep their form; floats are rounded to the decimals of their field and keep a point,
  // so that they read back as floats. Prices have four decimals (1.23456 gives 1.2346),
  // minHoldPercent two, the grid rates three and planPositionAmount none. An exact half goes to
  // the even neighbour, 2.5 giving 2.0. downGridRate loses its sign, so -0.0084 becomes 0.008 and
  // -3 becomes 3. Booleans count as 1 and 0.
  struct Case {
    bool user;
    const char* field;
    Value value;
    const char* piece;
  } cases[] = {
      {true, "basePrice", Value(1.23456), "1.2346"},
      {true, "basePrice", Value(9999), "9999"},
      {true, "basePrice", Value(2.5), "2.5"},
      {true, "upPrice", Value(1000.0), "1000.0"},
      {true, "downPrice", Value(0.00004), "0.0"},
      {true, "minHoldPercent", Value(33.333), "33.33"},
      {true, "minHoldPercent", Value(100), "100"},
      {true, "planPositionAmount", Value(1500.6), "1501.0"},
      {true, "planPositionAmount", Value(2000), "2000"},
      {true, "planPositionAmount", Value(2000.0), "2000.0"},
      {true, "planPositionAmount", Value(2.5), "2.0"},
      {true, "planPositionAmount", Value(-5), "-5"},
      {true, "oneGridAmount", Value(1e3), "1000.0"},
      {true, "firstBuyGrids", Value(true), "1"},
      {true, "planTotalShares", Value(false), "0"},
      {true, "upGridRate", Value(0.0125), "0.013"},
      {true, "upGridRate", Value(0.01), "0.01"},
      {true, "downGridRate", Value(-0.008), "0.008"},
      {true, "downGridRate", Value(-0.0084), "0.008"},
      {true, "downGridRate", Value(-3), "3"},
      {true, "downGridRate", Value(0.02), "0.02"},
      {false, "min_price", Value(999999), "999999"},
      {false, "min_price", Value(999999.0), "999999.0"},
      {false, "max_price", Value(12.34567), "12.3457"},
      {false, "goldenValue", Value(0.382), "0.382"},
      {false, "gridGrowthPercent", Value(0.123456), "0.1235"},
      {false, "fallbackRate", Value(0.1 + 0.2), "0.3"},
      {false, "contiuneBuyCnt", Value(3), "3"},
      {false, "contiuneSellCnt", Value(2.6), "3.0"},
      {false, "max_price", Value(1e20), "1e+20"},
  };
  for (const auto& c : cases) {
    Record r = c.user ? sample_user_record() : default_system_record("512880.SS");
    r.set(c.field, c.value);
    std::string line = c.user ? compose_entry_line_user("512880.SS", r) : compose_entry_line_system("512880.SS", r);
    std::string expected = std::string("\"") + c.field + "\":" + c.piece;
    auto at = line.find(expected);
    // The character behind the piece must end the value. Without that check an expected 1 would
    // also be found at the start of 1.2346.
    EXPECT_TRUE(at != std::string::npos && (line[at + expected.size()] == ',' || line[at + expected.size()] == '}'))
        << c.field << " = " << repr_text(c.value) << ": expected " << expected << " in " << line;
  }
}

TEST(EntryLine, TextPiecesOfOtherKinds) {
  // A value of another kind in a text field is turned into text and quoted, not refused. Floats
  // use their full repr without the rounding of number fields, so 0.1 + 0.2 gives
  // 0.30000000000000004. An empty Value becomes "None", and texts within a list get single quotes.
  struct Case {
    Value value;
    const char* piece;
  } cases[] = {
      {Value("证券ETF"), "\"证券ETF\""},
      {Value(12.5), "\"12.5\""},
      {Value(0.1 + 0.2), "\"0.30000000000000004\""},
      {Value(1e-05), "\"1e-05\""},
      {Value(7), "\"7\""},
      {Value(true), "\"True\""},
      {Value(false), "\"False\""},
      {Value(), "\"None\""},
      {Value(List{Value(1), Value("a")}), "\"[1, 'a']\""},
      {Value(""), "\"\""},
  };
  for (const auto& c : cases) {
    Record r = sample_user_record();
    r.set("name", c.value);
    std::string line = compose_entry_line_user("512880.SS", r);
    // Including the start of the next field in the search proves that the piece is the whole value
    // and that nothing slipped in behind it.
    std::string expected = std::string("{\"name\":") + c.piece + ",\"planTotalShares\"";
    EXPECT_NE(line.find(expected), std::string::npos) << repr_text(c.value) << ": " << line;
  }
}

TEST(EntryLine, CompositionFailures) {
  // A number field does not convert: the text "1.5" fails although it looks like a number.
  // Infinity and NaN are refused because neither reader accepts a spelling for them, so a line
  // holding one could not be loaded again. Optional for the user does not mean optional here, as
  // the case of sellOnlyOneAtLoss shows.
  struct Case {
    const char* name;
    bool user;
    const char* field;
    Value value;
    bool erase;
  } cases[] = {
      {"missing name", true, "name", Value(), true},
      {"missing optional field", true, "sellOnlyOneAtLoss", Value(), true},
      {"missing last field", false, "bottomUpEnd", Value(), true},
      {"text in a number field", true, "basePrice", Value("1.5"), false},
      {"empty value in a number field", true, "planPositionAmount", Value(), false},
      {"list in a number field", false, "max_price", Value(List{Value(1)}), false},
      {"map in a number field", false, "min_price", Value(Record()), false},
      {"infinity in a number field", true, "upPrice", Value(std::numeric_limits<double>::infinity()), false},
      {"NaN in a number field", false, "fallbackRate", Value(std::nan("")), false},
  };
  for (const auto& c : cases) {
    Record r = c.user ? sample_user_record() : default_system_record("512880.SS");
    // Erasing and setting an empty Value are different cases: a missing name fails, whereas a name
    // holding an empty Value is written as "None".
    if (c.erase) {
      r.erase(c.field);
    } else {
      r.set(c.field, c.value);
    }
    if (c.user) {
      EXPECT_THROW(compose_entry_line_user("512880.SS", r), Error) << c.name;
    } else {
      EXPECT_THROW(compose_entry_line_system("512880.SS", r), Error) << c.name;
    }
  }
}

// Every field written reads back through both readers with its value and kind.
TEST(EntryLine, KindsAndValuesSurviveBothReaders) {
  // The values chosen already fit the decimals of their fields and downGridRate is positive.
  // Otherwise rounding or the dropped sign would make the value read differ from the one held.
  // 2000.0 and 1000.0 check that whole floats do not come back as integers.
  Record user = sample_user_record();
  user.set("planPositionAmount", 2000.0);
  user.set("upPrice", 1.05);
  user.set("planTotalShares", -5);
  Record sys = default_system_record("512880.SS");
  sys.set("max_price", 1000.0);
  for (bool is_user : {true, false}) {
    const Record& rec = is_user ? user : sys;
    std::string line =
        is_user ? compose_entry_line_user("512880.SS", rec) : compose_entry_line_system("512880.SS", rec);
    for (bool json : {false, true}) {
      std::string prepared = prepare_text(line, true);
      Record all = json ? parse_strict_json(prepared) : parse_plan_notation(prepared);
      const Record& back = all.at("512880.SS").map();
      EXPECT_EQ(back.keys(), is_user ? kUserPlanFields : kSystemParamFields);
      // The loop runs over what was read, not over rec, because the user record also holds note,
      // curPer and ma5, which are not written.
      for (const auto& [field, value] : back) {
        EXPECT_TRUE(value.identical(rec.at(field)))
            << field << " json=" << json << ": wrote " << repr_text(rec.at(field)) << ", read " << repr_text(value);
      }
    }
  }
}

// A name holding quotes, backslashes, control characters or curly quotes is
// written with escapes: it reads back as it was through both readers and can
// never add or change a field.
TEST(EntryLine, EscapedTextsCannotInjectFields) {
  // Several of these names would add a field or a second entry if their quotes went out unescaped;
  // the one with 600000.SS tries both a line break and a new key. "back\\" would swallow the
  // closing quote. The curly quotes need escapes for another reason: prepare_text turns raw ones
  // into '"' before a parser sees them, which would end the name early.
  const std::vector<std::string> names = {
      "a\"b",
      "a\\b",
      "back\\",
      "line\nbreak",
      "cr\rtab\t",
      std::string("nul\0x", 5),
      "\x01\x1F\x7F",
      "x\",\"planTotalShares\":999,\"y\":\"",
      "x\"},\n\"600000.SS\":{\"name\":\"evil",
      "x\\\",\"basePrice\":1,\"z\":\"",
      "'single' and \\u0041",
      "# not a comment } {",
      "\u201Ccurly\u201D",
      "\u8BC1\u5238\uFF08ETF\uFF09",
  };
  for (const auto& name : names) {
    Record rec = sample_user_record();
    rec.set("name", name);
    std::string line = compose_entry_line_user("512880.SS", rec);
    // The first line feed found must be the last byte. A raw one inside the name would split the
    // entry over two lines of the file.
    EXPECT_EQ(line.find('\n'), line.size() - 1) << "one line only for " << name;
    for (bool json : {false, true}) {
      std::string prepared = prepare_text(line, true);
      Record all;
      ASSERT_NO_THROW(all = json ? parse_strict_json(prepared) : parse_plan_notation(prepared))
          << "json=" << json << " " << line;
      // Checked before the lookup: a smuggled entry would appear as a second key.
      ASSERT_EQ(all.keys(), std::vector<std::string>{"512880.SS"}) << line;
      const Record& back = all.at("512880.SS").map();
      EXPECT_EQ(back.keys(), kUserPlanFields) << line;
      EXPECT_EQ(back.at("name").text(), name) << "json=" << json << " " << line;
      // One name carries "planTotalShares":999. As a repeated key takes the later value, the key
      // list alone might not reveal a change, so the value is checked too.
      EXPECT_TRUE(back.at("planTotalShares").identical(Value(0)));
    }
  }
}

TEST(EntryLine, PlainTextsAreWrittenUnchanged) {
  // Escaping is kept to what needs it, so Chinese names stay legible in the file. The signs ， and
  // ： are written raw as well, and the clean-up gives them back as ',' and ':' when the line is
  // read.
  EXPECT_EQ(quoted_text("证券ETF 'x' /#{}[]，："), "\"证券ETF 'x' /#{}[]，：\"");
  EXPECT_EQ(quoted_text("a\"b\\c\nd\re\tf\x01"), "\"a\\\"b\\\\c\\nd\\re\\tf\\u0001\"");
  EXPECT_EQ(quoted_text("\u201Cx\u201D"), "\"\\u201cx\\u201d\"");
}

}  // namespace
}  // namespace velmora
