// The plan loader: end states of g and the record files for every way a load
// ends, its messages with the plan names they carry, defaults and clamps,
// duplicates, number fields, unreadable files, the backup of a bad system
// parameter file and text left behind the last closing brace.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/error.hpp"
#include "core/number.hpp"
#include "lifecycle/callbacks.hpp"
#include "params/loader.hpp"
#include "params/sample_plan.hpp"
#include "params/save.hpp"
#include "state/state.hpp"
#include "support/scripted_host.hpp"

namespace velmora {
namespace {

namespace fs = std::filesystem;

using Fields = std::vector<std::pair<std::string, std::string>>;

// A plan entry line with raw field texts; `changes` replace or add fields
// (an empty text drops the field).
const Fields kPlanFields = {
    {"name", "\"NewETF\""},   {"planTotalShares", "0"},  {"minHoldPercent", "0"},
    {"isAutoParam", "\"否\""}, {"basePrice", "1.0"},     {"upPrice", "1.2"},
    {"downPrice", "0.8"},      {"upGridRate", "0.01"},   {"downGridRate", "0.008"},
    {"oneGridAmount", "1000"}, {"firstBuyFlag", "\"手工填写\""}, {"firstBuyGrids", "2"},
    {"planPositionAmount", "2000"}, {"sellOnlyOneAtLoss", "\"否\""},
};

// A stored system record in the field order the tests compare against. The empty code drops out of
// the text unless it is replaced, and sys() replaces both it and max_price, so the 2.5 here does
// not reach a file through sys().
const Fields kSystemFields = {
    {"code", ""},  // filled in with the code
    {"gridGrowthPercent", "0"},   {"goldenValue", "0.382"},    {"contiuneBuyCnt", "0"},
    {"contiuneSellCnt", "0"},     {"fallbackRate", "0.002"},   {"reboundRate", "0.002"},
    {"max_price", "2.5"},         {"min_price", "999999"},     {"lastTradeType", "\"买入\""},
    {"inflectPointRestart", "\"半坡重启\""}, {"last_exrights_date", "\"20000101\""},
    {"lowLevelHorStart", "\"MA5\""}, {"lowLevelHorEnd", "\"MA10\""}, {"bottomUpFlag", "\"否\""},
    {"bottomUpStart", "\"MA1\""},  {"bottomUpEnd", "\"MA5\""},
};

// Writes one entry as key:{"field":text,...}, followed by a comma and a line feed. The key goes in
// raw, so the caller brings its quotes or leaves them out, as in plan("512880", ...). The fields
// come by value, which keeps the shared constants unchanged from test to test.
std::string entry(const std::string& key, Fields fields, const Fields& changes) {
  // The changes apply in order, so the later of two changes to one name wins. plan() and sys()
  // rely on this when they put their own fields before the caller's.
  for (const auto& [name, text] : changes) {
    bool found = false;
    // A replaced field keeps its place in the record. Tests of the field order need that, since a
    // field that is given but empty and a field that is absent end up in different places after a
    // load.
    for (auto& f : fields) {
      if (f.first == name) {
        f.second = text;
        found = true;
      }
    }
    // A name the base record lacks goes to the end: {"curPer", "12"} follows sellOnlyOneAtLoss in
    // a plan.
    if (!found) fields.emplace_back(name, text);
  }
  std::string out = key + ":{";
  bool first = true;
  for (const auto& [name, text] : fields) {
    // The skip stands before the comma is written, so dropping the first field leaves no comma
    // behind the opening brace. With name dropped a plan begins {"planTotalShares":0.
    if (text.empty()) continue;
    if (!first) out += ",";
    first = false;
    out += "\"" + name + "\":" + text;
  }
  return out + "},\n";
}

// A plan entry with the given name. The name is put before the caller's changes, so a change can
// still override it: {{"name", ""}} gives an entry without any name, whatever the second argument
// says.
std::string plan(const std::string& key, const std::string& name, const Fields& changes = {}) {
  Fields c = {{"name", "\"" + name + "\""}};
  c.insert(c.end(), changes.begin(), changes.end());
  return entry(key, kPlanFields, c);
}

// A stored system entry whose code serves both as the quoted key and as the code field. max_price
// is raw text, and the tests use its value to tell which load a record came from: 1.5 for the
// previous one, 2.5 for today's, 0 for a default record.
std::string sys(const std::string& code, const std::string& max_price, const Fields& changes = {}) {
  Fields c = {{"code", "\"" + code + "\""}, {"max_price", max_price}};
  c.insert(c.end(), changes.begin(), changes.end());
  return entry("\"" + code + "\"", kSystemFields, c);
}

// The texts below are built at program start, in the order they are written in this file. The
// field tables and these two codes must therefore stay above the constants made from them.
const std::string kA = "512880.SS";
const std::string kB = "512660.SS";

// The previous load: plans "OldA" and "OldB", working state with max_price 1.5.
const std::string kOldUser = plan("\"512880.SS\"", "OldA") + plan("\"512660.SS\"", "OldB");
const std::string kOldSys = sys(kA, "1.5") + sys(kB, "1.5");
// Today's files: plans "NewA" and "NewB", working state with max_price 2.5.
const std::string kNewUser = plan("\"512880.SS\"", "NewA") + plan("\"512660.SS\"", "NewB");
// The last test also uses this text as a mark: a case whose system text equals it is taken to be
// about the user plan file.
const std::string kNewSys = sys(kA, "2.5") + sys(kB, "2.5");

struct Files {
  std::string user, sys;
};

// A live or backtest host with the strategy started.
struct Started {
  // Starts the strategy and then empties the host log, so that a test compares just the lines of
  // the loads it runs itself.
  explicit Started(bool live = true) : host(live) {
    host.bind();
    initialize(host.context);
    host.clear_log();
  }
  // The backtest works on files of its own with the prefix test_, so a test that runs in both
  // modes must ask for the names here instead of spelling them out.
  std::string user_name() const { return host.live ? "velmora_config.txt" : "test_velmora_config.txt"; }
  std::string sys_name() const { return host.live ? "velmora_param.tmp" : "test_velmora_param.tmp"; }
  // Puts the two record files in place for the next load; nothing given means that the file is
  // absent. Both old files go first, so a call never leaves a file of the step before standing,
  // and remove_all also clears away a directory or a FIFO that a test put there. The error code
  // form keeps a failed removal from throwing.
  void write(const std::optional<std::string>& user, const std::optional<std::string>& system) {
    std::error_code ec;
    fs::remove_all(host.research() + user_name(), ec);
    fs::remove_all(host.research() + sys_name(), ec);
    if (user) host.write_file(user_name(), *user);
    if (system) host.write_file(sys_name(), *system);
  }
  // Gives nothing for an absent file, so the result can be compared directly with the optional
  // text a case started from: a file that the load removed by mistake shows up as a difference.
  std::optional<std::string> read(const std::string& name) const {
    if (!fs::is_regular_file(host.research() + name)) return std::nullopt;
    return host.read_file(name);
  }
  // Loads yesterday's files, then leaves the files as they were for the test.
  void previous_load() {
    // Gives g the maps that a failing load has to keep. The old files remain on disk afterwards,
    // and a test that does not call write() loads them again. A failed ASSERT here returns from
    // this function alone, and the calling test runs on.
    write(kOldUser, kOldSys);
    read_param_file();
    ASSERT_TRUE(g().param_is_ok);
    ASSERT_EQ(g().security, (std::vector<std::string>{kA, kB}));
    // A run-time field of the day that the next load must not carry over.
    g().paramObj.at(kA).set("ma5", Value(1.1));
    // Removes the count line of this first load, which would otherwise head the log of the load
    // under test.
    host.clear_log();
  }
  testing::ScriptedHost host;
};

// The inode of a file: a file replaced whole (written anew and renamed over
// the old one) gets a new one, an untouched file keeps its own.
ino_t inode_of(const std::string& path) {
  struct stat st {};
  // An absent file counts as inode 0, so a file that the load creates compares as replaced. Two
  // inodes tell more than the contents do: a file saved again with the same bytes would pass a
  // comparison of texts.
  return ::stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

// Puts the research directory into the expected log lines. The case tables hold {R} because the
// directory is known only once a host exists.
std::vector<std::string> replaced(std::vector<std::string> lines, const std::string& research) {
  for (auto& l : lines) {
    // Each round searches from the start again and ends when no {R} is left, so the directory's
    // own path must not contain {R}.
    for (std::size_t p; (p = l.find("{R}")) != std::string::npos;) l.replace(p, 3, research);
  }
  return lines;
}

// The host log's texts, each error entry's after "ERROR ".
std::vector<std::string> levelled(const testing::ScriptedHost& host) {
  std::vector<std::string> out;
  for (const auto& e : host.log_entries) out.push_back(e.level == "error" ? "ERROR " + e.text : e.text);
  return out;
}

// Sets out log lines one below the other for failure messages. The brackets make leading and
// trailing blanks visible, and some expected lines do begin with a blank.
std::string join(const std::vector<std::string>& v) {
  std::string out;
  for (const auto& s : v) out += "  [" + s + "]\n";
  return out;
}

// What the load leaves in g().paramObj: the records of the previous load, known by the names OldA
// and OldB and by the field ma5, or today's records, which have NewA and NewB and no ma5.
enum class Plans { Kept, New };
// What the load leaves in g().otherParamObj. It is apart from Plans because the two can differ: a
// faulty stored system entry leaves new plans beside the kept working state.
enum class Other { Kept, New, Defaults };
// Untouched asks for the same bytes and the same inode. Rewritten asks for a new inode and the
// saved form. SampleAdded is for the case without a file, after which the file holds the sample
// text and nothing else.
enum class UserFile { Untouched, Rewritten, SampleAdded };
enum class SysFile { Untouched, Rewritten };

// The name of a plan as the messages show it, without quotes, or "-" when the code has no record.
// A missing plan thus fails a comparison with a readable value instead of stopping the test.
std::string plan_name(const std::string& code) {
  const Record* r = g().paramObj.find(code);
  return r ? display_text(r->at("name")) : "-";
}

struct EndCase {
  const char* what;
  std::optional<std::string> user;  // nothing: no file
  std::optional<std::string> sys;
  bool ok;
  Plans plans;
  Other other;
  UserFile user_file;
  SysFile sys_file;
  std::vector<std::string> log;  // "{R}" stands for the research directory; "ERROR " starts an error entry
};

// The line of a load that came to its end: the number of plans and their codes in plan order. A
// load can log it and still be invalid, as the cases with a bad upper price show, while a load
// that breaks off does not reach it.
const std::string kCountAB = "当前股票、基金数量：2['512880.SS', '512660.SS']";
const std::string kSaved = "参数保存成功";
// Logged when the system file is absent, unreadable or does not parse into records. The working
// state is then made of default records and both files are saved, so kSaved comes next in the log.
const std::string kSysReset = "系统参数文件读取不到或错误，给初始值";

TEST(ReadParamFile, EveryEndOfTheLoadLeavesGAndTheFilesAsDocumented) {
  const std::string not_utf8 = kNewUser + "\xff\xfe\n";
  const EndCase cases[] = {
      {"no user plan file", std::nullopt, kNewSys, false, Plans::Kept, Other::Kept, UserFile::SampleAdded,
       SysFile::Untouched, {"ERROR 样例配置文件已生成，请修改{R}velmora_config.txt后，重启策略！"}},
      {"user plan file that is not UTF-8", not_utf8, kNewSys, false, Plans::Kept, Other::Kept,
       UserFile::Untouched, SysFile::Untouched,
       {"ERROR  错误：用户参数文件无法读取，请检查文件 {R}velmora_config.txt：the file is not valid UTF-8"}},
      {"text shorter than 10 characters", "# 9 chars", kNewSys, false, Plans::Kept, Other::Kept,
       UserFile::Untouched, SysFile::Untouched, {"ERROR 计划全部完成或者参数错误，请检查：velmora_config.txt"}},
      {"key that is no code", plan("\"512880.SS\"", "NewA") + plan("\"900901\"", "NewX"), kNewSys, false,
       Plans::Kept, Other::Kept, UserFile::Untouched, SysFile::Untouched, {"ERROR 发现代码错误，请检查：900901"}},
      {"required field missing", plan("\"512880.SS\"", "NewA") + plan("\"512660.SS\"", "NewB", {{"upPrice", ""}}),
       kNewSys, false, Plans::Kept, Other::Kept, UserFile::Untouched, SysFile::Untouched,
       {"ERROR OldB512660.SS参数错误：upPrice不存在，请检查velmora_config.txt文件"}},
      {"number field holding a text", plan("\"512880.SS\"", "NewA", {{"basePrice", "\"1.0\""}}) + plan("\"512660.SS\"", "NewB"),
       kNewSys, false, Plans::Kept, Other::Kept, UserFile::Untouched, SysFile::Untouched,
       {"ERROR OldA512880.SS参数错误：basePrice不是数字，请检查velmora_config.txt文件"}},
      {"text that breaks the notation", kNewUser + "\"512000.SS\":{\"name\":true},\n", kNewSys, false, Plans::Kept,
       Other::Kept, UserFile::Untouched, SysFile::Untouched,
       {"ERROR  错误：用户参数错误，请检查文件 {R}velmora_config.txt\n"
        "velmora_config.txt line 3, column 21: expected a value (the only names are True, False and None), found "
        "'true'"}},
      {"entry that is not a record", kNewUser + "\"512000.SS\":[1, 2],\n", kNewSys, false, Plans::Kept,
       Other::Kept, UserFile::Untouched, SysFile::Untouched,
       {"ERROR  错误：用户参数错误，请检查文件 {R}velmora_config.txt\n"
        "velmora_config.txt line 3, column 1: expected only commas and comments after the last '}' (an entry lacks "
        "its closing '}'), found '\"'"}},
      {"entry that is a number", kNewUser + "\"512000.SS\":7,\"512001.SS\":{},\n", kNewSys, false, Plans::Kept,
       Other::Kept, UserFile::Untouched, SysFile::Untouched, {"ERROR  错误：用户参数错误，请检查文件 {R}velmora_config.txt"}},
      {"last entry without its closing brace", kNewUser + "\"512000.SS\":{\"name\":\"X\"", kNewSys, false,
       Plans::Kept, Other::Kept, UserFile::Untouched, SysFile::Untouched,
       {"ERROR  错误：用户参数错误，请检查文件 {R}velmora_config.txt\n"
        "velmora_config.txt line 3, column 1: expected only commas and comments after the last '}' (an entry lacks "
        "its closing '}'), found '\"'"}},
      {"stored system entry lacking a required field", kNewUser,
       sys(kA, "2.5") + sys(kB, "2.5", {{"fallbackRate", ""}}), false, Plans::New, Other::Kept,
       UserFile::Untouched, SysFile::Untouched, {"ERROR NewB512660.SS系统参数错误：请联系客服，检查velmora_param.tmp文件"}},
      {"stored system number field holding a text", kNewUser,
       sys(kA, "2.5", {{"gridGrowthPercent", "\"0.1\""}}) + sys(kB, "2.5"), false, Plans::New, Other::Kept,
       UserFile::Untouched, SysFile::Untouched, {"ERROR NewA512880.SS系统参数错误：请联系客服，检查velmora_param.tmp文件"}},
      {"system parameter file that is not JSON", kNewUser, "{" + kNewSys + "}", true, Plans::New,
       Other::Defaults, UserFile::Rewritten, SysFile::Rewritten,
       {"系统参数文件已备份到：{R}velmora_param.tmp.bad-20240305-093102",
        "velmora_param.tmp line 1, column 1: expected a name in double quotes, found '{'", kSysReset, kSaved,
        kCountAB}},
      {"no system parameter file", kNewUser, std::nullopt, true, Plans::New, Other::Defaults,
       UserFile::Rewritten, SysFile::Rewritten, {kSysReset, kSaved, kCountAB}},
      {"system entry that is not a record", kNewUser, "\"512660.SS\":7,\n" + sys(kA, "2.5"), true, Plans::New,
       Other::Defaults, UserFile::Rewritten, SysFile::Rewritten,
       {"系统参数文件已备份到：{R}velmora_param.tmp.bad-20240305-093102", kSysReset, kSaved, kCountAB}},
      {"system parameter file cut before its first closing brace", kNewUser, kNewSys.substr(0, 60), true,
       Plans::New, Other::Defaults, UserFile::Rewritten, SysFile::Rewritten,
       {"系统参数文件已备份到：{R}velmora_param.tmp.bad-20240305-093102",
        "velmora_param.tmp line 1, column 1: expected entries that end in '}', and the text has no '}', found '\"'",
        kSysReset, kSaved, kCountAB}},
      {"blank system parameter file: no entries", kNewUser, " \n\t\r\n", true, Plans::New, Other::Defaults,
       UserFile::Untouched, SysFile::Untouched, {kCountAB}},
      {"normal end", kNewUser, kNewSys, true, Plans::New, Other::New, UserFile::Untouched, SysFile::Untouched,
       {kCountAB}},
      {"normal end completing bottomUpFlag", kNewUser, sys(kA, "2.5", {{"bottomUpFlag", ""}}) + sys(kB, "2.5"),
       true, Plans::New, Other::New, UserFile::Rewritten, SysFile::Rewritten, {kSaved, kCountAB}},
      {"upper bound not above the floor", plan("\"512880.SS\"", "NewA", {{"upPrice", "0.8"}}) + plan("\"512660.SS\"", "NewB"),
       kNewSys, false, Plans::New, Other::New, UserFile::Untouched, SysFile::Untouched,
       {"ERROR OldA512880.SS参数错误：上限价格不能小于下限价格，请检查velmora_config.txt文件", kCountAB}},
      {"upper bound not above the floor and a bad system file", plan("\"512880.SS\"", "NewA", {{"upPrice", "0.5"}}) + plan("\"512660.SS\"", "NewB"),
       "not json }", false, Plans::New, Other::Defaults, UserFile::Rewritten, SysFile::Rewritten,
       {"ERROR OldA512880.SS参数错误：上限价格不能小于下限价格，请检查velmora_config.txt文件",
        "系统参数文件已备份到：{R}velmora_param.tmp.bad-20240305-093102",
        "velmora_param.tmp line 1, column 1: expected a name in double quotes, found 'not'", kSysReset, kSaved,
        kCountAB}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Started s;
    s.previous_load();
    s.write(c.user, c.sys);
    const ino_t user_inode = inode_of(s.host.research() + "velmora_config.txt");
    const ino_t sys_inode = inode_of(s.host.research() + "velmora_param.tmp");
    read_param_file();

    EXPECT_EQ(g().param_is_ok, c.ok) << c.what;
    if (c.plans == Plans::Kept) {
      EXPECT_EQ(plan_name(kA), "OldA") << c.what;
      EXPECT_EQ(plan_name(kB), "OldB") << c.what;
      EXPECT_NE(g().paramObj.at(kA).find("ma5"), nullptr) << c.what << ": the kept map is the day's map";
    } else {
      EXPECT_EQ(plan_name(kA), "NewA") << c.what;
      EXPECT_EQ(plan_name(kB), "NewB") << c.what;
      EXPECT_EQ(g().paramObj.at(kA).find("ma5"), nullptr) << c.what << ": run-time fields do not survive";
    }
    EXPECT_EQ(g().security, (std::vector<std::string>{kA, kB})) << c.what;
    std::string expected_max = c.other == Other::Kept ? "1.5" : c.other == Other::New ? "2.5" : "0";
    for (const auto& code : {kA, kB}) {
      ASSERT_NE(g().otherParamObj.find(code), nullptr) << c.what << " " << code;
      EXPECT_EQ(number_text(g().otherParamObj.at(code).at("max_price")), expected_max) << c.what << " " << code;
    }
    if (c.other == Other::Defaults) {
      EXPECT_EQ(g().otherParamObj.size(), 2u) << c.what << ": only the default records";
    }

    std::optional<std::string> user_now = s.read("velmora_config.txt");
    std::optional<std::string> sys_now = s.read("velmora_param.tmp");
    switch (c.user_file) {
      case UserFile::Untouched:
        EXPECT_EQ(user_now, c.user) << c.what;
        EXPECT_EQ(inode_of(s.host.research() + "velmora_config.txt"), user_inode) << c.what;
        break;
      case UserFile::SampleAdded: EXPECT_EQ(user_now, std::string(kSamplePlanText)) << c.what; break;
      case UserFile::Rewritten:
        ASSERT_TRUE(user_now) << c.what;
        EXPECT_NE(inode_of(s.host.research() + "velmora_config.txt"), user_inode) << c.what;
        EXPECT_TRUE(user_now->starts_with("\"512880.SS\":{\"name\":\"NewA\",\"planTotalShares\":0,")) << *user_now;
        break;
    }
    switch (c.sys_file) {
      case SysFile::Untouched:
        EXPECT_EQ(sys_now, c.sys) << c.what;
        EXPECT_EQ(inode_of(s.host.research() + "velmora_param.tmp"), sys_inode) << c.what;
        break;
      case SysFile::Rewritten:
        ASSERT_TRUE(sys_now) << c.what;
        EXPECT_NE(sys_now, c.sys) << c.what;
        EXPECT_NE(inode_of(s.host.research() + "velmora_param.tmp"), sys_inode) << c.what;
        EXPECT_TRUE(sys_now->starts_with("\"512880.SS\":{\"code\":\"512880.SS\",")) << *sys_now;
        break;
    }
    // The messages that refuse the plans are error entries; the others are
    // reports.
    EXPECT_EQ(levelled(s.host), replaced(c.log, s.host.research()))
        << c.what << "\nexpected:\n" << join(replaced(c.log, s.host.research())) << "actual:\n"
        << join(levelled(s.host));
  }
}

// Two loads in a row, as on the first two days of use. The first finds no file, writes the sample
// and ends invalid with empty maps; the second reads that sample. Both modes run, since each has
// file names of its own.
TEST(ReadParamFile, FirstStartWithoutFilesWritesTheSamplePlanWhichTheNextLoadAccepts) {
  for (bool live : {true, false}) {
    Started s(live);
    read_param_file();
    EXPECT_FALSE(g().param_is_ok);
    EXPECT_TRUE(g().paramObj.empty());
    EXPECT_TRUE(g().security.empty());
    EXPECT_EQ(s.host.read_file(s.user_name()), std::string(kSamplePlanText));
    // The sample must not appear under the file name of the other mode.
    EXPECT_FALSE(s.host.file_exists(live ? "test_velmora_config.txt" : "velmora_config.txt"));
    EXPECT_EQ(s.host.log_texts(),
              (std::vector<std::string>{"样例配置文件已生成，请修改" + s.host.research() + s.user_name() + "后，重启策略！"}));

    // The next morning: both sample plans load; without a system file every
    // plan gets the default record, both files are written in the saved form.
    s.host.clear_log();
    // No restart in between: the flag that the first load left false must turn true through this
    // load alone.
    read_param_file();
    EXPECT_TRUE(g().param_is_ok);
    EXPECT_EQ(g().security, (std::vector<std::string>{kA, kB}));
    EXPECT_EQ(s.host.log_texts(), (std::vector<std::string>{kSysReset, kSaved, kCountAB}));
    // A system file that was absent is reset without a copy; copies are made of files that exist
    // and cannot be used.
    EXPECT_FALSE(fs::exists(s.host.research() + s.sys_name() + ".bad-20240305-093102"));
    // The complete saved form: one entry to a line with a comma after each, names in double
    // quotes, Chinese text as it is, and whole numbers without a decimal point. The comments and
    // the layout of the sample are not part of it.
    EXPECT_EQ(s.host.read_file(s.user_name()),
              "\"512880.SS\":{\"name\":\"证券ETF\",\"planTotalShares\":0,\"minHoldPercent\":0,\"isAutoParam\":\"否\","
              "\"basePrice\":9999,\"upPrice\":1,\"downPrice\":0.84,\"upGridRate\":0.01,\"downGridRate\":0.008,"
              "\"oneGridAmount\":1000,\"firstBuyFlag\":\"手工填写\",\"firstBuyGrids\":2,\"planPositionAmount\":2000,"
              "\"sellOnlyOneAtLoss\":\"否\"},\n"
              "\"512660.SS\":{\"name\":\"军工ETF\",\"planTotalShares\":0,\"minHoldPercent\":0,\"isAutoParam\":\"否\","
              "\"basePrice\":9999,\"upPrice\":1.3,\"downPrice\":1.041,\"upGridRate\":0.01,\"downGridRate\":0.008,"
              "\"oneGridAmount\":1000,\"firstBuyFlag\":\"手工填写\",\"firstBuyGrids\":3,\"planPositionAmount\":3000,"
              "\"sellOnlyOneAtLoss\":\"否\"},\n");
    // Shows the default record with its values and field order. The prefix ends after the first
    // entry, so the record of the second plan is not compared here.
    EXPECT_TRUE(s.host.read_file(s.sys_name())
                    .starts_with("\"512880.SS\":{\"code\":\"512880.SS\",\"gridGrowthPercent\":0,\"goldenValue\":0.382,"
                                 "\"contiuneBuyCnt\":0,\"contiuneSellCnt\":0,\"fallbackRate\":0.002,\"reboundRate\":0.002,"
                                 "\"max_price\":0,\"min_price\":999999,\"lastTradeType\":\"买入\",\"inflectPointRestart\":"
                                 "\"半坡重启\",\"last_exrights_date\":\"20000101\",\"lowLevelHorStart\":\"MA5\","
                                 "\"lowLevelHorEnd\":\"MA10\",\"bottomUpFlag\":\"否\",\"bottomUpStart\":\"MA1\",\"bottomUpEnd\":\"MA5\"},\n"));
  }
}

// Pins down the order in which fields are tested. Each field is missing once by absence and once
// as None, and both must give the same message. The name in it comes from the previous load, so it
// is there even when the missing field is the name itself.
TEST(ReadParamFile, EachRequiredFieldIsReportedInTestOrderUnderThePreviousPlansName) {
  // This is the order of the tests and not the order of the fields in a plan: upPrice comes before
  // basePrice here, after it in the file. minHoldPercent and sellOnlyOneAtLoss are left out
  // because a plan may lack them.
  const std::vector<std::string> order = {"name",          "upPrice",       "downPrice",    "upGridRate",
                                          "downGridRate",  "oneGridAmount", "basePrice",    "firstBuyGrids",
                                          "firstBuyFlag",  "planPositionAmount", "isAutoParam", "planTotalShares"};
  // With i = 1, upPrice and the ten fields after it are missing while name is present, and the
  // message must name upPrice. A loader that tested some later field first would report that one,
  // so the twelve rounds together fix the whole order.
  for (std::size_t i = 0; i < order.size(); ++i) {
    for (const char* how : {"absent", "None"}) {
      // This field and every later one missing: only this one is reported.
      Fields changes;
      for (std::size_t j = i; j < order.size(); ++j) {
        // The conditional covers the whole comparison: only field i is written as None, and the
        // later ones are dropped. With i = 2 and "None" the entry has downPrice as None and
        // nothing of upGridRate or what follows it.
        changes.emplace_back(order[j], std::string(how) == "None" && j == i ? "None" : "");
      }
      Started s;
      s.previous_load();
      // The key lacks its exchange suffix, yet the message must show the full code 512660.SS. The
      // first plan is faultless, which proves that one bad plan keeps the other from being taken
      // over as well.
      s.write(plan("\"512880.SS\"", "NewA") + entry("\"512660\"", kPlanFields, changes), kNewSys);
      read_param_file();
      EXPECT_FALSE(g().param_is_ok) << order[i];
      EXPECT_EQ(s.host.log_texts(),
                (std::vector<std::string>{"OldB512660.SS参数错误：" + order[i] + "不存在，请检查velmora_config.txt文件"}))
          << order[i] << " " << how;
      EXPECT_EQ(plan_name(kB), "OldB");
      // The strategy log file has the same line after the time stamp.
      std::string logfile = s.host.read_file("velmora_log.log");
      // Looks at the end of the log file, because lines from before this load may stand above it.
      EXPECT_TRUE(logfile.ends_with("2024-03-05 09:31:02 OldB512660.SS参数错误：" + order[i] +
                                    "不存在，请检查velmora_config.txt文件\n"))
          << logfile;
    }
  }
}

TEST(ReadParamFile, MessagesOfAFirstLoadCarryNoNameAndTheSystemMessageTheNewName) {
  Started s(false);
  s.write(plan("\"512880\"", "NewA", {{"name", ""}}), kNewSys);
  read_param_file();
  EXPECT_EQ(s.host.log_texts(),
            (std::vector<std::string>{"512880.SS参数错误：name不存在，请检查velmora_config.txt文件"}));
  EXPECT_TRUE(s.host.read_file("test_velmora_log.log").ends_with(" 512880.SS参数错误：name不存在，请检查velmora_config.txt文件\n"));

  s.host.clear_log();
  s.write(plan("\"512880\"", "NewA", {{"upPrice", "0.8"}}), sys(kA, "2.5", {{"lastTradeType", "null"}}));
  read_param_file();
  EXPECT_EQ(s.host.log_texts(),
            (std::vector<std::string>{"512880.SS参数错误：上限价格不能小于下限价格，请检查velmora_config.txt文件",
                                      "NewA512880.SS系统参数错误：请联系客服，检查velmora_param.tmp文件"}));
  EXPECT_FALSE(g().param_is_ok);

  // The backtest handler line and the reason line name the backtest file.
  s.host.clear_log();
  s.write("\"512880\":{\"name\":\"NewA\", oops},", kNewSys);
  read_param_file();
  EXPECT_EQ(s.host.log_texts(),
            (std::vector<std::string>{" 错误：用户参数错误，请检查文件 " + s.host.research() + "test_velmora_config.txt\n"
                                      "test_velmora_config.txt line 1, column 26: expected a key (a text in quotes, "
                                      "or digits without a sign), found 'oops'"}));
  EXPECT_EQ(s.host.read_file("test_velmora_log.log").find("column 26"), std::string::npos)
      << "the reason goes to the host log only";
}

// A field that takes one of a few texts and holds another: the load goes on
// and the plan keeps the value as read (it runs as such a value makes it
// run), but each such field of each plan gives one error entry, in the host
// log and the strategy log, that names the code, the field, the value, the
// allowed texts and what the plan does with it.
TEST(ReadParamFile, ATextNoneOfAFieldsAllowedOnesIsReportedAsAnErrorAndLoadedAsRead) {
  const std::string tail = "，请检查velmora_config.txt文件";
  struct Case {
    const char* what;
    Fields changes;
    std::vector<std::string> errors;  // after the code
  };
  const Case cases[] = {
      {"every allowed text", {{"firstBuyFlag", "\"指定价格\""}, {"isAutoParam", "\"是\""}, {"sellOnlyOneAtLoss", "\"是\""}},
       {}},
      {"a first-buy rule with a typing slip", {{"firstBuyFlag", "\"自动买人\""}},
       {"参数错误：firstBuyFlag为'自动买人'，不是'自动买入'、'指定价格'或'手工填写'，本计划不做首次买入（同'手工填写'）" +
        tail}},
      {"a first-buy rule of a plan with automatic parameters", {{"firstBuyFlag", "\"auto\""}, {"isAutoParam", "\"是\""}},
       {"参数错误：firstBuyFlag为'auto'，不是'自动买入'、'指定价格'或'手工填写'，本计划不做首次买入，全自动参数也不会为它安排首次买入" +
        tail}},
      {"an English yes, and a low-zone switch of a plan that is therefore not automatic",
       {{"isAutoParam", "\"yes\""}, {"sellOnlyOneAtLoss", "\"不\""}},
       {"参数错误：isAutoParam为'yes'，不是'是'或'否'，本计划不用全自动参数（同'否'），但在回测中卖完后计划不会完成" + tail,
        "参数错误：sellOnlyOneAtLoss为'不'，不是'是'或'否'，低位时不少卖（同'否'）" + tail}},
      {"a low-zone switch that the calibration resets", {{"isAutoParam", "\"是\""}, {"sellOnlyOneAtLoss", "1"}},
       {"参数错误：sellOnlyOneAtLoss为1，不是'是'或'否'，全自动参数在盘前会重新设定它" + tail}},
      {"a value of another kind", {{"firstBuyFlag", "True"}},
       {"参数错误：firstBuyFlag为True，不是'自动买入'、'指定价格'或'手工填写'，本计划不做首次买入（同'手工填写'）" + tail}},
  };
  for (const auto& c : cases) {
    Started s(false);
    s.write(plan("\"512880.SS\"", "NewA", c.changes) + plan("\"512660.SS\"", "NewB"), kNewSys);
    read_param_file();
    EXPECT_TRUE(g().param_is_ok) << c.what << ": the plans are traded";
    std::vector<std::string> errors, expected;
    for (const auto& e : s.host.log_entries) {
      if (e.level == "error") errors.push_back(e.text);
    }
    for (const auto& e : c.errors) expected.push_back(kA + e);
    EXPECT_EQ(errors, expected) << c.what << "\nexpected:\n" << join(expected) << "actual:\n" << join(errors);
    EXPECT_EQ(s.host.strategy_log_lines(), expected) << c.what;
    EXPECT_EQ(s.host.log_texts().back(), kCountAB) << c.what;
    for (const auto& [field, text] : c.changes) {
      EXPECT_EQ(repr_text(g().paramObj.at(kA).at(field)), text.front() == '"' ? "'" + text.substr(1, text.size() - 2) + "'" : text)
          << c.what << ": " << field << " as read";
    }
  }
}

// The length test counts characters of the text as read; a text long enough
// is parsed, and one that holds no entry (blanks, comments) plans nothing and
// ends the load like a short one, with the file kept as written.
TEST(ReadParamFile, LengthTestCountsCharactersOfTheTextAsRead) {
  const std::string no_plans = "ERROR 计划全部完成或者参数错误，请检查：velmora_config.txt";
  struct Case {
    const char* what;
    std::string text;
    std::string message;  // the one host-log entry; "ERROR " starts an error entry
  } cases[] = {
      {"9 characters", "51288:{},", no_plans},
      {"10 characters: parsed", "512880:{},", "ERROR 512880.SS参数错误：name不存在，请检查velmora_config.txt文件"},
      {"9 Chinese characters (21 bytes)", "\"证券证券\":{}", no_plans},
      {"10 Chinese characters: parsed", "\"证券证券证\":{}", "ERROR 发现代码错误，请检查：证券证券证"},
      {"8 characters and a CRLF read as one line feed", "51288:{}\r\n", no_plans},
      {"9 characters and a CRLF: parsed", "512880:{}\r\n",
       "ERROR 512880.SS参数错误：name不存在，请检查velmora_config.txt文件"},
      {"empty file", "", no_plans},
      {"10 blanks: no entry", std::string(10, ' '), no_plans},
      {"only comments: no entry", "# my plans, all done\n# next year\n", no_plans},
      {"only blank lines: no entry", "\n\n\n\n\n\n\n\n\n\n\n\n", no_plans},
      {"only commas and comments: no entry", "# nothing yet\n,\n，\n# later\n", no_plans},
  };
  for (const auto& c : cases) {
    Started s;
    s.write(c.text, kNewSys);
    read_param_file();
    EXPECT_EQ(levelled(s.host), std::vector<std::string>{c.message}) << c.what;
    EXPECT_FALSE(g().param_is_ok) << c.what;
    EXPECT_TRUE(g().paramObj.empty()) << c.what << ": the previous maps are kept";
    EXPECT_EQ(s.host.read_file("velmora_config.txt"), c.text) << c.what << ": the plan file is kept as written";
    EXPECT_EQ(s.host.read_file("velmora_param.tmp"), kNewSys) << c.what;
  }
}

// A short plan file is the planned end of the plans only when both record
// files are as the completion of the last plan leaves them: both empty.
TEST(ReadParamFile, AShortPlanFileIsAnErrorUnlessBothRecordFilesAreEmpty) {
  struct Case {
    const char* what;
    std::string user;
    std::optional<std::string> sys;  // nothing: no system file
    bool error;
  } cases[] = {
      {"both files empty, as the last plan's completion leaves them", "", "", false},
      {"plan file emptied by hand beside a system file with entries", "", kNewSys, true},
      {"empty plan file in a new directory (no system file)", "", std::nullopt, true},
      {"short plan text beside an empty system file", "# 9 chars", "", true},
      {"empty plan file beside a blank system file", "", " \n", true},
      {"a plan file of only a comment in a new directory", "# nothing planned this year\n", std::nullopt, true},
      {"a plan file of only blank lines in a new directory", std::string(12, '\n'), std::nullopt, true},
      {"a plan file of only a comment beside an empty system file", "# nothing planned this year\n", "", true},
  };
  for (bool live : {false, true}) {
    for (const auto& c : cases) {
      Started s(live);
      s.write(c.user, c.sys);
      read_param_file();
      const std::string where = std::string(live ? "live: " : "backtest: ") + c.what;
      EXPECT_FALSE(g().param_is_ok) << where;
      ASSERT_EQ(s.host.log_texts(), (std::vector<std::string>{"计划全部完成或者参数错误，请检查：velmora_config.txt"}))
          << where;
      EXPECT_EQ(s.host.log_entries[0].level, c.error ? "error" : "info") << where;
      EXPECT_EQ(s.read(s.sys_name()), c.sys) << where << ": the system file is left as it was";
      EXPECT_EQ(s.read(s.user_name()), c.user) << where << ": the plan file is left as it was";
    }
  }
}

// A plan file of comments only in a new directory plans nothing: every load
// refuses it, and no load rewrites it or creates the system file, so the empty
// record files of a completion never come from it.
TEST(ReadParamFile, CommentsOnlyInANewDirectoryAreRefusedOnEveryLoadAndKept) {
  Started s;
  const std::string text = "# nothing planned this year\n";
  s.write(text, std::nullopt);
  for (int load = 0; load < 2; ++load) {
    s.host.clear_log();
    read_param_file();
    EXPECT_FALSE(g().param_is_ok) << "load " << load;
    EXPECT_EQ(levelled(s.host), (std::vector<std::string>{"ERROR 计划全部完成或者参数错误，请检查：velmora_config.txt"}))
        << "load " << load;
    EXPECT_EQ(s.host.read_file("velmora_config.txt"), text) << "load " << load;
    EXPECT_EQ(s.read("velmora_param.tmp"), std::nullopt) << "load " << load;
  }
}

// A code may be written bare, in single or double quotes and in lower case. All these forms lead
// to one code, so two keys that look different can name the same plan.
TEST(ReadParamFile, TwoKeysOfOneCodeKeepTheFirstPlaceAndTheLaterRecord) {
  Started s;
  s.write(plan("512880", "First") + plan("\"159915\"", "Middle") + plan("'512880.ss'", "Later"), kNewSys);
  read_param_file();
  EXPECT_TRUE(g().param_is_ok);
  // The code stands where its first key was, before 159915.SZ, although its record comes from the
  // third entry.
  EXPECT_EQ(g().security, (std::vector<std::string>{kA, "159915.SZ"}));
  EXPECT_EQ(g().paramObj.keys(), (std::vector<std::string>{kA, "159915.SZ"}));
  EXPECT_EQ(plan_name(kA), "Later");
  EXPECT_EQ(s.host.log_texts().back(), "当前股票、基金数量：2['512880.SS', '159915.SZ']");

  // The replaced entry is tested in full too.
  s.host.clear_log();
  // The first entry will be replaced by the second, and its missing field must still fail the
  // load. The Later in the message is the name from the load above, not the one in this file.
  s.write(plan("512880", "First", {{"oneGridAmount", ""}}) + plan("'512880.SS'", "Later"), kNewSys);
  read_param_file();
  EXPECT_FALSE(g().param_is_ok);
  EXPECT_EQ(s.host.log_texts(),
            (std::vector<std::string>{"Later512880.SS参数错误：oneGridAmount不存在，请检查velmora_config.txt文件"}));
}

// Covers what the loader adds to a plan or changes in it. The field order matters because records
// are kept and written in order.
TEST(ReadParamFile, PlanRecordsGetDefaultsClampsAndCurPerInTheirFieldOrder) {
  // The expected values are in repr form, which shows the kind of a number: a clamped value is the
  // whole number 100 or 0, while 30.0 within the range stays a floating number. A field that is
  // absent is added at the end, whereas one given as None is filled where it stands.
  struct Case {
    const char* what;
    Fields changes;
    std::string min_hold;  // repr of minHoldPercent after the load
    std::vector<std::string> tail;  // the last fields of the record, in order
  } cases[] = {
      {"optional fields missing", {{"minHoldPercent", ""}, {"sellOnlyOneAtLoss", ""}}, "0",
       {"planPositionAmount", "minHoldPercent", "sellOnlyOneAtLoss", "curPer"}},
      {"empty optional fields get their defaults in place", {{"minHoldPercent", "None"}, {"sellOnlyOneAtLoss", "None"}},
       "0", {"planPositionAmount", "sellOnlyOneAtLoss", "curPer"}},
      {"above 100", {{"minHoldPercent", "150.5"}}, "100", {"sellOnlyOneAtLoss", "curPer"}},
      {"integer above 100", {{"minHoldPercent", "101"}}, "100", {"sellOnlyOneAtLoss", "curPer"}},
      {"below 0", {{"minHoldPercent", "-0.5"}}, "0", {"sellOnlyOneAtLoss", "curPer"}},
      {"in range keeps its kind", {{"minHoldPercent", "30.0"}}, "30.0", {"sellOnlyOneAtLoss", "curPer"}},
      {"100 stays", {{"minHoldPercent", "100"}}, "100", {"sellOnlyOneAtLoss", "curPer"}},
      {"own curPer keeps its place", {{"curPer", "12"}, {"extra", "'kept in memory'"}}, "0",
       {"sellOnlyOneAtLoss", "curPer", "extra"}},
  };
  for (const auto& c : cases) {
    Started s;
    // The suffix sh in lower case is another accepted spelling, and the record is found under
    // 512880.SS.
    s.write(entry("\"512880.sh\"", kPlanFields, c.changes), kNewSys);
    read_param_file();
    ASSERT_TRUE(g().param_is_ok) << c.what;
    const Record& r = g().paramObj.at(kA);
    EXPECT_EQ(repr_text(r.at("minHoldPercent")), c.min_hold) << c.what;
    EXPECT_EQ(repr_text(r.at("sellOnlyOneAtLoss")), "'否'") << c.what;
    // Holds for every case, also for the one whose file gives curPer as 12: the loader sets 50
    // whatever the file says and leaves the field in its place.
    EXPECT_EQ(repr_text(r.at("curPer")), "50") << c.what;
    std::vector<std::string> keys = r.keys();
    // Takes as many keys from the end as the case lists, so a case names just the fields whose
    // place it is about. The list must not be longer than the record.
    std::vector<std::string> tail(keys.end() - static_cast<std::ptrdiff_t>(c.tail.size()), keys.end());
    EXPECT_EQ(tail, c.tail) << c.what;
  }
}

// One load with three kinds of stored entry: one that matches a plan exactly, one whose code is in
// lower case and one without a plan. The matching entry is completed and clamped, the other two
// are carried along.
TEST(ReadParamFile, StoredSystemEntriesAreCompletedClampedAndLookedUpByTheExactCode) {
  Started s;
  s.write(plan("\"512880.SS\"", "NewA") + plan("\"512660.SS\"", "NewB") + plan("\"159915.SZ\"", "NewC"),
          sys(kA, "2.5",
              {{"goldenValue", "1.5"}, {"gridGrowthPercent", "-0.1"}, {"contiuneBuyCnt", ""}, {"lowLevelHorEnd", ""},
               {"bottomUpStart", "null"}, {"last_exrights_date", ""}}) +
              sys("512660.ss", "3.5", {{"goldenValue", "-0.2"}}) + sys("600000.SS", "4.5"));
  read_param_file();
  ASSERT_TRUE(g().param_is_ok);
  // goldenValue is brought down from 1.5 to 1 and gridGrowthPercent up from -0.1 to 0. The missing
  // counter becomes 0, and the null gets its default text.
  const Record& a = g().otherParamObj.at(kA);
  EXPECT_EQ(repr_text(a.at("goldenValue")), "1");
  EXPECT_EQ(repr_text(a.at("gridGrowthPercent")), "0");
  EXPECT_EQ(repr_text(a.at("contiuneBuyCnt")), "0");
  EXPECT_EQ(repr_text(a.at("bottomUpStart")), "'MA1'");
  // Absent optional fields go to the end in the order they are completed;
  // a field given as null gets its default in place.
  std::vector<std::string> keys = a.keys();
  // The last three names are the fields the file lacked, in the order in which the loader fills
  // them in. bottomUpStart was null, not absent, and stays between bottomUpFlag and bottomUpEnd.
  EXPECT_EQ(keys, (std::vector<std::string>{"code", "gridGrowthPercent", "goldenValue", "contiuneSellCnt",
                                             "fallbackRate", "reboundRate", "max_price", "min_price",
                                             "lastTradeType", "inflectPointRestart", "lowLevelHorStart",
                                             "bottomUpFlag", "bottomUpStart", "bottomUpEnd", "last_exrights_date",
                                             "contiuneBuyCnt", "lowLevelHorEnd"}));
  // The key in lower case is not matched: the plan gets a default record of
  // its own; every stored entry stays in the map, in file order.
  EXPECT_EQ(g().otherParamObj.keys(), (std::vector<std::string>{kA, "512660.ss", "600000.SS", kB, "159915.SZ"}));
  // An entry that belongs to no plan is not clamped: -0.2 stays, while the matching entry was
  // corrected.
  EXPECT_EQ(number_text(g().otherParamObj.at("512660.ss").at("goldenValue")), "-0.2");
  g().otherParamObj.at(kB).set("max_price", Value(9.0));
  // The write of 9.0 to one default record must not show in the other. If the plans shared a
  // single default record, this would read 9.
  EXPECT_EQ(number_text(g().otherParamObj.at("159915.SZ").at("max_price")), "0");
  // Only the completion of lowLevelHorStart or bottomUpFlag saves: nothing saved.
  EXPECT_EQ(s.host.log_texts().back(), "当前股票、基金数量：3['512880.SS', '512660.SS', '159915.SZ']");
  // A single line means that no save took place, although four fields were added or filled in
  // memory.
  EXPECT_EQ(s.host.log_texts().size(), 1u);
}

// A field is tested for presence and for being a number before the next field is looked at, so the
// first faulty field in test order gives the message, whichever kind of fault it has.
TEST(ReadParamFile, NumberFieldsHoldingNoNumberAreParameterErrorsInTestOrder) {
  // The three cases with two faults show the order: a text in upPrice wins over a missing
  // downPrice, and a missing name wins over a text in upPrice. Lists and maps are refused like
  // texts, while True and False pass as 1 and 0.
  struct Case {
    const char* what;
    Fields changes;
    std::string message;  // empty: the plan loads
  } cases[] = {
      {"text upPrice", {{"upPrice", "'1.2'"}}, "upPrice不是数字"},
      {"list downPrice", {{"downPrice", "[0.8]"}}, "downPrice不是数字"},
      {"map upGridRate", {{"upGridRate", "{'v': 0.01}"}}, "upGridRate不是数字"},
      {"text downGridRate", {{"downGridRate", "'0.008'"}}, "downGridRate不是数字"},
      {"text oneGridAmount", {{"oneGridAmount", "'1000'"}}, "oneGridAmount不是数字"},
      {"list basePrice", {{"basePrice", "[]"}}, "basePrice不是数字"},
      {"text firstBuyGrids", {{"firstBuyGrids", "'2'"}}, "firstBuyGrids不是数字"},
      {"text planPositionAmount", {{"planPositionAmount", "'0'"}}, "planPositionAmount不是数字"},
      {"text planTotalShares", {{"planTotalShares", "'0'"}}, "planTotalShares不是数字"},
      {"text minHoldPercent", {{"minHoldPercent", "'30'"}}, "minHoldPercent不是数字"},
      {"text upPrice before a missing downPrice", {{"upPrice", "'1.2'"}, {"downPrice", ""}}, "upPrice不是数字"},
      {"missing name before a text upPrice", {{"name", ""}, {"upPrice", "'1.2'"}}, "name不存在"},
      {"missing planTotalShares before a text minHoldPercent", {{"planTotalShares", ""}, {"minHoldPercent", "'1'"}},
       "planTotalShares不存在"},
      {"truth values count as 1 and 0", {{"planPositionAmount", "False"}, {"firstBuyGrids", "True"}}, ""},
  };
  for (const auto& c : cases) {
    Started s;
    s.previous_load();
    s.write(entry("\"512880.SS\"", kPlanFields, c.changes) + plan("\"512660.SS\"", "NewB"), kNewSys);
    read_param_file();
    if (c.message.empty()) {
      EXPECT_TRUE(g().param_is_ok) << c.what;
      EXPECT_EQ(s.host.log_texts(), (std::vector<std::string>{kCountAB})) << c.what;
      // ... and such a plan saves.
      EXPECT_NO_THROW(write_param_file()) << c.what;
      // The accepted case ends here; the checks below are for loads that failed.
      continue;
    }
    EXPECT_FALSE(g().param_is_ok) << c.what;
    EXPECT_EQ(plan_name(kA), "OldA") << c.what << ": the maps of the previous load stay";
    EXPECT_EQ(s.host.log_texts(),
              (std::vector<std::string>{"OldA512880.SS参数错误：" + c.message + "，请检查velmora_config.txt文件"}))
        << c.what;
  }
}

TEST(ReadParamFile, SystemNumberFieldsHoldingNoNumberKeepThePreviousWorkingState) {
  for (const char* field : {"gridGrowthPercent", "goldenValue", "contiuneBuyCnt", "contiuneSellCnt", "fallbackRate",
                            "reboundRate", "max_price", "min_price"}) {
    Started s;
    s.previous_load();
    // The fault is in the second entry, behind a good first one with max_price 2.5. The check for
    // 1.5 on that first code therefore proves that no part of the new file is taken over.
    s.write(kNewUser, sys(kA, "2.5") + sys(kB, "2.5", {{field, "\"x\""}}));
    read_param_file();
    EXPECT_FALSE(g().param_is_ok) << field;
    EXPECT_EQ(s.host.log_texts(),
              (std::vector<std::string>{"NewB512660.SS系统参数错误：请联系客服，检查velmora_param.tmp文件"}))
        << field;
    EXPECT_EQ(number_text(g().otherParamObj.at(kA).at("max_price")), "1.5") << field;
    // The file parses and has just one wrong field, so it is neither reset nor saved: the user's
    // bytes stay as they were.
    EXPECT_EQ(s.host.read_file("velmora_param.tmp"), sys(kA, "2.5") + sys(kB, "2.5", {{field, "\"x\""}})) << field;
    // Makes sure that the directory holds something, since the loop below would pass without a
    // single check on an empty one.
    EXPECT_TRUE(fs::directory_iterator(s.host.research()) != fs::directory_iterator());
    for (const auto& e : fs::directory_iterator(s.host.research())) {
      EXPECT_EQ(e.path().filename().string().find(".bad-"), std::string::npos) << "no copy for " << field;
    }
  }
}

TEST(ReadParamFile, ExistingUnreadableUserPlanFileIsLeftAloneAndReported) {
  for (bool live : {true, false}) {
    Started s(live);
    const std::string path = s.host.research() + s.user_name();
    // A directory in the file's place cannot be read.
    fs::create_directory(path);
    read_param_file();
    EXPECT_FALSE(g().param_is_ok);
    EXPECT_TRUE(fs::is_directory(path));
    EXPECT_EQ(s.host.log_texts(),
              (std::vector<std::string>{" 错误：用户参数文件无法读取，请检查文件 " + path + "：it is a directory, not a regular file"}));
    std::string logfile = s.host.read_file(live ? "velmora_log.log" : "test_velmora_log.log");
    EXPECT_TRUE(logfile.ends_with("  错误：用户参数文件无法读取，请检查文件 " + path + "：it is a directory, not a regular file\n")) << logfile;

    // Not UTF-8: the bytes stay exactly as they were, at every later load too.
    fs::remove(path);
    const std::string latin1 = "\"512880.SS\":{\"name\":\"caf\xe9\"},\n";
    s.host.write_file(s.user_name(), latin1);
    read_param_file();
    read_param_file();
    EXPECT_EQ(s.host.read_file(s.user_name()), latin1);
    EXPECT_FALSE(g().param_is_ok);
  }
}

// A record path that holds a FIFO, a device or a file above the size bound is
// a read failure with its reason, never a wait or an endless read: for the
// user plan file the load fails and the file is left alone (no sample plan
// appended); for the system file it is the bad file's path, whose copy
// cannot be made of a FIFO or a device.
TEST(ReadParamFile, RecordPathsThatAreNoRegularFileOrTooLargeAreReadFailures) {
  enum class Kind { Fifo, Device, TooLarge };
  auto make = [](const std::string& path, Kind kind) {
    fs::remove(path);
    if (kind == Kind::Fifo) {
      ASSERT_EQ(::mkfifo(path.c_str(), 0644), 0);
    } else if (kind == Kind::Device) {
      fs::create_symlink("/dev/zero", path);
    } else {
      std::ofstream(path) << kNewUser;
      fs::resize_file(path, (std::uintmax_t{64} << 20) + 1);
    }
  };
  const std::pair<Kind, std::string> kinds[] = {{Kind::Fifo, "it is a FIFO, not a regular file"},
                                                {Kind::Device, "it is a character device, not a regular file"},
                                                {Kind::TooLarge, "the file is larger than 64 MiB"}};
  for (const auto& [kind, reason] : kinds) {
    SCOPED_TRACE(reason);
    Started s;
    s.previous_load();
    const std::string user = s.host.research() + "velmora_config.txt";
    make(user, kind);
    read_param_file();
    EXPECT_FALSE(g().param_is_ok);
    EXPECT_EQ(s.host.log_texts(), (std::vector<std::string>{" 错误：用户参数文件无法读取，请检查文件 " + user + "：" + reason}));
    EXPECT_EQ(plan_name(kA), "OldA");
    if (kind == Kind::Fifo) {
      EXPECT_TRUE(fs::is_fifo(user)) << "left as it was";
    }
    if (kind == Kind::TooLarge) {
      EXPECT_EQ(fs::file_size(user), (std::uintmax_t{64} << 20) + 1) << "nothing appended";
    }

    s.host.clear_log();
    s.write(kNewUser, std::nullopt);
    const std::string system = s.host.research() + "velmora_param.tmp";
    make(system, kind);
    if (kind == Kind::TooLarge) {
      // Kept as a copy, then reset.
      read_param_file();
      EXPECT_TRUE(g().param_is_ok);
      EXPECT_EQ(fs::file_size(system + ".bad-20240305-093102"), (std::uintmax_t{64} << 20) + 1);
      EXPECT_EQ(s.host.log_texts().at(1), kSysReset);
    } else {
      EXPECT_THROW(read_param_file(), IoError);
      EXPECT_FALSE(g().param_is_ok);
      EXPECT_EQ(plan_name(kA), "OldA");
      EXPECT_EQ(number_text(g().otherParamObj.at(kA).at("max_price")), "1.5");
    }
  }
}

TEST(ReadParamFile, BadSystemFileIsCopiedBesideItBeforeTheReset) {
  for (bool live : {true, false}) {
    Started s(live);
    s.previous_load();
    // Each entry is right by itself, and the braces around them are what breaks the text. The
    // loader does not try to save the entries: the max_price below is 0 and not 2.5.
    const std::string bad = "{" + kNewSys + "}";  // entries a user enclosed in braces
    s.write(kNewUser, bad);
    read_param_file();
    const std::string copy = s.host.research() + s.sys_name() + ".bad-20240305-093102";
    EXPECT_TRUE(g().param_is_ok);
    EXPECT_EQ(s.host.log_texts(),
              (std::vector<std::string>{"系统参数文件已备份到：" + copy,
                                        s.sys_name() + " line 1, column 1: expected a name in double quotes, found '{'",
                                        kSysReset, kSaved, kCountAB}));
    ASSERT_TRUE(fs::exists(copy)) << copy;
    EXPECT_EQ(s.host.read_file(s.sys_name() + ".bad-20240305-093102"), bad);
    EXPECT_EQ(number_text(g().otherParamObj.at(kA).at("max_price")), "0");

    // A second bad file within the same second does not overwrite the first copy.
    s.host.clear_log();
    // The scripted clock still shows the same second, so the name of the copy is already taken,
    // and the new copy gets -2 at its end.
    s.write(kNewUser, "not JSON at all }");
    read_param_file();
    EXPECT_EQ(s.host.read_file(s.sys_name() + ".bad-20240305-093102"), bad);
    EXPECT_EQ(s.host.read_file(s.sys_name() + ".bad-20240305-093102-2"), "not JSON at all }");
    EXPECT_EQ(s.host.log_texts().front(), "系统参数文件已备份到：" + copy + "-2");
  }
}

// A file of the strategy that cannot be written or copied ends the load with
// an IoError. The maps are then the previous load's, in step with each other,
// and the parameters invalid; no file is reset or saved.
TEST(ReadParamFile, AFileThatCannotBeWrittenEndsTheLoadInvalidWithThePreviousMaps) {
  const std::string log_file = "velmora_log.log";
  // The cases come in two groups. In the first two the copy of the system file fails, in the last
  // two the line in the strategy log. The two flags choose what is blocked, and with both false it
  // is the place of the copy.
  struct Case {
    const char* what;
    std::string user, sys;
    bool sys_is_directory;  // unreadable, and not copyable
    bool log_is_directory;  // no line of the strategy log can be written
    const char* error;      // the start of the IoError's message
  };
  const Case cases[] = {
      {"the copy of an unreadable system file", kNewUser, "", true, false, "OSError: cannot keep a copy of "},
      {"the copy of an unparsable system file", kNewUser, "{" + kNewSys + "}", false, false,
       "OSError: cannot keep a copy of "},
      {"the log line of a stored system entry lacking a field", kNewUser,
       sys(kA, "2.5") + sys(kB, "2.5", {{"fallbackRate", ""}}), false, true, "OSError: cannot open "},
      {"the log line of a plan lacking a field", plan("\"512880.SS\"", "NewA", {{"upPrice", ""}}), kNewSys, false,
       true, "OSError: cannot open "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Started s;
    s.previous_load();
    s.write(c.user, c.sys_is_directory ? std::nullopt : std::optional<std::string>(c.sys));
    // A directory can neither be read as a file nor copied as one, so this case needs no blocked
    // copy name.
    if (c.sys_is_directory) fs::create_directory(s.host.research() + "velmora_param.tmp");
    if (!c.sys_is_directory && !c.log_is_directory) {
      // The copy goes beside the file: a directory in the copy's place.
      fs::create_directories(s.host.research() + "velmora_param.tmp.bad-20240305-093102");
      // A taken name makes the loader go on to -2 and higher, as the test above shows. The numbers
      // up to 999 are therefore taken as well, which leaves the loader no name in that range.
      for (int n = 2; n < 1000; ++n)
        fs::create_directories(s.host.research() + "velmora_param.tmp.bad-20240305-093102-" + std::to_string(n));
    }
    // The log file is replaced by a directory, which cannot be opened for writing, so the message
    // about the faulty field fails while it is being logged.
    if (c.log_is_directory) {
      fs::remove(s.host.research() + log_file);
      fs::create_directory(s.host.research() + log_file);
    }
    // Caught by hand and not with EXPECT_THROW, because the start of the message is checked too.
    // What follows that start depends on the host's directory.
    try {
      read_param_file();
      ADD_FAILURE() << "no IoError";
    } catch (const IoError& e) {
      EXPECT_TRUE(std::string(e.what()).starts_with(c.error)) << e.what();
    }
    EXPECT_FALSE(g().param_is_ok);
    // With a log that works, a faulty system entry leaves the new plans in place. When the log
    // line fails the old ones must stand, so that plans and working state belong to the same load.
    EXPECT_EQ(plan_name(kA), "OldA");
    EXPECT_EQ(plan_name(kB), "OldB");
    EXPECT_EQ(g().security, (std::vector<std::string>{kA, kB}));
    for (const auto& code : {kA, kB}) {
      ASSERT_NE(g().otherParamObj.find(code), nullptr) << code;
      EXPECT_EQ(number_text(g().otherParamObj.at(code).at("max_price")), "1.5") << code;
    }
    EXPECT_EQ(s.host.read_file("velmora_config.txt"), c.user);
    if (!c.sys_is_directory) {
      EXPECT_EQ(s.host.read_file("velmora_param.tmp"), c.sys);
    }
    const std::vector<std::string> log = s.host.log_texts();
    EXPECT_EQ(std::count(log.begin(), log.end(), kSysReset), 0) << "no reset of the working state";
  }
}

// Here the read succeeds and the save after it fails. The new maps are good and stay, and the
// error goes to the caller and is not taken for a bad system file.
TEST(ReadParamFile, FailedSaveAfterAGoodReadPassesToTheCallerAndResetsNothing) {
  Started s;
  s.previous_load();
  // lowLevelHorStart is one of the fields whose completion makes the load save. Without that gap
  // nothing would be written and nothing could fail.
  s.write(kNewUser, sys(kA, "2.5", {{"lowLevelHorStart", ""}}) + sys(kB, "2.5"));
  // The load asks for the research path twice; the save's first request fails.
  s.host.fail_operation = "get_research_path";
  s.host.fail_skip_calls = 2;
  EXPECT_THROW(read_param_file(), Error);
  s.host.fail_operation.clear();
  // Neither the line of the reset nor the one of the save nor the count may appear: the load ended
  // inside the save.
  EXPECT_TRUE(s.host.log_texts().empty());
  EXPECT_EQ(number_text(g().otherParamObj.at(kA).at("max_price")), "2.5");
  // The completed value is in memory, while the file checked below still lacks the field.
  EXPECT_EQ(repr_text(g().otherParamObj.at(kA).at("lowLevelHorStart")), "'MA5'");
  EXPECT_EQ(s.host.read_file("velmora_param.tmp"), sys(kA, "2.5", {{"lowLevelHorStart", ""}}) + sys(kB, "2.5"));
}

TEST(ReadParamFile, TextAfterTheLastClosingBraceMustBeBlanksCommasOrComments) {
  const std::string stray = "velmora_config.txt line 3, column 1: expected only commas and comments after the last '}' "
                            "(an entry lacks its closing '}'), found ";
  struct Case {
    const char* what;
    std::string tail;
    bool accepted;
    std::string reason;  // the line after the handler's line
  } cases[] = {
      {"comma and line feed", "", true, ""},
      {"blanks, tabs and empty lines", " \t\n\n  \n", true, ""},
      {"a comment and another comma", "# the end\n,\n# really", true, ""},
      {"a full-width comma", "，\n", true, ""},
      {"a comment holding a quote mark", "# don't\n", true, ""},
      {"a last entry that lost its closing brace",
       "\"159915.SZ\":{\"name\":\"C\",\"upPrice\":1.2,\"downPrice\":0.8,\"upGridRate\":0.01\n", false, stray + "'\"'"},
      {"a word", "done\n", false, stray + "'done'"},
      {"a colon", ":\n", false, stray + "':'"},
      // The brace survives the cut and the wrap's '}' falls into the comment:
      // the file ends where a next entry would begin.
      {"a closing brace inside a trailing comment", "# note }\n", false,
       "velmora_config.txt line 4, column 1: expected a key (a text in quotes, or digits without a sign), found end "
       "of file"},
  };
  for (const auto& c : cases) {
    Started s;
    s.write(kNewUser + c.tail, kNewSys);
    read_param_file();
    EXPECT_EQ(g().param_is_ok, c.accepted) << c.what;
    if (c.accepted) {
      EXPECT_EQ(s.host.log_texts(), (std::vector<std::string>{kCountAB})) << c.what;
    } else {
      EXPECT_EQ(s.host.log_texts(),
                (std::vector<std::string>{" 错误：用户参数错误，请检查文件 " + s.host.research() + "velmora_config.txt\n" +
                                          c.reason}))
          << c.what;
      EXPECT_TRUE(g().paramObj.empty()) << c.what;
    }
    EXPECT_EQ(s.host.read_file("velmora_config.txt"), kNewUser + c.tail) << c.what;
  }
  // A text without any closing brace is checked whole: the remains of an
  // entry break the notation, a comment passes and holds no plan.
  for (const auto& [text, notation] : std::vector<std::pair<std::string, bool>>{
           {"\"512880\":{\"name\":\"A\",\"upPrice\":1.2", true}, {"# only a comment line\n\n", false}}) {
    Started s;
    s.write(text, kNewSys);
    read_param_file();
    EXPECT_FALSE(g().param_is_ok) << text;
    ASSERT_EQ(s.host.log_texts().size(), 1u) << text;
    EXPECT_EQ(s.host.log_texts()[0].find(notation ? " 错误：用户参数错误，请检查文件 " : "计划全部完成或者参数错误"), 0u)
        << text << ": " << s.host.log_texts()[0];
  }
}

// When the research path cannot be had, it is not known whether a plan file exists. The error must
// reach the caller and not be handled as a missing file, which would bring the sample plan.
TEST(ReadParamFile, UnknownUserPlanPathPassesToTheCallerWithoutASamplePlan) {
  Started s;
  s.previous_load();
  s.host.fail_operation = "get_research_path";
  EXPECT_THROW(read_param_file(), Error);
  s.host.fail_operation.clear();
  // previous_load() left yesterday's file in place, so the text to find is the old one, with
  // nothing added.
  EXPECT_EQ(s.host.read_file("velmora_config.txt"), kOldUser);
  EXPECT_TRUE(s.host.log_texts().empty());
  EXPECT_EQ(plan_name(kA), "OldA");
}

// Each mode finds files of both modes side by side. The other mode's system file is broken on
// purpose: had the loader touched it, it would have been reset and its text would differ.
TEST(ReadParamFile, ReadsOnlyTheFilesOfTheCurrentMode) {
  for (bool live : {true, false}) {
    Started s(live);
    std::string other_user = live ? "test_velmora_config.txt" : "velmora_config.txt";
    std::string other_sys = live ? "test_velmora_param.tmp" : "velmora_param.tmp";
    s.host.write_file(s.user_name(), plan("\"512880.SS\"", "Mine"));
    s.host.write_file(s.sys_name(), sys(kA, "2.5"));
    s.host.write_file(other_user, plan("\"512660.SS\"", "Other"));
    s.host.write_file(other_sys, "broken");
    read_param_file();
    EXPECT_TRUE(g().param_is_ok);
    EXPECT_EQ(g().security, (std::vector<std::string>{kA}));
    EXPECT_EQ(plan_name(kA), "Mine");
    EXPECT_EQ(s.host.read_file(other_sys), "broken");
  }
}

TEST(ReadParamFile, FullWidthPunctuationAndLooseKeysLoadLikeTheirAsciiForm) {
  Started s;
  std::string ascii = plan("\"512880\"", "A,B:C");
  std::string full = ascii;
  // Replaces every occurrence. The loop ends because the bytes of a full-width sign contain no
  // ASCII comma or colon, so a replaced sign is not found again.
  auto replace = [&](const std::string& from, const std::string& to) {
    for (std::size_t p; (p = full.find(from)) != std::string::npos;) full.replace(p, from.size(), to);
  };
  replace(",", "，");
  replace(":", "：");
  s.write(full, kNewSys);
  read_param_file();
  ASSERT_TRUE(g().param_is_ok) << join(s.host.log_texts());
  // The signs inside the name were made full-width as well and come back as ASCII, so the clean-up
  // reaches into quoted texts too.
  EXPECT_EQ(plan_name(kA), "A,B:C");
}

// A text that breaks its notation: after the handler's line, one host-log line
// says where (line and column in characters, as the user sees the file,
// through the full-width clean-up, line ends and the wrap) and what was found.
TEST(ReadParamFile, ABrokenTextIsReportedWithItsLineColumnAndWhatWasFound) {
  const std::string a = plan("\"512880.SS\"", "A");
  const std::string b = plan("\"512660.SS\"", "B");
  auto with = [](std::string text, const std::string& from, const std::string& to) {
    text.replace(text.find(from), from.size(), to);
    return text;
  };
  struct Case {
    const char* what;
    std::string user, sys;
    std::string reason;  // the line after the handler's line
  };
  const std::string key = "expected a key (a text in quotes, or digits without a sign), found ";
  const Case cases[] = {
      {"a missing comma between two fields", a + with(b, ",\"planTotalShares\"", " \"planTotalShares\""), kNewSys,
       "velmora_config.txt line 2, column 25: expected ',' or '}' after a value, found '\"'"},
      {"full-width signs before the fault, counted as typed",
       a + "“512660.SS”：{“name”：“证券ETF”，“upPrice”：1.2 “downPrice”：0.8},\n", kNewSys,
       "velmora_config.txt line 2, column 43: expected ',' or '}' after a value, found '“'"},
      {"CRLF line ends", with(a, "},\n", "},\r\n") + with(b, ":0.8,", ":0.8;"), kNewSys,
       "velmora_config.txt line 2, column 127: expected ',' or '}' after a value, found ';'"},
      {"a byte-order mark", "\xEF\xBB\xBF" + a, kNewSys,
       "velmora_config.txt line 1, column 1: " + key + "a byte-order mark (U+FEFF)"},
      {"entries inside braces", "{" + a + b + "}", kNewSys, "velmora_config.txt line 1, column 1: " + key + "'{'"},
      {"a bare key with a leading 0", a + "000001:{\"name\":\"C\"},\n", kNewSys,
       "velmora_config.txt line 2, column 1: a key of digits that begins with 0 must be in quotes, found '000001'"},
      {"a name of another notation", with(a, "\"isAutoParam\":\"否\"", "\"isAutoParam\":false"), kNewSys,
       "velmora_config.txt line 1, column 78: expected a value (the only names are True, False and None), found "
       "'false'"},
      {"a number out of range", with(b, "\"basePrice\":1.0", "\"basePrice\":1e999"), kNewSys,
       "velmora_config.txt line 1, column 94: a number out of the range of a double, found '1e999'"},
      {"a blank of full width", a + "\u3000" + b, kNewSys,
       "velmora_config.txt line 2, column 1: " + key + "'\u3000' (U+3000)"},
      {"a control character", with(a, ",\"upPrice\"", ",\x01\"upPrice\""), kNewSys,
       "velmora_config.txt line 1, column 98: " + key + "U+0001"},
      {"a quote left out", with(a, "\"A\"", "\"A") + b, kNewSys,
       "velmora_config.txt line 1, column 25: expected ',' or '}' after a value, found 'planTotalShares'"},
      {"a text that does not close on its line", with(a, "\"A\",", "\"A\n") + b, kNewSys,
       "velmora_config.txt line 1, column 23: expected the closing quote of a text on the line it opens, found end "
       "of line"},
      {"a '}' too many", with(a, "},\n", "}},\n") + b, kNewSys,
       "velmora_config.txt line 1, column 279: expected the end of the text after a '}' that closes everything "
       "opened before it, found ','"},
      {"a '}' missing: the reader meets the end of the file", with(a, "},\n", ",\n") + b + "# end\n", kNewSys,
       "velmora_config.txt line 4, column 1: expected ',' or '}' after a value, found end of file"},
      {"a text that swallows the last '}'", a + "\"512660.SS\":{\"name\":\"B},\n", kNewSys,
       "velmora_config.txt line 3, column 1: expected the closing quote of a text on the line it opens, found end "
       "of file"},
      {"system file: single quotes", kNewUser, "'512880.SS':{},\n",
       "velmora_param.tmp line 1, column 1: expected a name in double quotes, found \"'\""},
      {"system file: a comma after the last member", kNewUser, with(sys(kA, "2.5"), "\"MA5\"}", "\"MA5\",}"),
       "velmora_param.tmp line 1, column 382: expected a name in double quotes, found '}'"},
      {"system file: a text cut at the end", kNewUser, kNewSys + "\"512000.SS\":{\"code\":\"512000.SS}\n",
       "velmora_param.tmp line 4, column 1: expected the closing quote of a text, found end of file"},
  };
  for (const auto& c : cases) {
    Started s;
    s.write(c.user, c.sys);
    read_param_file();
    std::vector<std::string> log = s.host.log_texts();
    std::vector<std::string> expected;
    if (c.sys == kNewSys) {
      EXPECT_FALSE(g().param_is_ok) << c.what;
      expected = {" 错误：用户参数错误，请检查文件 " + s.host.research() + "velmora_config.txt\n" + c.reason};
    } else {
      expected = {"系统参数文件已备份到：" + s.host.research() + "velmora_param.tmp.bad-20240305-093102", c.reason,
                  kSysReset, kSaved, kCountAB};
    }
    EXPECT_EQ(log, expected) << c.what << "\nexpected:\n" << join(expected) << "actual:\n" << join(log);
  }
}

}  // namespace
}  // namespace velmora
