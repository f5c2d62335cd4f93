// The lock of a research directory and what its file says: the run that
// holds it, and per run file the start of the run that wrote it, read from
// lock files of every form (an earlier version's single line or one
// run-files line, a line per file, an unknown or broken content); lock files
// that are not safe to write; and whom a refused run names as the holder.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <map>
#include <regex>
#include <thread>

#include "sim/research_lock.hpp"
#include "sim_fixture.hpp"

namespace velmora::sim::testing {
namespace {

const std::string kFile = ResearchLock::kFileName;

using Starts = std::map<std::string, std::string>;

// One start for all three run files.
Starts all(const std::string& s) { return {{"host.log", s}, {"trades.csv", s}, {"equity.csv", s}}; }

// What a run that holds the lock writes: its process id and start, and the
// start of the run of each run file ("unknown" for "").
std::string lock_text(const ResearchLock& lock, const Starts& starts) {
  std::string text = std::to_string(::getpid()) + " " + lock.start() + "\n";
  for (const char* name : {"host.log", "trades.csv", "equity.csv"}) {
    const std::string& s = starts.at(name);
    text += std::string(name) + ": " + (s.empty() ? std::string("unknown") : s) + "\n";
  }
  return text;
}

TEST(ResearchLock, TakesTheRunFilesStartsFromTheLockFileItFinds) {
  const std::string a = "20240305-093102", b = "20240306-100000";
  struct Case {
    const char* name;
    bool exists;
    std::string content;
    Starts starts;  // the earlier run files' starts it reads
  };
  const Case cases[] = {
      {"no lock file", false, "", all("")},
      {"an empty lock file", true, "", all("")},
      {"an earlier version's single line", true, "4242 " + a + "\n", all(a)},
      {"an earlier version's run-files line", true, "4243 " + b + "\nrun files: " + a + "\n", all(a)},
      {"an earlier version's unknown run files", true, "4243 " + b + "\nrun files: unknown\n", all("")},
      {"a line per file", true, "4243 " + b + "\nhost.log: " + a + "\ntrades.csv: " + b + "\nequity.csv: " + b + "\n",
       {{"host.log", a}, {"trades.csv", b}, {"equity.csv", b}}},
      {"a file of unknown start", true,
       "4243 " + b + "\nhost.log: unknown\ntrades.csv: " + b + "\nequity.csv: " + b + "\n",
       {{"host.log", ""}, {"trades.csv", b}, {"equity.csv", b}}},
      // A holder that ended between writing a shorter text and cutting the
      // file to it: the first line of a file counts.
      {"the tail of a longer text", true,
       "4243 " + b + "\nhost.log: " + a + "\ntrades.csv: " + b + "\nequity.csv: " + b + "\nequity.csv: " + a + "\n",
       {{"host.log", a}, {"trades.csv", b}, {"equity.csv", b}}},
      {"a stamp cut short", true, "4243 " + b + "\nhost.log: 2024030\ntrades.csv: " + b + "\nequity.csv: " + b + "\n",
       {{"host.log", ""}, {"trades.csv", b}, {"equity.csv", b}}},
      {"a line that is no lock", true, "not a lock\n", all("")},
  };
  for (const auto& c : cases) {
    TempDir dir;
    if (c.exists) write_file(dir.path / kFile, c.content);
    ResearchLock lock(dir.path.string());
    EXPECT_EQ(lock.run_file_starts(), c.starts) << c.name;
    EXPECT_TRUE(std::regex_match(lock.start(), std::regex(R"(\d{8}-\d{6})"))) << c.name << ": " << lock.start();
    // Until this run marks the run files as its own, the file keeps naming
    // the earlier runs as theirs; it marks only those it writes.
    EXPECT_EQ(read_file(dir.path / kFile), lock_text(lock, c.starts)) << c.name;
    lock.mark_run_files({"trades.csv", "equity.csv"});
    Starts marked = all(lock.start());
    marked["host.log"] = c.starts.at("host.log");
    EXPECT_EQ(read_file(dir.path / kFile), lock_text(lock, marked)) << c.name;
    lock.mark_run_files({"host.log", "trades.csv", "equity.csv"});
    EXPECT_EQ(read_file(dir.path / kFile), lock_text(lock, all(lock.start()))) << c.name;
  }
}

// Runs one after another, as the runs of the command take the lock: one
// that ends without marking (its module could not be loaded) leaves the
// earlier run files' starts for the next; one that marked leaves its own
// for the files it wrote, and the earlier ones for the others.
TEST(ResearchLock, ARunLeavesItsStartForTheRunFilesItMarkedOnly) {
  const std::string a = "20240305-093102";
  for (const std::string& earlier : {"4242 " + a + "\n", "4242 " + a + "\nrun files: " + a + "\n"}) {
    TempDir dir;
    write_file(dir.path / kFile, earlier);
    std::string unmarked_start;
    {
      ResearchLock unmarked(dir.path.string());
      unmarked_start = unmarked.start();
    }
    ASSERT_NE(unmarked_start, a);
    std::string marked_start;
    {
      ResearchLock next(dir.path.string());
      EXPECT_EQ(next.run_file_starts(), all(a)) << earlier;
      next.mark_run_files({"trades.csv", "equity.csv"});  // without its own host.log
      marked_start = next.start();
    }
    ResearchLock last(dir.path.string());
    Starts expected = all(marked_start);
    expected["host.log"] = a;
    EXPECT_EQ(last.run_file_starts(), expected) << earlier;
  }
  // Nothing known to begin with: a run that ends without marking does not
  // make its own start the name of files it never wrote.
  TempDir dir;
  { ResearchLock unmarked(dir.path.string()); }
  ResearchLock next(dir.path.string());
  EXPECT_EQ(next.run_file_starts(), all(""));
}

// A lock file is written over: one that is a hard link to a file elsewhere,
// or not a regular file, is refused before anything is written to it.
TEST(ResearchLock, ALockFileThatIsNoPlainFileOfItsOwnIsRefusedUnwritten) {
  TempDir dir;
  const fs::path lock = dir.path / "r" / kFile;
  struct Case {
    const char* name;
    std::function<void()> make;
    std::string why;
  };
  const fs::path outside = dir.path / "outside";
  const Case cases[] = {
      {"a hard link", [&] { fs::create_hard_link(outside, lock); },
       "cannot open " + lock.string() + ": it has 2 hard links: writing it would change another file too"},
      {"a FIFO", [&] { ASSERT_EQ(::mkfifo(lock.c_str(), 0644), 0); },
       "cannot open " + lock.string() + ": it is a FIFO, not a regular file"},
      {"a directory", [&] { fs::create_directory(lock); },
       "cannot open " + lock.string() + ": it is a directory, not a regular file"},
      {"a symbolic link", [&] { fs::create_symlink(outside, lock); },
       "cannot open " + lock.string() + ": it is a symbolic link, not a regular file"},
      {"a link to a device", [&] { fs::create_symlink("/dev/null", lock); },
       "cannot open " + lock.string() + ": it is a symbolic link, not a regular file"},
  };
  for (const auto& c : cases) {
    fs::remove_all(dir.path / "r");
    fs::create_directories(dir.path / "r");
    write_file(outside, "precious\n");
    c.make();
    const auto t0 = std::chrono::steady_clock::now();
    try {
      ResearchLock l((dir.path / "r").string());
      ADD_FAILURE() << c.name << ": the lock was taken";
    } catch (const Error& e) {
      EXPECT_EQ(std::string(e.what()).rfind("cannot lock the research directory " + (dir.path / "r").string() + ": " + c.why, 0),
                0u)
          << c.name << ": " << e.what();
    }
    EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count(), 5.0) << c.name;
    EXPECT_EQ(read_file(outside), "precious\n") << c.name;
  }
}

TEST(ResearchLock, ASecondLockOnAHeldDirectoryNamesTheHolderAndChangesNothing) {
  TempDir dir;
  ResearchLock holder(dir.path.string());
  for (bool marked : {false, true}) {
    if (marked) holder.mark_run_files({"host.log", "trades.csv", "equity.csv"});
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

// The refused run names a process only when the lock file names one that
// holds the lock. A holder that has just taken the lock has not yet written
// its line: the file still names the run before it, which may have ended and
// whose number may since be another process's. That line is waited for a
// bounded moment.
TEST(ResearchLock, TheInUseMessageNamesOnlyALiveHolderOfTheLock) {
  pid_t dead = ::fork();
  ASSERT_GE(dead, 0);
  if (dead == 0) ::_exit(0);
  ASSERT_EQ(::waitpid(dead, nullptr, 0), dead);
  const std::string me = std::to_string(::getpid());
  struct Case {
    const char* name;
    std::string named;       // the process id the file names while it is held
    bool holder_writes;      // the holder writes its own line a moment later
    std::string in_message;  // the process named, or ""
  };
  const Case cases[] = {
      {"a process that has ended", std::to_string(dead), false, ""},
      {"a live process that does not hold the lock", "1", false, ""},
      {"the holder, once it writes its line", std::to_string(dead), true, me},
      {"the holder", me, false, me},
  };
  for (const auto& c : cases) {
    TempDir dir;
    const fs::path path = dir.path / kFile;
    // This process holds the lock, as a run does.
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
    const std::string earlier = c.named + " 20240305-093102\nrun files: 20240305-093102\n";
    ASSERT_EQ(::pwrite(fd, earlier.data(), earlier.size(), 0), static_cast<ssize_t>(earlier.size()));
    std::thread writer;
    if (c.holder_writes) {
      writer = std::thread([fd, me] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        const std::string mine = me + " 20240306-100000\nrun files: 20240305-093102\n";
        (void)::pwrite(fd, mine.data(), mine.size(), 0);
      });
    }
    const auto t0 = std::chrono::steady_clock::now();
    std::string message;
    try {
      ResearchLock second(dir.path.string());
      ADD_FAILURE() << c.name << ": the second lock was taken";
    } catch (const Error& e) {
      message = e.what();
    }
    const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    if (writer.joinable()) writer.join();
    EXPECT_EQ(message, "the research directory " + dir.path.string() + " is in use by another run" +
                           (c.in_message.empty() ? std::string() : " (process " + c.in_message + ")") +
                           ": one run per research directory at a time")
        << c.name;
    EXPECT_LT(secs, 3.0) << c.name << ": the wait is bounded";
    ::close(fd);
  }
}

}  // namespace
}  // namespace velmora::sim::testing
