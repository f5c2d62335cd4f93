// Saving the record files: what is written, what a failure leaves behind, and
// that a crash at any moment leaves each file whole.
#include <gtest/gtest.h>

#include <dirent.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "core/error.hpp"
#include "lifecycle/callbacks.hpp"
#include "params/record_format.hpp"
#include "params/records.hpp"
#include "params/save.hpp"
#include "state/state.hpp"
#include "support/scripted_host.hpp"

namespace velmora {
namespace {

using testing::ScriptedHost;

// The one log line a successful save leaves. Tests compare the whole log with it, so an extra line
// fails them too, and a failed save must leave the log empty.
const std::string kSaved = "参数保存成功";

// The position is a parameter so that tests can tell plans apart, and later tell one save from the
// next.
Record user_record(const std::string& name, std::int64_t position) {
  Record r;
  r.set("name", name);
  r.set("planTotalShares", 0);
  r.set("minHoldPercent", 0);
  r.set("isAutoParam", "否");
  r.set("basePrice", 1.0);
  r.set("upPrice", 1.2);
  r.set("downPrice", 0.8);
  r.set("upGridRate", 0.01);
  // Negative in memory while the file must carry 0.008. This lets the first test see whether
  // composing a line changes the record itself.
  r.set("downGridRate", -0.008);
  r.set("oneGridAmount", 1000);
  r.set("firstBuyFlag", "手工填写");
  r.set("firstBuyGrids", 2);
  r.set("planPositionAmount", position);
  r.set("sellOnlyOneAtLoss", "否");
  r.set("curPer", 50);
  return r;
}

// A save walks the code list and looks each code up in both maps, so the three are filled
// together. The order of the calls is the order of the lines in both files.
void add_plan(const std::string& code, const std::string& name, std::int64_t position) {
  g().security.push_back(code);
  g().paramObj.set(code, user_record(name, position));
  g().otherParamObj.set(code, default_system_record(code));
}

// Built with the line composer itself, so a comparison against this text checks which lines are
// written, their order and their freshness, but not the notation. It reads the state at the moment
// of the call, so call it after the last change that should count.
std::string user_text_of_state() {
  std::string out;
  for (const auto& code : g().security) out += compose_entry_line_user(code, g().paramObj.at(code));
  return out;
}

// Walks the same code list as the user text, so both files must list their entries in the same
// order.
std::string system_text_of_state() {
  std::string out;
  for (const auto& code : g().security) out += compose_entry_line_system(code, g().otherParamObj.at(code));
  return out;
}

// Sorted because readdir promises no order. Names with a leading dot are kept, since the temporary
// files have one. A directory that cannot be opened gives an empty list, the same as an empty
// directory.
std::vector<std::string> listing(const std::string& dir) {
  std::vector<std::string> names;
  if (DIR* d = opendir(dir.c_str())) {
    while (const dirent* e = readdir(d)) {
      std::string n = e->d_name;
      if (n != "." && n != "..") names.push_back(n);
    }
    closedir(d);
  }
  std::sort(names.begin(), names.end());
  return names;
}

// The hyphen matters: velmora_param.tmp is itself a record file and must not match, while
// .test_velmora_param.tmp.tmp-1-7 does.
std::vector<std::string> temporary_files(const std::string& dir) {
  std::vector<std::string> out;
  for (const auto& n : listing(dir)) {
    if (n.find(".tmp-") != std::string::npos) out.push_back(n);
  }
  return out;
}

// The log is cleared after initialize so that a test finds only the lines of its own saves. The
// state behind g() is global, so loops build a new one of these for each case.
struct Started {
  explicit Started(bool live) : host(live) {
    host.bind();
    initialize(host.context);
    host.clear_log();
  }
  ScriptedHost host;
};

// A host whose research-path or mode query fails from its n-th call on,
// counted from when it is armed.
class FailingHost : public ScriptedHost {
 public:
  using ScriptedHost::ScriptedHost;
  std::string fail_at;  // "get_research_path" or "is_trade"
  // 1 makes the first armed call fail, 2 lets one through. Later calls keep failing.
  int fail_on_call = 0;
  // Empty means the scripted host's own directory.
  std::string research_override;
  std::string get_research_path() override {
    // The count rises only while fail_at names this query, because the && stops before the
    // increment otherwise. Calls made during setup therefore do not use up the count.
    if (fail_at == "get_research_path" && ++calls_ >= fail_on_call) throw Error("research path unavailable");
    return research_override.empty() ? ScriptedHost::get_research_path() : research_override;
  }
  bool is_trade() override {
    if (fail_at == "is_trade" && ++calls_ >= fail_on_call) throw Error("mode unavailable");
    return ScriptedHost::is_trade();
  }

 private:
  int calls_ = 0;
};

TEST(WriteParamFile, WritesBothFilesInCodeOrderThenLogs) {
  for (bool live : {false, true}) {
    Started s(live);
    add_plan("159915.SZ", "创业板ETF", 3000);
    add_plan("512880.SS", "证券ETF", 2000);
    // A record of a code that is no longer listed is not written.
    g().paramObj.set("600000.SS", user_record("old", 1));
    g().otherParamObj.set("600000.SS", default_system_record("600000.SS"));
    // Both expected texts are taken before the save, so a save that altered the records could not
    // alter the expectation along with them.
    std::string user = user_text_of_state();
    std::string system = system_text_of_state();
    ASSERT_EQ(user.find("600000.SS"), std::string::npos);

    write_param_file();

    const std::string user_name = live ? "velmora_config.txt" : "test_velmora_config.txt";
    const std::string system_name = live ? "velmora_param.tmp" : "test_velmora_param.tmp";
    EXPECT_EQ(s.host.read_file(user_name), user) << "live=" << live;
    EXPECT_EQ(s.host.read_file(system_name), system) << "live=" << live;
    EXPECT_TRUE(user.starts_with("\"159915.SZ\":{\"name\":\"创业板ETF\""));
    // The literal checks here and on the line above pin down the notation, which the comparison
    // with composed text cannot do.
    EXPECT_NE(user.find("\"downGridRate\":0.008,"), std::string::npos);
    EXPECT_EQ(s.host.log_texts(), std::vector<std::string>{kSaved});
    // The files of the other mode must not appear: a backtest must not touch the live records, nor
    // the reverse.
    EXPECT_FALSE(s.host.file_exists(live ? "test_velmora_config.txt" : "velmora_config.txt"));
    EXPECT_FALSE(s.host.file_exists(live ? "test_velmora_param.tmp" : "velmora_param.tmp"));
    EXPECT_TRUE(temporary_files(s.host.research()).empty());
    // The record in memory keeps its sign.
    EXPECT_TRUE(g().paramObj.at("159915.SZ").at("downGridRate").identical(Value(-0.008)));
    // Two listed plans and the unlisted one: the save leaves a record out of the files without
    // erasing it from memory.
    EXPECT_EQ(g().paramObj.size(), 3u);
  }
}

// An empty code list is a valid state to save. Old entries must be replaced by empty texts, or
// plans that are gone would still be on disk.
TEST(WriteParamFile, NoCodesGivesTwoEmptyFiles) {
  Started s(false);
  s.host.write_file("test_velmora_config.txt", "\"a\":{},\n");
  s.host.write_file("test_velmora_param.tmp", "\"a\":{},\n");
  write_param_file();
  EXPECT_EQ(s.host.read_file("test_velmora_config.txt"), "");
  EXPECT_EQ(s.host.read_file("test_velmora_param.tmp"), "");
  EXPECT_EQ(s.host.log_texts(), std::vector<std::string>{kSaved});
}

// Both texts must be complete before the first file is replaced. The system record cases show it:
// there the user text composes without error, yet the user plan file must still hold its old
// content.
TEST(WriteParamFile, FailedCompositionTouchesNoFile) {
  struct Case {
    const char* name;
    std::function<void()> spoil;
  } cases[] = {
      {"text in basePrice", [] { g().paramObj.at("512880.SS").set("basePrice", "1.0"); }},
      {"missing user field", [] { g().paramObj.at("159915.SZ").erase("name"); }},
      {"no user record", [] { g().paramObj.erase("159915.SZ"); }},
      {"no system record", [] { g().otherParamObj.erase("512880.SS"); }},
      {"missing system field", [] { g().otherParamObj.at("512880.SS").erase("bottomUpEnd"); }},
      {"empty value in max_price", [] { g().otherParamObj.at("512880.SS").set("max_price", Value()); }},
  };
  for (const auto& c : cases) {
    Started s(false);
    add_plan("512880.SS", "证券ETF", 2000);
    add_plan("159915.SZ", "创业板ETF", 3000);
    s.host.write_file("test_velmora_config.txt", "old user\n");
    s.host.write_file("test_velmora_param.tmp", "old system\n");
    // Runs after the plans are added, because each case damages a record that must exist first.
    c.spoil();
    // Counted after the damage, since two cases erase a record. A lookup that inserted the missing
    // code would raise the count from 1 back to 2.
    auto user_count = g().paramObj.size();
    auto system_count = g().otherParamObj.size();
    EXPECT_THROW(write_param_file(), Error) << c.name;
    EXPECT_EQ(s.host.read_file("test_velmora_config.txt"), "old user\n") << c.name;
    EXPECT_EQ(s.host.read_file("test_velmora_param.tmp"), "old system\n") << c.name;
    EXPECT_TRUE(s.host.log_texts().empty()) << c.name;
    EXPECT_TRUE(temporary_files(s.host.research()).empty()) << c.name;
    EXPECT_EQ(g().paramObj.size(), user_count) << c.name << ": a lookup inserted a record";
    EXPECT_EQ(g().otherParamObj.size(), system_count) << c.name << ": a lookup inserted a record";
  }
}

// The user plan file is replaced first, and path and mode are asked for again for the second file.
// A failure at the second call thus falls between the two replacements, leaving a new user plan
// file beside an old system file, each of them whole.
TEST(WriteParamFile, FailureAtTheSecondFileLeavesItWhole) {
  struct Case {
    const char* fail_at;
    int call;  // the failing call, counted from the start of the save
  } cases[] = {{"get_research_path", 2}, {"is_trade", 2}, {"get_research_path", 1}, {"is_trade", 1}};
  for (const auto& c : cases) {
    FailingHost host(false);
    host.bind();
    initialize(host.context);
    host.clear_log();
    add_plan("512880.SS", "证券ETF", 2000);
    host.write_file("test_velmora_config.txt", "old user\n");
    host.write_file("test_velmora_param.tmp", "old system\n");
    std::string user = user_text_of_state();
    // Armed last, so that the setup above runs normally and counting starts with the save.
    host.fail_at = c.fail_at;
    host.fail_on_call = c.call;
    EXPECT_THROW(write_param_file(), Error) << c.fail_at << " #" << c.call;
    // With call 2 the first file has already been replaced; with call 1 nothing has.
    EXPECT_EQ(host.read_file("test_velmora_config.txt"), c.call == 2 ? user : "old user\n") << c.fail_at;
    EXPECT_EQ(host.read_file("test_velmora_param.tmp"), "old system\n") << c.fail_at;
    EXPECT_TRUE(host.log_texts().empty()) << c.fail_at;
    EXPECT_TRUE(temporary_files(host.research()).empty()) << c.fail_at;
  }
}

TEST(WriteParamFile, UnwritableFilesFailTheSave) {
  {
    // The system parameter file's name is taken by a directory: the rename
    // fails after the user plan file was replaced.
    Started s(true);
    add_plan("512880.SS", "证券ETF", 2000);
    ASSERT_EQ(mkdir((s.host.research() + "velmora_param.tmp").c_str(), 0755), 0);
    EXPECT_THROW(write_param_file(), Error);
    EXPECT_EQ(s.host.read_file("velmora_config.txt"), user_text_of_state());
    struct stat st {};
    ASSERT_EQ(stat((s.host.research() + "velmora_param.tmp").c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_TRUE(s.host.log_texts().empty());
    // The temporary file written for the failed rename must be removed by the save itself.
    EXPECT_TRUE(temporary_files(s.host.research()).empty());
  }
  {
    FailingHost host(false);
    host.bind();
    initialize(host.context);
    host.clear_log();
    add_plan("512880.SS", "证券ETF", 2000);
    // A directory that does not exist: the save must fail there rather than create it, which the
    // last check confirms.
    host.research_override = host.research() + "missing/";
    EXPECT_THROW(write_param_file(), Error);
    EXPECT_TRUE(host.log_texts().empty());
    EXPECT_FALSE(host.file_exists("missing"));
  }
}

TEST(ReplaceFileAtomically, RemovesOnlyItsOwnLeftovers) {
  Started s(false);
  add_plan("512880.SS", "证券ETF", 2000);
  // Process id and number differ from this process's own, as leftovers of an earlier run would;
  // the prefix alone marks them for removal.
  const std::vector<std::string> stale = {".test_velmora_config.txt.tmp-99999-0", ".test_velmora_param.tmp.tmp-1-7"};
  // Each name misses the pattern in one way: the other mode's file, an unrelated file, no .tmp-
  // part, no leading dot.
  const std::vector<std::string> kept = {".velmora_config.txt.tmp-1-1", "notes.txt", ".test_velmora_config.txt.bak",
                                         "test_velmora_config.txt.tmp-1-1"};
  for (const auto& n : stale) s.host.write_file(n, "\"x\":{},\n");
  for (const auto& n : kept) s.host.write_file(n, "keep");
  write_param_file();
  for (const auto& n : stale) EXPECT_FALSE(s.host.file_exists(n)) << n;
  for (const auto& n : kept) EXPECT_EQ(s.host.read_file(n), "keep") << n;
}

TEST(ReplaceFileAtomically, KeepsPermissionsAndFollowsALink) {
  ScriptedHost host;
  const std::string dir = host.research();
  struct stat st {};
  // Modes the new file is created with (0666 less the umask) and others.
  const mode_t umask_now = umask(022);
  // With umask 022 a new file gets 0644, so the other modes need to be set explicitly, and 0664
  // and 0666 hold bits that the umask strips. 0444 shows that the old file need not be writable,
  // as a rename needs rights on the directory only.
  for (mode_t mode : {0600, 0640, 0644, 0664, 0666, 0444}) {
    host.write_file("plain.txt", "old");
    ASSERT_EQ(chmod((dir + "plain.txt").c_str(), mode), 0);
    replace_file_atomically(dir + "plain.txt", "new", mode == 0600);
    ASSERT_EQ(stat((dir + "plain.txt").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, mode) << std::oct << mode;
    EXPECT_EQ(host.read_file("plain.txt"), "new");
    // Makes the file writable again for the next pass, which 0444 would prevent.
    ASSERT_EQ(chmod((dir + "plain.txt").c_str(), 0644), 0);
  }
  // The umask belongs to the whole process, so it is put back for the tests that follow.
  umask(umask_now);

  ASSERT_EQ(mkdir((dir + "kept").c_str(), 0755), 0);
  host.write_file("kept/real.txt", "old");
  // The target is relative to the link's directory. Renaming onto the link's own name would turn
  // the link into a plain file and leave kept/real.txt old, hence lstat below.
  ASSERT_EQ(symlink("kept/real.txt", (dir + "link.txt").c_str()), 0);
  replace_file_atomically(dir + "link.txt", "through the link", false);
  ASSERT_EQ(lstat((dir + "link.txt").c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  EXPECT_EQ(host.read_file("kept/real.txt"), "through the link");
  // Both directories are checked, since a temporary file could lie beside the link or beside the
  // real file.
  EXPECT_TRUE(temporary_files(dir).empty());
  EXPECT_TRUE(temporary_files(dir + "kept").empty());
}

// A temporary name left in use (as by another replacement of the same file
// at the same moment) is passed over, and left as it is.
TEST(ReplaceFileAtomically, ATemporaryNameInUseMakesWayForAnother) {
  ScriptedHost host;
  const std::string dir = host.research();
  replace_file_atomically(dir + "r.txt", "first", false);  // after the scan for leftovers
  // The name is the prefix, this process's id and a number; number 0 is occupied here. Planted
  // before the first replacement, it would be swept away as a leftover.
  const std::string busy = temporary_prefix("r.txt") + std::to_string(getpid()) + "-0";
  host.write_file(busy, "in use");
  replace_file_atomically(dir + "r.txt", "second", false);
  replace_file_atomically(dir + "r.txt", "third", false);
  EXPECT_EQ(host.read_file("r.txt"), "third");
  EXPECT_EQ(host.read_file(busy), "in use");
  EXPECT_EQ(temporary_files(dir), std::vector<std::string>{busy});
}

// A file size limit makes the write of the temporary file fail (or, with the
// default signal action, kills the process in the middle of it): the old
// files stay whole either way, and the next save clears the leftover.
TEST(WriteParamFile, FileSizeLimitLeavesTheOldFilesWhole) {
  for (bool ignore_signal : {true, false}) {
    Started s(false);
    add_plan("512880.SS", "证券ETF", 2000);
    write_param_file();
    const std::string old_user = s.host.read_file("test_velmora_config.txt");
    const std::string old_system = s.host.read_file("test_velmora_param.tmp");
    // Forty names of 200 bytes are 8000 bytes, well past the 4096 allowed below, so the write
    // already fails at the user plan file.
    for (int i = 0; i < 40; ++i) add_plan("6000" + std::to_string(10 + i) + ".SS", std::string(200, 'n'), i);
    // The limit is lowered in a child because it could not be raised again; the parent needs to
    // save the same large state afterwards.
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      rlimit limit{4096, 4096};
      setrlimit(RLIMIT_FSIZE, &limit);
      // Ignored, the signal turns into a write error that the save reports by throwing. By default
      // it kills the process during the write.
      signal(SIGXFSZ, ignore_signal ? SIG_IGN : SIG_DFL);
      try {
        write_param_file();
      } catch (const Error&) {
        // _exit skips the destructors and exit handlers copied from the parent, so the child
        // cannot disturb the test run. Code 3 tells a failed save from a completed one.
        _exit(3);
      }
      _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    if (ignore_signal) {
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 3) << "the save must fail, status " << status;
      EXPECT_TRUE(temporary_files(s.host.research()).empty());
    } else {
      // A killed process cannot clean up, so leftovers are not checked here but after the next
      // save.
      EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGXFSZ) << "status " << status;
    }
    EXPECT_EQ(s.host.read_file("test_velmora_config.txt"), old_user) << "ignore_signal=" << ignore_signal;
    EXPECT_EQ(s.host.read_file("test_velmora_param.tmp"), old_system) << "ignore_signal=" << ignore_signal;
    s.host.clear_log();
    write_param_file();
    EXPECT_EQ(s.host.read_file("test_velmora_config.txt"), user_text_of_state());
    EXPECT_TRUE(temporary_files(s.host.research()).empty());
  }
}

// The state of save number v: every plan holds v shares, every system record
// v consecutive buys.
void set_version(std::int64_t v) {
  // One number in every record of both maps lets a file's version be read from a single field and
  // the versions of the two files be compared.
  for (const auto& code : g().security) {
    g().paramObj.at(code).set("planPositionAmount", v);
    g().otherParamObj.at(code).set("contiuneBuyCnt", v);
  }
}

// Reads one record file the way the loader does and returns the version it
// holds, after checking that its text is exactly that version's whole text.
std::int64_t version_on_disk(bool user, const std::string& path) {
  std::string text = read_record_text(path);
  Record entries = user ? parse_plan_notation(prepare_text(text, true)) : parse_strict_json(prepare_text(text, true));
  EXPECT_EQ(entries.keys(), g().security);
  // Only the first code's field is read. A file mixing two saves is caught below, where the whole
  // text must match this version in every line.
  std::int64_t v = entries.at(g().security.front()).map().at(user ? "planPositionAmount" : "contiuneBuyCnt").as_int();
  // Changes the global state as a side effect: the expected text can only be composed from records
  // at version v. Callers must set their own version before saving again.
  set_version(v);
  EXPECT_EQ(text, user ? user_text_of_state() : system_text_of_state()) << "a file holds a partial text";
  return v;
}

// A child process saves in a loop with changing records and is killed with
// SIGKILL at random moments. After every kill both files parse, each holds the
// whole text of one save, neither goes back to an older save, the system file
// is never ahead of the user plan file, and at most one temporary file per
// record file is left (none is ever read as a record file).
TEST(WriteParamFile, KilledSaverAlwaysLeavesWholeFiles) {
  struct Mode {
    bool live;
    int kills;
  } modes[] = {{false, 200}, {true, 50}};
  for (const auto& mode : modes) {
    Started s(mode.live);
    add_plan("512880.SS", "证券ETF", 0);
    // Quotes and a line break in a name must survive both notations, or the text would not parse
    // back.
    add_plan("159915.SZ", "创业板\"ETF\"\n", 0);
    add_plan("000001.SZ", "平安银行", 0);
    set_version(0);
    // Version 0 gives both files a whole content before the first kill.
    write_param_file();
    const std::string user_path = user_plan_path();
    const std::string system_path = system_param_path();
    const std::string user_name = user_plan_file_name(mode.live);
    const std::string system_name = system_param_file_name(mode.live);

    // The seed is fixed for each mode, so the pauses repeat between runs, though the point a kill
    // hits still depends on scheduling.
    std::mt19937 rng(20240305u + static_cast<unsigned>(mode.live));
    std::uniform_int_distribution<int> pause_us(0, 4000);
    std::int64_t next = 1, last_user = 0, last_system = 0;
    auto started = std::chrono::steady_clock::now();
    for (int k = 0; k < mode.kills; ++k) {
      // The child reports its first finished save through this pipe, so each round is sure to
      // advance by at least one version.
      int ready[2];
      ASSERT_EQ(pipe(ready), 0);
      pid_t pid = fork();
      ASSERT_GE(pid, 0);
      if (pid == 0) {
        // Ends the child if the parent stops before killing it, since the loop below has no end of
        // its own.
        alarm(20);
        close(ready[0]);
        for (std::int64_t v = next;; ++v) {
          set_version(v);
          write_param_file();
          s.host.clear_log();
          if (v == next) {
            // The first save is done: from here on the kill lands anywhere.
            (void)!write(ready[1], "r", 1);
            close(ready[1]);
          }
        }
      }
      // Without this the parent would hold the write end open itself, and the read below would
      // block forever if the child died early instead of returning 0.
      close(ready[1]);
      char byte = 0;
      ASSERT_EQ(read(ready[0], &byte, 1), 1) << "the saver did not start";
      close(ready[0]);
      usleep(static_cast<useconds_t>(pause_us(rng)));
      kill(pid, SIGKILL);
      int status = 0;
      ASSERT_EQ(waitpid(pid, &status, 0), pid);
      ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "the saver ended by itself: " << status;

      std::int64_t user_v = version_on_disk(true, user_path);
      std::int64_t system_v = version_on_disk(false, system_path);
      // The checks inside version_on_disk do not stop the test, so the loop is ended here at the
      // first bad file.
      ASSERT_FALSE(::testing::Test::HasFailure()) << "after kill " << k;
      ASSERT_GE(user_v, last_user) << "a save was lost at kill " << k;
      ASSERT_GE(system_v, last_system) << "a save was lost at kill " << k;
      // The user plan file is replaced first, so a kill between the two replacements can leave
      // user 7 beside system 6, but not the reverse.
      ASSERT_LE(system_v, user_v) << "kill " << k << ": the system file is ahead of the user plan file";
      last_user = user_v;
      last_system = system_v;
      // Starts the next child above both files. After user 7 and system 6 it begins with 8, so an
      // older version found later means a lost save.
      next = user_v + 1;

      int user_temps = 0, system_temps = 0;
      for (const auto& n : listing(s.host.research())) {
        if (n.starts_with(temporary_prefix(user_name))) {
          ++user_temps;
        } else if (n.starts_with(temporary_prefix(system_name))) {
          ++system_temps;
        } else {
          EXPECT_TRUE(n == user_name || n == system_name || n == "test_velmora_log.log") << "unexpected file " << n;
        }
      }
      // One may remain from the interrupted write. More would mean that saves do not clear what
      // earlier kills left.
      EXPECT_LE(user_temps, 1) << "kill " << k;
      EXPECT_LE(system_temps, 1) << "kill " << k;
    }
    auto seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    // Versions start at 0 and each round adds at least one, so 200 kills must end at version 200
    // or higher.
    EXPECT_GE(last_user, mode.kills) << "every saver completes at least its first save";
    RecordProperty(mode.live ? "live_seconds" : "backtest_seconds", std::to_string(seconds));
    std::printf("live=%d: %d kills in %.2f s, %lld saves\n", mode.live, mode.kills, seconds,
                static_cast<long long>(last_user));

    // The state still holds the version last read from the system file, so it is moved on before a
    // final, undisturbed save that must clear the last leftovers.
    set_version(next);
    write_param_file();
    EXPECT_TRUE(temporary_files(s.host.research()).empty());
  }
}

}  // namespace
}  // namespace velmora
