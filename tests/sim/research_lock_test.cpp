// The lock of a research directory and what its file says: the run that
// holds it, and the start of the run whose run files stand in the directory,
// read from lock files of every form (an earlier version's single line, the
// two lines, an unknown or broken content).
#include <unistd.h>

#include <regex>

#include "sim/research_lock.hpp"
#include "sim_fixture.hpp"

namespace velmora::sim::testing {
namespace {

const std::string kFile = ResearchLock::kFileName;

// What a run that holds the lock writes: its process id and start, and the
// start of the run of the run files ("unknown" for "").
std::string lock_text(const ResearchLock& lock, const std::string& run_files) {
  return std::to_string(::getpid()) + " " + lock.start() + "\nrun files: " +
         (run_files.empty() ? std::string("unknown") : run_files) + "\n";
}

TEST(ResearchLock, TakesTheRunFilesStartFromTheLockFileItFinds) {
  struct Case {
    const char* name;
    bool exists;
    std::string content;
    std::string run_files;  // the earlier run files' start it reads
  };
  const Case cases[] = {
      {"no lock file", false, "", ""},
      {"an empty lock file", true, "", ""},
      {"an earlier version's single line", true, "4242 20240305-093102\n", "20240305-093102"},
      {"a run that wrote its run files", true, "4242 20240305-093102\nrun files: 20240305-093102\n", "20240305-093102"},
      {"a run that ended before it wrote any", true, "4243 20240306-100000\nrun files: 20240305-093102\n",
       "20240305-093102"},
      {"a run that found no start to name", true, "4243 20240306-100000\nrun files: unknown\n", ""},
      {"a run-files line cut short", true, "4243 20240306-100000\nrun files: 2024030\n", ""},
      {"a line that is no lock", true, "not a lock\n", ""},
  };
  for (const auto& c : cases) {
    TempDir dir;
    if (c.exists) write_file(dir.path / kFile, c.content);
    ResearchLock lock(dir.path.string());
    EXPECT_EQ(lock.earlier_start(), c.run_files) << c.name;
    EXPECT_TRUE(std::regex_match(lock.start(), std::regex(R"(\d{8}-\d{6})"))) << c.name << ": " << lock.start();
    // Until this run marks the run files as its own, the file keeps naming
    // the earlier run as theirs.
    EXPECT_EQ(read_file(dir.path / kFile), lock_text(lock, c.run_files)) << c.name;
    lock.mark_run_files();
    EXPECT_EQ(read_file(dir.path / kFile), lock_text(lock, lock.start())) << c.name;
  }
}

// Runs one after another, as the runs of the command take the lock: one
// that ends without marking (its module could not be loaded) leaves the
// earlier run files' start for the next; one that marked leaves its own.
TEST(ResearchLock, ARunThatEndsWithoutMarkingLeavesTheStartOfTheRunFilesForTheNext) {
  for (const std::string earlier : {"4242 20240305-093102\n", "4242 20240305-093102\nrun files: 20240305-093102\n"}) {
    TempDir dir;
    write_file(dir.path / kFile, earlier);
    std::string unmarked_start;
    {
      ResearchLock unmarked(dir.path.string());
      unmarked_start = unmarked.start();
    }
    ASSERT_NE(unmarked_start, "20240305-093102");
    std::string marked_start;
    {
      ResearchLock next(dir.path.string());
      EXPECT_EQ(next.earlier_start(), "20240305-093102") << earlier;
      next.mark_run_files();
      marked_start = next.start();
    }
    ResearchLock last(dir.path.string());
    EXPECT_EQ(last.earlier_start(), marked_start) << earlier;
  }
  // Nothing known to begin with: a run that ends without marking does not
  // make its own start the name of files it never wrote.
  TempDir dir;
  { ResearchLock unmarked(dir.path.string()); }
  ResearchLock next(dir.path.string());
  EXPECT_EQ(next.earlier_start(), "");
}

TEST(ResearchLock, ASecondLockOnAHeldDirectoryNamesTheHolderAndChangesNothing) {
  TempDir dir;
  ResearchLock holder(dir.path.string());
  for (bool marked : {false, true}) {
    if (marked) holder.mark_run_files();
    const std::string before = read_file(dir.path / kFile);
    try {
      ResearchLock second(dir.path.string());
      ADD_FAILURE() << "the second lock was taken";
    } catch (const Error& e) {
      EXPECT_EQ(std::string(e.what()), "the research directory " + dir.path.string() + " is in use by another run (process " +
                                           std::to_string(::getpid()) + "): one run per research directory at a time");
    }
    EXPECT_EQ(read_file(dir.path / kFile), before) << marked;
  }
}

}  // namespace
}  // namespace velmora::sim::testing
