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

// Which files of a research directory a path names, in any spelling: the
// run files and the files an earlier run kept, the lock, the strategy's files
// of both modes, their .bad- copies and temporary files, also through links
// that end at one not made yet, and under another name of the same file (a
// hard link); and what is not the directory's although it looks alike.
TEST(RunFiles, APathNamesAFileOfTheResearchDirectoryInAnySpelling) {
  TempDir t;
  const fs::path r = t.path / "r";
  fs::create_directories(r / "sub");
  const fs::path link_to_dir = t.path / "r-link";
  fs::create_directory_symlink(r, link_to_dir);
  // A run file of the directory that is a link to a file elsewhere, and a
  // link elsewhere to a file of the directory.
  write_file(t.path / "elsewhere.csv", "x\n");
  fs::create_symlink(t.path / "elsewhere.csv", r / "trades.csv");
  write_file(r / "equity.csv", "x\n");
  fs::create_symlink(r / "equity.csv", t.path / "to-equity.csv");
  // Links that end at a file of the directory that does not exist yet (a
  // write through them would create it): absolute, relative to the link's
  // own directory, through the link to the directory, one after another.
  fs::create_symlink(r / "test_velmora_log.log", t.path / "to-log");
  fs::create_symlink("r/trades-20240305-093102.csv", t.path / "to-kept");
  fs::create_symlink(link_to_dir / "velmora_config.txt", t.path / "via-dir-link");
  fs::create_symlink(r / ".velmora.lock", t.path / "chain-2");
  fs::create_symlink("chain-2", t.path / "chain-1");
  fs::create_symlink(t.path / "nowhere.log", t.path / "to-nowhere");
  // Other names of files of the directory: hard links, and a link to one.
  fs::create_hard_link(r / "equity.csv", t.path / "hard-equity.csv");
  write_file(r / "host-20240101-000000.log", "x\n");
  fs::create_hard_link(r / "host-20240101-000000.log", t.path / "hard-kept.log");
  write_file(r / "host.log", "x\n");
  fs::create_hard_link(r / "host.log", t.path / "hard-host.log");
  fs::create_symlink(t.path / "hard-equity.csv", t.path / "to-hard-equity.csv");
  const std::string rs = r.string();
  struct Case {
    std::string path;
    std::string named;
  };
  const Case cases[] = {
      {rs + "/host.log", "host.log"},
      {rs + "/./host.log", "host.log"},
      {rs + "//host.log", "host.log"},
      {rs + "/sub/../host.log", "host.log"},
      {(link_to_dir / "host.log").string(), "host.log"},
      {fs::relative(r / "host.log", fs::current_path()).string(), "host.log"},
      {rs + "/trades.csv", "trades.csv"},
      {(t.path / "elsewhere.csv").string(), "trades.csv"},
      {(t.path / "to-equity.csv").string(), "equity.csv"},
      {rs + "/.velmora.lock", ".velmora.lock"},
      {rs + "/test_velmora_config.txt", "test_velmora_config.txt"},
      {rs + "/velmora_config.txt", "velmora_config.txt"},
      {rs + "/test_velmora_param.tmp", "test_velmora_param.tmp"},
      {(link_to_dir / "velmora_param.tmp").string(), "velmora_param.tmp"},
      {rs + "/velmora_public_param.tmp", "velmora_public_param.tmp"},
      {rs + "/test_velmora_log.log", "test_velmora_log.log"},
      {rs + "/velmora_log.log", "velmora_log.log"},
      {rs + "/host-20240305-093102.log", "host-20240305-093102.log"},
      {rs + "/trades-20240305-093102-2.csv", "trades-20240305-093102-2.csv"},
      {rs + "/equity-20240305-093102.csv", "equity-20240305-093102.csv"},
      {rs + "/velmora_param.tmp.bad-20240305-093102", "velmora_param.tmp.bad-20240305-093102"},
      {rs + "/velmora_public_param.tmp.bad-20240305-093102-3", "velmora_public_param.tmp.bad-20240305-093102-3"},
      {rs + "/.test_velmora_config.txt.tmp-4242-0", ".test_velmora_config.txt.tmp-4242-0"},
      {(t.path / "to-log").string(), "test_velmora_log.log"},
      {(t.path / "to-kept").string(), "trades-20240305-093102.csv"},
      {(t.path / "via-dir-link").string(), "velmora_config.txt"},
      {(t.path / "chain-1").string(), ".velmora.lock"},
      {(t.path / "hard-equity.csv").string(), "equity.csv"},
      {(t.path / "hard-kept.log").string(), "host-20240101-000000.log"},
      {(t.path / "hard-host.log").string(), "host.log"},
      {(t.path / "to-hard-equity.csv").string(), "equity.csv"},
      {(t.path / "to-nowhere").string(), ""},
      {(t.path / "not-yet" / "trades.csv").string(), ""},
      {rs + "/notes.txt", ""},
      {rs + "/sub/trades.csv", ""},
      {rs + "/host.log.bak", ""},
      {rs + "/host-2024.log", ""},
      {rs + "/host-20240305-093102-x.log", ""},
      {rs + "/trades-20240305-093102.log", ""},
      {rs + "/velmora_param.tmp.bad-", ""},
      {rs + "/test_velmora_config.txt.tmp-1-0", ""},
      {rs, ""},
      {rs + "/", ""},
      {(t.path / "host.log").string(), ""},
  };
  for (const auto& c : cases) EXPECT_EQ(research_file_named(rs, c.path), c.named) << c.path;
  // A directory that does not exist yet has its files all the same.
  EXPECT_EQ(research_file_named((t.path / "not-yet").string(), (t.path / "not-yet" / "trades.csv").string()),
            "trades.csv");
  EXPECT_EQ(research_file_named((t.path / "not-yet").string() + "/", (t.path / "not-yet/./.velmora.lock").string()),
            ".velmora.lock");
}

// Something else put at a run file's name after the run checked the names
// and kept the earlier files (as another process could, in between) is
// refused when the run opens the file: no wait on a FIFO, no write through a
// link or into another hard link, whichever of the three files it is, also
// for a host log given by a path that names the directory's own.
TEST(RunFiles, ARunFileSwappedAfterTheCheckIsRefusedWhenItIsOpened) {
  struct Kind {
    const char* name;
    std::function<void(const fs::path&, const fs::path& outside)> make;
    std::string reason;
  };
  // The FIFO last: opened by name it would block the test for good.
  const Kind kinds[] = {
      {"a symbolic link", [](const fs::path& p, const fs::path& outside) { fs::create_symlink(outside, p); },
       "it is a symbolic link, not a regular file"},
      {"a directory", [](const fs::path& p, const fs::path&) { fs::create_directory(p); },
       "it is a directory, not a regular file"},
      {"a second hard link", [](const fs::path& p, const fs::path& outside) { fs::create_hard_link(outside, p); },
       "it has 2 hard links: writing it would change another file too"},
      {"a FIFO", [](const fs::path& p, const fs::path&) { ASSERT_EQ(::mkfifo(p.c_str(), 0644), 0); },
       "it is a FIFO, not a regular file"},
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
          EXPECT_EQ(std::string(e.what()), "cannot write the run file " + (spelled ? cfg.host.host_log_path : p.string()) +
                                               ": " + kind.reason);
        }
        EXPECT_EQ(read_file(outside), "precious\n");
      }
    }
  }
}

}  // namespace
}  // namespace velmora::sim::testing
