// The file guard: what each use opens and what it refuses, for every kind of
// file a path can name, without ever blocking or writing through a link.
#include "core/file_guard.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>

#include <gtest/gtest.h>

namespace velmora {
namespace {

namespace fs = std::filesystem;

// The first line of a small file.
std::string first_line(const fs::path& path) {
  std::ifstream in(path);
  std::string line;
  std::getline(in, line);
  return line;
}

void write_text(const fs::path& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

struct Scratch {
  fs::path dir = fs::temp_directory_path() / ("velmora-file-guard-" + std::to_string(::getpid()));
  Scratch() {
    fs::remove_all(dir);
    fs::create_directories(dir);
  }
  ~Scratch() { fs::remove_all(dir); }
};

const char* use_name(FileUse use) {
  switch (use) {
    case FileUse::Read: return "Read";
    case FileUse::Update: return "Update";
    case FileUse::Replace: return "Replace";
    case FileUse::Append: return "Append";
    case FileUse::Create: return "Create";
    case FileUse::ReplaceThroughLink: return "ReplaceThroughLink";
    case FileUse::AppendThroughLink: return "AppendThroughLink";
  }
  return "?";
}

// What opening `path` for `use` gives: "opened, N bytes" with the size the
// descriptor shows, or "refused: REASON" with "(errno)" when a call failed.
std::string outcome(const fs::path& path, FileUse use, std::uint64_t max_bytes = 0) {
  try {
    GuardedFile f(path.string(), use, max_bytes);
    struct stat st {};
    if (::fstat(f.fd(), &st) != 0 || !S_ISREG(st.st_mode)) return "opened something else";
    if ((::fcntl(f.fd(), F_GETFL) & O_NONBLOCK) != 0) return "opened, still non-blocking";
    return "opened, " + std::to_string(st.st_size) + " bytes";
  } catch (const FileRefused& e) {
    if (std::string(e.what()) != "cannot open " + path.string() + ": " + e.reason()) return "message: " + std::string(e.what());
    return "refused: " + e.reason() + (e.error() != 0 ? " (" + std::string(std::strerror(e.error())) + ")" : "");
  }
}

const std::string kFifoReason = "refused: it is a FIFO, not a regular file";
const std::string kDirReason = "refused: it is a directory, not a regular file";
const std::string kDeviceReason = "refused: it is a character device, not a regular file";
const std::string kHardLinksReason = "refused: it has 2 hard links: writing it would change another file too";

// " (REASON)" of an errno.
std::string because(int err) { return " (" + std::string(std::strerror(err)) + ")"; }

// Every kind of thing a name can hold, opened for every use that does not
// follow a link: a regular file is read and updated as it stands, replaced
// from empty, appended to, never created over; a missing one is created by
// every use but Read; a FIFO (with or without a reader), a directory and a
// device are refused by every use, saying what they are; a link, dangling
// too, is followed only for Read; a file with a second hard link is only
// read. Nothing waits, and nothing behind a link or another hard link is
// written or created.
TEST(FileGuard, EachUseOpensOnlyARegularFileAndSaysWhatElseItFound) {
  Scratch s;
  const fs::path outside = s.dir / "outside";
  const fs::path nowhere = s.dir / "nowhere";
  const std::string link_reason = "refused: it is a symbolic link, not a regular file" + because(ELOOP);
  const std::string link_exists = "refused: it is a symbolic link, not a regular file" + because(EEXIST);
  const std::string exists = because(EEXIST);
  const std::string missing = "refused: " + std::string(std::strerror(ENOENT)) + because(ENOENT);
  int fifo_reader = -1;
  struct Case {
    const char* name;
    std::function<void(const fs::path&)> make;
    // Read, Update, Replace, Append, Create
    std::string outcomes[5];
  };
  const Case cases[] = {
      {"a regular file", [](const fs::path& p) { write_text(p, "abc"); },
       {"opened, 3 bytes", "opened, 3 bytes", "opened, 0 bytes", "opened, 3 bytes",
        "refused: " + std::string(std::strerror(EEXIST)) + exists}},
      {"nothing", [](const fs::path&) {}, {missing, "opened, 0 bytes", "opened, 0 bytes", "opened, 0 bytes", "opened, 0 bytes"}},
      {"a FIFO", [](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0644), 0); },
       // Update opens a FIFO at once (read and write); Replace, Append and
       // Create without a reader fail to open (ENXIO), Create on the name.
       {kFifoReason, kFifoReason, kFifoReason + because(ENXIO), kFifoReason + because(ENXIO), kFifoReason + exists}},
      {"a FIFO with a reader",
       [&](const fs::path& p) {
         ASSERT_EQ(::mkfifo(p.c_str(), 0644), 0);
         fifo_reader = ::open(p.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
         ASSERT_GE(fifo_reader, 0);
       },
       {kFifoReason, kFifoReason, kFifoReason, kFifoReason, kFifoReason + exists}},
      {"a directory", [](const fs::path& p) { fs::create_directory(p); },
       {kDirReason, kDirReason + because(EISDIR), kDirReason + because(EISDIR), kDirReason + because(EISDIR),
        kDirReason + exists}},
      {"a link to a regular file", [&](const fs::path& p) { fs::create_symlink(outside, p); },
       {"opened, 9 bytes", link_reason, link_reason, link_reason, link_exists}},
      {"a dangling link", [&](const fs::path& p) { fs::create_symlink(nowhere, p); },
       {missing, link_reason, link_reason, link_reason, link_exists}},
      {"a link to /dev/zero", [](const fs::path& p) { fs::create_symlink("/dev/zero", p); },
       {kDeviceReason, link_reason, link_reason, link_reason, link_exists}},
      {"a second hard link of a regular file", [&](const fs::path& p) { fs::create_hard_link(outside, p); },
       {"opened, 9 bytes", kHardLinksReason, kHardLinksReason, kHardLinksReason,
        "refused: " + std::string(std::strerror(EEXIST)) + exists}},
  };
  const FileUse uses[] = {FileUse::Read, FileUse::Update, FileUse::Replace, FileUse::Append, FileUse::Create};
  for (const auto& c : cases) {
    for (int u = 0; u < 5; ++u) {
      const fs::path p = s.dir / "name";
      fs::remove_all(p);
      write_text(outside, "precious\n");
      c.make(p);
      EXPECT_EQ(outcome(p, uses[u]), c.outcomes[u]) << c.name << ", " << use_name(uses[u]);
      EXPECT_EQ(first_line(outside), "precious") << c.name << ", " << use_name(uses[u]) << ": written through a link";
      EXPECT_FALSE(fs::exists(nowhere)) << c.name << ", " << use_name(uses[u]) << ": a link's target created";
      if (fifo_reader >= 0) ::close(fifo_reader);
      fifo_reader = -1;
    }
  }
  // A device itself, not a link to it: opened, then refused for what it is.
  for (FileUse use : {FileUse::Read, FileUse::Update, FileUse::Replace, FileUse::Append, FileUse::ReplaceThroughLink,
                      FileUse::AppendThroughLink}) {
    EXPECT_EQ(outcome("/dev/null", use), kDeviceReason) << use_name(use);
  }
}

// The uses that follow a final link, as the record files' saves do: a link
// to a regular file reaches that file (Replace empties it, Append keeps it),
// a dangling link creates the file it names; what the link reaches is
// checked like a name itself: a FIFO, a device, a directory or a file with
// another hard link is refused, without waiting and unwritten.
TEST(FileGuard, TheUsesThroughALinkReachOnlyARegularFileOfItsOwn) {
  Scratch s;
  const fs::path target = s.dir / "target";
  struct Case {
    const char* name;
    std::function<void()> make;  // what `target` is
    // ReplaceThroughLink, AppendThroughLink
    std::string outcomes[2];
    // The content of `target` after each use; nullptr where it is no regular file.
    const char* left[2];
  };
  const Case cases[] = {
      {"a regular file", [&] { write_text(target, "precious\n"); }, {"opened, 0 bytes", "opened, 9 bytes"},
       {"", "precious\n"}},
      {"nothing", [] {}, {"opened, 0 bytes", "opened, 0 bytes"}, {"", ""}},
      {"a FIFO", [&] { ASSERT_EQ(::mkfifo(target.c_str(), 0644), 0); },
       {kFifoReason + because(ENXIO), kFifoReason + because(ENXIO)}, {nullptr, nullptr}},
      {"a directory", [&] { fs::create_directory(target); },
       {kDirReason + because(EISDIR), kDirReason + because(EISDIR)}, {nullptr, nullptr}},
      {"a link to /dev/zero", [&] { fs::create_symlink("/dev/zero", target); }, {kDeviceReason, kDeviceReason},
       {nullptr, nullptr}},
      {"a file with a second hard link",
       [&] {
         write_text(target, "precious\n");
         fs::create_hard_link(target, s.dir / "second");
       },
       {kHardLinksReason, kHardLinksReason}, {"precious\n", "precious\n"}},
  };
  const FileUse uses[] = {FileUse::ReplaceThroughLink, FileUse::AppendThroughLink};
  for (const auto& c : cases) {
    for (int u = 0; u < 2; ++u) {
      for (bool linked : {true, false}) {
        SCOPED_TRACE(std::string(c.name) + ", " + use_name(uses[u]) + (linked ? ", through a link" : ", by its name"));
        fs::remove_all(s.dir);
        fs::create_directories(s.dir);
        c.make();
        const fs::path name = linked ? s.dir / "link" : target;
        if (linked) fs::create_symlink("target", name);  // relative, as a user makes one
        EXPECT_EQ(outcome(name, uses[u]), c.outcomes[u]);
        if (c.left[u] != nullptr) {
          EXPECT_TRUE(fs::is_regular_file(target));
          std::ifstream in(target, std::ios::binary);
          EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), c.left[u]);
        }
      }
    }
  }
}

// A bound on the size refuses a larger regular file before anything is read,
// with a message that says the bound; a file at the bound is read whole.
TEST(FileGuard, ABoundedReadRefusesALargerFileAndSaysTheBound) {
  Scratch s;
  struct Case {
    std::uint64_t bound;
    std::uint64_t size;
    std::string outcome;
  };
  const std::uint64_t mib = std::uint64_t{1} << 20, gib = std::uint64_t{1} << 30;
  const Case cases[] = {
      {64 * mib, 64 * mib, "opened, " + std::to_string(64 * mib) + " bytes"},
      {64 * mib, 64 * mib + 1, "refused: the file is larger than 64 MiB"},
      {gib, gib + 1, "refused: the file is larger than 1 GiB"},
      {1000, 1001, "refused: the file is larger than 1000 bytes"},
      {0, 64 * mib + 1, "opened, " + std::to_string(64 * mib + 1) + " bytes"},
  };
  for (const auto& c : cases) {
    const fs::path p = s.dir / "sparse";
    std::ofstream(p).close();
    fs::resize_file(p, c.size);  // sparse: its size costs no disk
    EXPECT_EQ(outcome(p, FileUse::Read, c.bound), c.outcome) << c.bound << " / " << c.size;
  }

  write_text(s.dir / "small", "0123456789");
  EXPECT_EQ(read_whole_file((s.dir / "small").string(), 10), "0123456789");
  try {
    read_whole_file((s.dir / "small").string(), 9);
    ADD_FAILURE() << "read past its bound";
  } catch (const FileRefused& e) {
    EXPECT_EQ(e.reason(), "the file is larger than 9 bytes");
  }
  try {
    read_whole_file("/dev/zero", 9);
    ADD_FAILURE() << "read a device";
  } catch (const FileRefused& e) {
    EXPECT_EQ(e.reason(), "it is a character device, not a regular file");
  }
}

}  // namespace
}  // namespace velmora
