// The run files of a research directory as the run opens them: each through
// the file guard, so that what is opened is what is checked.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <functional>
#include <string>

#include "core/error.hpp"
#include "sim/run_files.hpp"
#include "sim_fixture.hpp"

namespace velmora::sim::testing {
namespace {

// Something else put at a run file's name after the run checked the names
// and kept the earlier files (as another process could, in between) is
// refused when the run opens the file: no wait on a FIFO, no write through a
// link, whichever of the three files it is, also for a host log given by a
// path that names the directory's own.
TEST(RunFiles, ARunFileSwappedAfterTheCheckIsRefusedWhenItIsOpened) {
  struct Kind {
    const char* name;
    std::function<void(const fs::path&, const fs::path& outside)> make;
  };
  // The FIFO last: opened by name it would block the test for good.
  const Kind kinds[] = {
      {"a symbolic link", [](const fs::path& p, const fs::path& outside) { fs::create_symlink(outside, p); }},
      {"a directory", [](const fs::path& p, const fs::path&) { fs::create_directory(p); }},
      {"a FIFO", [](const fs::path& p, const fs::path&) { ASSERT_EQ(::mkfifo(p.c_str(), 0644), 0); }},
  };
  for (const auto& kind : kinds) {
    for (const char* file : {"host.log", "trades.csv", "equity.csv"}) {
      for (bool spelled : {false, true}) {
        if (spelled && std::string(file) != "host.log") continue;
        SCOPED_TRACE(std::string(file) + (spelled ? " given as --host-log" : "") + ", " + kind.name);
        Fixture f;
        const fs::path outside = f.tmp.path / "outside";
        write_file(outside, "precious\n");
        const fs::path p = f.research / file;
        RunConfig cfg;
        cfg.start = parse_date(f.day(0));
        cfg.end = cfg.start;
        if (spelled) cfg.host.host_log_path = (f.research / "." / file).string();
        // Called between the check and the opens.
        cfg.mark_run_files = [&](const std::vector<std::string>&) { kind.make(p, outside); };
        try {
          f.run(false, "", cfg);
          ADD_FAILURE() << "the run went on";
        } catch (const Error& e) {
          const std::string reason = std::string("it is ") + kind.name + ", not a regular file";
          EXPECT_EQ(std::string(e.what()), "cannot write the run file " + (spelled ? cfg.host.host_log_path : p.string()) +
                                               ": " + reason);
        }
        EXPECT_EQ(read_file(outside), "precious\n");
      }
    }
  }
}

}  // namespace
}  // namespace velmora::sim::testing
