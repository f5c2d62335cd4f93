// The sample plan: its bytes, append mode, the mode's file and its report.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>

#include "core/error.hpp"
#include "lifecycle/callbacks.hpp"
#include "params/public_params.hpp"
#include "params/sample_plan.hpp"
#include "support/scripted_host.hpp"

namespace velmora {
namespace {

// The expected bytes are spelled out by hand instead of being built from kSamplePlanText, so any
// change in key order, number format or spacing fails the comparison. Each entry ends in a comma
// and a line feed, which lets entries follow one another directly.
const std::string kFirstLine =
    "\"512880.SS\":{\"name\":\"证券ETF\",\"planTotalShares\":0,\"minHoldPercent\":0,\"isAutoParam\":\"否\","
    "\"basePrice\":9999,\"upPrice\":1,\"downPrice\":0.84,\"upGridRate\":0.01,\"downGridRate\":0.008,"
    "\"oneGridAmount\":1000,\"firstBuyFlag\":\"手工填写\",\"firstBuyGrids\":2,\"planPositionAmount\":2000},\n";
const std::string kSecondLine =
    "\"512660.SS\":{\"name\":\"军工ETF\",\"planTotalShares\":0,\"minHoldPercent\":0,\"isAutoParam\":\"否\","
    "\"basePrice\":9999,\"upPrice\":1.3,\"downPrice\":1.041,\"upGridRate\":0.01,\"downGridRate\":0.008,"
    "\"oneGridAmount\":1000,\"firstBuyFlag\":\"手工填写\",\"firstBuyGrids\":3,\"planPositionAmount\":3000},\n";

// Sizes count bytes, not characters: the seven Chinese characters in each line take 21 bytes in
// UTF-8. The second line is 3 bytes longer because 1.3 and 1.041 replace 1 and 0.84.
TEST(SamplePlan, IsTwoEntryLinesOf273And276Bytes) {
  EXPECT_EQ(kFirstLine.size(), 273u);
  EXPECT_EQ(kSecondLine.size(), 276u);
  EXPECT_EQ(std::string(kSamplePlanText), kFirstLine + kSecondLine);
  EXPECT_EQ(std::string(kSamplePlanText).size(), 549u);
}

TEST(SamplePlan, GoesToTheModesFileOnlyAndReportsItsFullPath) {
  for (bool live : {true, false}) {
    testing::ScriptedHost host(live);
    host.bind();
    initialize(host.context);
    // Drops whatever was logged during setup, since the comparison below demands exactly one
    // message.
    host.clear_log();
    writeDefaultConfigFile();
    std::string mine = live ? "velmora_config.txt" : "test_velmora_config.txt";
    std::string other = live ? "test_velmora_config.txt" : "velmora_config.txt";
    EXPECT_EQ(host.read_file(mine), kFirstLine + kSecondLine) << mine;
    EXPECT_FALSE(host.file_exists(other)) << other;
    // The path is research() joined to the file name with nothing between them.
    EXPECT_EQ(host.log_texts(),
              (std::vector<std::string>{"样例配置文件已生成，请修改" + host.research() + mine + "后，重启策略！"}));
  }
}

TEST(SamplePlan, AppendsAfterExistingContentEvenWithoutAFinalLineFeed) {
  testing::ScriptedHost host(true);
  host.bind();
  initialize(host.context);
  // With no line feed after the note, the first entry lands on the same line.
  host.write_file("velmora_config.txt", "# my notes");
  writeDefaultConfigFile();
  EXPECT_EQ(host.read_file("velmora_config.txt"), "# my notes" + kFirstLine + kSecondLine);
  // A second call neither replaces nor detects the earlier copy: 10 bytes of notes grow to 559,
  // then 1108.
  writeDefaultConfigFile();
  EXPECT_EQ(host.read_file("velmora_config.txt"), "# my notes" + kFirstLine + kSecondLine + kFirstLine + kSecondLine);
}

// The two default texts the strategy writes, the sample plan and the public
// parameter file's, keep the record files' rule for links: a link to a
// regular file is followed (the sample appended to the file it names, the
// public defaults written over it) and a dangling one creates the file it
// names. What the name reaches that is no regular file of its own (a FIFO, a
// device, a directory, a file with another hard link) is refused at once:
// nothing is written, nothing logged. The FIFO without a reader comes last:
// opened by name it would block the test for good.
TEST(DefaultTexts, FollowALinkAsTheRecordFilesDoAndRefuseAnythingButARegularFileOfItsOwn) {
  namespace fs = std::filesystem;
  struct Writer {
    const char* file;
    std::function<void()> write;
    std::string fresh;  // what a file created holds afterwards
    std::string after;  // what a file that held "old\n" holds afterwards
    std::string report;
  };
  const std::string sample = kFirstLine + kSecondLine;
  const Writer writers[] = {
      {"velmora_config.txt", [] { writeDefaultConfigFile(); }, sample, "old\n" + sample, "样例配置文件已生成，请修改"},
      {"velmora_public_param.tmp", [] { writeDefaultPublicConfigFile(); }, kDefaultPublicText, kDefaultPublicText,
       "公共配置配置文件已生成："},
  };
  // What to put at `path`; `outside` holds "old\n", `nowhere` is a name that nothing has.
  using Make = std::function<void(const std::string& path, const std::string& outside, const std::string& nowhere)>;
  struct Case {
    const char* name;
    Make make;
    std::string reason;   // "" when the text is written
    bool reader = false;  // a FIFO held open for reading by the test
  };
  const auto fifo = [](const std::string& p, const std::string&, const std::string&) {
    ASSERT_EQ(::mkfifo(p.c_str(), 0644), 0);
  };
  const Case cases[] = {
      {"a link to a file elsewhere", [](auto& p, auto& outside, auto&) { fs::create_symlink(outside, p); }, ""},
      {"a dangling link", [](auto& p, auto&, auto& nowhere) { fs::create_symlink(nowhere, p); }, ""},
      {"a FIFO with a reader", fifo, "it is a FIFO, not a regular file", true},
      {"a link to a device", [](auto& p, auto&, auto&) { fs::create_symlink("/dev/null", p); },
       "it is a character device, not a regular file"},
      {"a directory", [](auto& p, auto&, auto&) { fs::create_directory(p); }, "it is a directory, not a regular file"},
      {"a second hard link of a file elsewhere", [](auto& p, auto& outside, auto&) { fs::create_hard_link(outside, p); },
       "it has 2 hard links: writing it would change another file too"},
      {"a FIFO", fifo, "it is a FIFO, not a regular file"},
  };
  for (const auto& c : cases) {
    for (const auto& w : writers) {
      SCOPED_TRACE(std::string(w.file) + ": " + c.name);
      testing::ScriptedHost host(true);
      host.bind();
      initialize(host.context);
      host.clear_log();
      const std::string path = host.research() + w.file;
      const std::string outside = host.research() + "outside", nowhere = host.research() + "nowhere";
      host.write_file("outside", "old\n");
      fs::remove(path);
      c.make(path, outside, nowhere);
      const int reader = c.reader ? ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC) : -1;
      if (c.reason.empty()) {
        w.write();
        EXPECT_TRUE(fs::is_symlink(path)) << "the link is kept";
        if (std::string(c.name) == "a dangling link") {
          EXPECT_EQ(host.read_file("nowhere"), w.fresh);
        } else {
          EXPECT_EQ(host.read_file("outside"), w.after);
        }
        ASSERT_EQ(host.log_texts().size(), 1u);
        EXPECT_EQ(host.log_texts()[0].rfind(w.report, 0), 0u) << host.log_texts()[0];
        continue;
      }
      try {
        w.write();
        ADD_FAILURE() << "written";
      } catch (const IoError& e) {
        EXPECT_EQ(std::string(e.what()), "OSError: cannot open " + path + ": " + c.reason);
      }
      EXPECT_TRUE(host.log_texts().empty());
      EXPECT_EQ(host.read_file("outside"), "old\n");
      if (reader >= 0) {
        char byte = 0;
        EXPECT_LE(::read(reader, &byte, 1), 0) << "written into the FIFO";
        ::close(reader);
      }
    }
  }
}

}  // namespace
}  // namespace velmora
