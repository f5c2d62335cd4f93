// The strategy log file: line layout, names, modes, failures.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>

#include "core/error.hpp"
#include "lifecycle/callbacks.hpp"
#include "state/state.hpp"
#include "state/strategy_log.hpp"
#include "support/scripted_host.hpp"

namespace velmora {
namespace {

// The fixed clock's 2024-03-05 09:31:02 plus one blank; the expected lines match only because
// bind() pins the clock to that second.
const std::string kStamp = "2024-03-05 09:31:02 ";

// A plan with nothing but a name, which is all the expected prefix needs.
Record plan_named(const std::string& name) {
  Record r;
  r.set("name", name);
  return r;
}

// Runs the same cases in both modes. A code with a plan gets the plan's name in front, while the
// pseudo codes "all" and " " and a code without a plan are written bare. In the third case the + 1
// steps past one of two blanks, so the line starts with the single blank that is the code itself.
TEST(WriteLogFile, LineLayoutForPlannedCodesPseudoCodesAndEmptyTexts) {
  struct Case {
    const char* code;
    const char* text;
    const char* line;     // after the time stamp and its blank
    const char* message;  // what the host log receives
  } cases[] = {
      {"512880.SS", " 计划完成", "证券ETF512880.SS 计划完成", "证券ETF512880.SS 计划完成"},
      {"all", "所有计划完成", "all所有计划完成", "all所有计划完成"},
      {" ", "错误：用户参数错误", "  错误：用户参数错误" + 1, " 错误：用户参数错误"},
      {"512880.SS", "", "证券ETF512880.SS", "证券ETF512880.SS"},
      {"159915.SZ", " x", "159915.SZ x", "159915.SZ x"},  // no plan: no name
  };
  for (bool live : {true, false}) {
    testing::ScriptedHost host(live);
    host.bind();
    initialize(host.context);
    g().paramObj.set("512880.SS", plan_named("证券ETF"));
    // Drops whatever initialize() logged, so that log_texts() below holds the messages of the
    // cases alone.
    host.clear_log();
    // In a backtest the file already holds a start line after initialize(); in live mode it gets
    // none.
    std::string expected_file = live ? "" : kStamp + "开始回测\n";
    for (const auto& c : cases) {
      write_log_file(c.code, c.text);
      expected_file += kStamp + c.line + "\n";
    }
    EXPECT_EQ(host.read_file(live ? "velmora_log.log" : "test_velmora_log.log"), expected_file) << "live=" << live;
    std::vector<std::string> messages;
    for (const auto& c : cases) messages.push_back(c.message);
    EXPECT_EQ(host.log_texts(), messages);
    // Writing must not touch the other mode's file.
    EXPECT_FALSE(host.file_exists(live ? "test_velmora_log.log" : "velmora_log.log"));
  }
}

// The second initialize() stands for a restart: the older line and "allx" must both survive it,
// with no extra line added.
TEST(WriteLogFile, LiveFileKeepsItsLinesAcrossARestart) {
  testing::ScriptedHost host(true);
  host.write_file("velmora_log.log", "2024-01-01 00:00:00 old\n");
  host.bind();
  initialize(host.context);
  write_log_file("all", "x");
  initialize(host.context);
  write_log_file("all", "y");
  EXPECT_EQ(host.read_file("velmora_log.log"), "2024-01-01 00:00:00 old\n" + kStamp + "allx\n" + kStamp + "ally\n");
}

// What stands at the log's name that is no regular file of its own: each
// write of either mode (the backtest's start line, a line of an event) is
// refused at once with what is there, nothing is written through it or
// created behind it, and nothing reaches the host log. The FIFO without a
// reader comes last: opened by name it would block the test for good.
TEST(WriteLogFile, ANameThatIsNoRegularFileOfItsOwnIsRefusedUnwritten) {
  namespace fs = std::filesystem;
  // What to put at `path`; `outside` and `nowhere` are a file elsewhere and
  // a name that nothing has.
  using Make = std::function<void(const std::string& path, const std::string& outside, const std::string& nowhere)>;
  struct Case {
    const char* name;
    Make make;
    std::string reason;
    bool reader = false;  // a FIFO held open for reading by the test
  };
  const auto fifo = [](const std::string& p, const std::string&, const std::string&) {
    ASSERT_EQ(::mkfifo(p.c_str(), 0644), 0);
  };
  const Case cases[] = {
      {"a link to a file elsewhere", [](auto& p, auto& outside, auto&) { fs::create_symlink(outside, p); },
       "it is a symbolic link, not a regular file"},
      {"a dangling link", [](auto& p, auto&, auto& nowhere) { fs::create_symlink(nowhere, p); },
       "it is a symbolic link, not a regular file"},
      {"a FIFO with a reader", fifo, "it is a FIFO, not a regular file", true},
      {"a directory", [](auto& p, auto&, auto&) { fs::create_directory(p); }, "it is a directory, not a regular file"},
      {"a second hard link of a file elsewhere", [](auto& p, auto& outside, auto&) { fs::create_hard_link(outside, p); },
       "it has 2 hard links: writing it would change another file too"},
      {"a FIFO", fifo, "it is a FIFO, not a regular file"},
  };
  for (const auto& c : cases) {
    for (bool live : {true, false}) {
      for (bool start_line : {false, true}) {
        if (start_line && live) continue;  // only a backtest writes one
        SCOPED_TRACE(std::string(c.name) + (live ? ", live" : ", backtest") + (start_line ? ", start line" : ""));
        testing::ScriptedHost host(live);
        host.bind();
        initialize(host.context);
        host.clear_log();
        const std::string path = strategy_log_path();
        const std::string outside = host.research() + "outside", nowhere = host.research() + "nowhere";
        host.write_file("outside", "precious\n");
        fs::remove(path);
        c.make(path, outside, nowhere);
        const int reader = c.reader ? ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC) : -1;
        try {
          if (start_line) {
            start_backtest_log_file();
          } else {
            write_log_file("all", "x");
          }
          ADD_FAILURE() << "written";
        } catch (const IoError& e) {
          EXPECT_EQ(std::string(e.what()), "OSError: cannot open " + path + ": " + c.reason);
        }
        EXPECT_TRUE(host.log_entries.empty());
        EXPECT_EQ(host.read_file("outside"), "precious\n");
        EXPECT_FALSE(fs::exists(nowhere));
        if (reader >= 0) {
          char byte = 0;
          EXPECT_LE(::read(reader, &byte, 1), 0) << "written into the FIFO";
          ::close(reader);
        }
      }
    }
  }
}

TEST(WriteLogFile, AMissingResearchDirectoryFailsBeforeTheHostLog) {
  testing::ScriptedHost host(true);
  host.bind();
  initialize(host.context);
  host.clear_log();
  // Set only after initialize(), so the scripted failure hits the write and not the setup.
  host.fail_operation = "get_research_path";
  EXPECT_THROW(write_log_file("all", "x"), Error);
  EXPECT_TRUE(host.log_entries.empty());
}

}  // namespace
}  // namespace velmora
