// The host log as a file: every entry logged before a flush is in the file
// after it, whole and in order, whatever the entries' sizes; what is logged
// after the last flush is written when the host ends.
#include <gtest/gtest.h>

#include <string>

#include "core/value.hpp"
#include "sim/sim_host.hpp"
#include "sim_fixture.hpp"

namespace velmora::sim::testing {
namespace {

TEST(HostLog, EntriesOfAnySizeAreInTheFileAfterEachFlushAndAtTheEnd) {
  Fixture f;
  MarketData md = MarketData::load(f.data.string());
  HostConfig cfg;
  cfg.research_dir = f.research.string();
  const fs::path log = f.research / "host.log";
  std::string want;
  {
    SimHost host(md, cfg);
    host.set_time_text("2024-05-06 09:31:00");
    const std::string stamp = "2024-05-06 09:31:00 ";
    // Entries small and large: several times the size in which the log is
    // written out, one of them larger than that size by itself.
    const std::string sizes[] = {std::string(10, 'a'), std::string(40000, 'b'), std::string(70000, 'c'),
                                 std::string(1, 'd'), std::string(200000, 'e'), "two\nlines"};
    for (const std::string& text : sizes) {
      host.log().info(Value(text));
      want += stamp + "INFO " + text + "\n";
    }
    host.log().error("失败");
    want += stamp + "ERROR 失败\n";
    host.note("a note");
    want += stamp + "HOST a note\n";
    host.flush_log();
    EXPECT_EQ(read_file(log), want);

    host.log().info(Value(std::string(30, 'f')));
    want += stamp + "INFO " + std::string(30, 'f') + "\n";
    host.flush_log();
    EXPECT_EQ(read_file(log), want);

    host.log().info(Value("after the last flush"));
    want += stamp + "INFO after the last flush\n";
  }
  EXPECT_EQ(read_file(log), want);
}

}  // namespace
}  // namespace velmora::sim::testing
