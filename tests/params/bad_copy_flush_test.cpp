// The copy of a bad parameter file reaches the disk before the file is reset:
// in live trading the copy and its directory entry are flushed before the
// reset of the system parameter file replaces it, and before the default text
// of the public parameter file is written over it; in a backtest nothing is
// flushed. A copy that cannot be flushed is a failed copy.
//
// This executable defines fsync, rename, renameat2, open and ftruncate
// itself: each call is recorded with the path it concerned (the file behind the descriptor, as
// /proc/self/fd shows it) and passed on to the next definition (the C
// library's, or a sanitizer's in front of it). A path can be made to fail its
// fsync, or to take a few bytes of its first write and then fail for lack of
// space, as a full disk does.
#undef _FORTIFY_SOURCE
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "core/error.hpp"
#include "lifecycle/callbacks.hpp"
#include "params/loader.hpp"
#include "params/public_params.hpp"
#include "state/state.hpp"
#include "support/scripted_host.hpp"

namespace {

struct Recorder {
  bool on = false;
  std::vector<std::string> calls;  // "fsync <path>", "rename <path>", "truncate <path>"
  std::string fail_fsync_of;       // a path whose fsync fails with EIO
  std::string fill_disk_at;        // a path whose writes meet a full disk
  bool filled = false;             // that path's first write is done
};

Recorder& recorder() {
  static Recorder r;
  return r;
}

std::string path_of_fd(int fd) {
  char link[64];
  std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  char target[PATH_MAX];
  ssize_t n = ::readlink(link, target, sizeof target);
  return n < 0 ? std::string("?") : std::string(target, static_cast<std::size_t>(n));
}

template <typename F>
F next_definition(const char* name) {
  void* f = ::dlsym(RTLD_NEXT, name);
  if (f == nullptr) std::abort();
  return reinterpret_cast<F>(f);
}

}  // namespace

extern "C" int fsync(int fd) {
  static auto real = next_definition<int (*)(int)>("fsync");
  Recorder& r = recorder();
  if (r.on) {
    const std::string path = path_of_fd(fd);
    r.calls.push_back("fsync " + path);
    if (path == r.fail_fsync_of) {
      errno = EIO;
      return -1;
    }
  }
  return real(fd);
}

extern "C" ssize_t writev(int fd, const struct iovec* iov, int count) {
  static auto real = next_definition<ssize_t (*)(int, const struct iovec*, int)>("writev");
  Recorder& r = recorder();
  if (r.on && !r.fill_disk_at.empty() && count > 0 && path_of_fd(fd) == r.fill_disk_at) {
    if (r.filled) {
      errno = ENOSPC;
      return -1;
    }
    // A short write: what fits on the disk.
    r.filled = true;
    const struct iovec part = {iov[0].iov_base, iov[0].iov_len < 3 ? iov[0].iov_len : 3};
    return real(fd, &part, 1);
  }
  return real(fd, iov, count);
}

namespace {

// Records a rename to `to` that succeeded, as "rename <path>".
int record_rename(const char* to, int result) {
  Recorder& r = recorder();
  if (r.on && result == 0) {
    char* resolved = ::realpath(to, nullptr);
    r.calls.push_back(std::string("rename ") + (resolved != nullptr ? resolved : to));
    std::free(resolved);
  }
  return result;
}

}  // namespace

extern "C" int rename(const char* from, const char* to) noexcept {
  static auto real = next_definition<int (*)(const char*, const char*)>("rename");
  return record_rename(to, real(from, to));
}

// The copy of a bad file gets its name by a rename that replaces nothing.
extern "C" int renameat2(int from_dir, const char* from, int to_dir, const char* to, unsigned int flags) noexcept {
  static auto real = next_definition<int (*)(int, const char*, int, const char*, unsigned int)>("renameat2");
  return record_rename(to, real(from_dir, from, to_dir, to, flags));
}

extern "C" int open(const char* path, int flags, ...) {
  static auto real = next_definition<int (*)(const char*, int, ...)>("open");
  int fd;
  if ((flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE) {
    va_list args;
    va_start(args, flags);
    auto mode = static_cast<mode_t>(va_arg(args, unsigned int));
    va_end(args);
    fd = real(path, flags, mode);
  } else {
    fd = real(path, flags);
  }
  Recorder& r = recorder();
  if (r.on && fd >= 0 && (flags & O_TRUNC) != 0) r.calls.push_back("truncate " + path_of_fd(fd));
  return fd;
}

// A file emptied once it is open (as the file guard does, after its checks).
extern "C" int ftruncate(int fd, off_t length) noexcept {
  static auto real = next_definition<int (*)(int, off_t)>("ftruncate");
  const int result = real(fd, length);
  Recorder& r = recorder();
  if (r.on && result == 0) r.calls.push_back("truncate " + path_of_fd(fd));
  return result;
}

namespace velmora {
namespace {

namespace fs = std::filesystem;

const std::string kPlan =
    "\"512880.SS\":{\"name\":\"A\",\"planTotalShares\":0,\"minHoldPercent\":0,\"isAutoParam\":\"否\","
    "\"basePrice\":1.0,\"upPrice\":1.2,\"downPrice\":0.8,\"upGridRate\":0.01,\"downGridRate\":0.008,"
    "\"oneGridAmount\":1000,\"firstBuyFlag\":\"手工填写\",\"firstBuyGrids\":2,\"planPositionAmount\":2000,"
    "\"sellOnlyOneAtLoss\":\"否\"},\n";
const std::string kBadText = "not JSON at all }";
const std::string kStamp = ".bad-20240305-093102";

// A started strategy whose calls are recorded from construction on; paths
// as the recorder gives them (the research directory resolved).
struct Recorded {
  explicit Recorded(bool live) : host(live) {
    host.bind();
    initialize(host.context);
    host.clear_log();
    dir = fs::canonical(host.research()).string();
    recorder().calls.clear();
    recorder().fail_fsync_of.clear();
    recorder().fill_disk_at.clear();
    recorder().filled = false;
  }
  ~Recorded() {
    recorder().on = false;
    recorder().fail_fsync_of.clear();
    recorder().fill_disk_at.clear();
  }
  std::string sys_name() const { return host.live ? "velmora_param.tmp" : "test_velmora_param.tmp"; }
  std::string user_name() const { return host.live ? "velmora_config.txt" : "test_velmora_config.txt"; }
  // The temporary file the copy of `name` is written to before it gets its
  // name (this process is the one that writes it).
  std::string temporary_of(const std::string& name) const {
    return dir + "/." + name + ".tmp-" + std::to_string(::getpid()) + "-0";
  }
  // The names of the research directory's temporary files.
  std::vector<std::string> temporary_files() const {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(dir))
      if (e.path().filename().string().find(".tmp-") != std::string::npos) out.push_back(e.path().filename());
    return out;
  }
  void start_recording() {
    recorder().calls.clear();
    recorder().on = true;
  }
  // The place of the first recorded call `call` from `from` on, or -1.
  long find(const std::string& call, long from = 0) const {
    const auto& calls = recorder().calls;
    for (auto i = static_cast<std::size_t>(from); i < calls.size(); ++i) {
      if (calls[i] == call) return static_cast<long>(i);
    }
    return -1;
  }
  std::string all_calls() const {
    std::string out;
    for (const auto& c : recorder().calls) out += c + "\n";
    return out;
  }
  testing::ScriptedHost host;
  std::string dir;
};

// The reset of a bad system file, or the default text of a bad public file:
// the file `name` and the call that overwrites it, after a load or a read.
struct Overwrite {
  const char* what;
  bool system;  // the system parameter file (else the public one)
};
const Overwrite kOverwrites[] = {{"system parameter file", true}, {"public parameter file", false}};

std::string overwritten_name(const Recorded& r, const Overwrite& o) {
  return o.system ? r.sys_name() : "velmora_public_param.tmp";
}

void read_bad_file(Recorded& r, const Overwrite& o) {
  if (o.system) {
    r.host.write_file(r.user_name(), kPlan);
    r.host.write_file(r.sys_name(), kBadText);
    r.start_recording();
    read_param_file();
  } else {
    r.host.write_file("velmora_public_param.tmp", kBadText);
    r.start_recording();
    read_public_param_file();
  }
  recorder().on = false;
}

// The copy is whole on disk under a temporary name before it takes the
// copy's name, and that name is on disk before the file is overwritten.
TEST(BadCopyFlush, LiveCopyAndItsDirectoryReachTheDiskBeforeTheFileIsOverwritten) {
  for (const auto& o : kOverwrites) {
    SCOPED_TRACE(o.what);
    Recorded r(true);
    read_bad_file(r, o);
    const std::string file = r.dir + "/" + overwritten_name(r, o);
    const std::string copy = file + kStamp;
    EXPECT_EQ(r.host.read_file(overwritten_name(r, o) + kStamp), kBadText);
    // The system file is replaced by a rename; the public file is truncated
    // and written in place.
    const std::string overwrite = (o.system ? "rename " : "truncate ") + file;
    const long data_flushed = r.find("fsync " + r.temporary_of(overwritten_name(r, o)));
    const long named = data_flushed < 0 ? -1 : r.find("rename " + copy, data_flushed + 1);
    const long dir_flushed = named < 0 ? -1 : r.find("fsync " + r.dir, named + 1);
    const long overwritten = r.find(overwrite);
    ASSERT_GE(data_flushed, 0) << "the copy is never flushed under its temporary name; calls:\n" << r.all_calls();
    ASSERT_GE(named, 0) << "the copy does not get its name after it is flushed; calls:\n" << r.all_calls();
    ASSERT_GE(dir_flushed, 0) << "the directory is never flushed after the copy got its name; calls:\n"
                              << r.all_calls();
    ASSERT_GE(overwritten, 0) << r.all_calls();
    EXPECT_LT(dir_flushed, overwritten) << r.all_calls();
    // Nothing but the copy is renamed, and nothing truncated, before the copy
    // is on disk.
    for (long i = 0; i < dir_flushed; ++i) {
      const std::string& call = recorder().calls[static_cast<std::size_t>(i)];
      EXPECT_TRUE(call.starts_with("fsync ") || i == named) << call;
    }
    EXPECT_EQ(r.temporary_files(), std::vector<std::string>{});
  }
}

TEST(BadCopyFlush, BacktestFlushesNothing) {
  for (const auto& o : kOverwrites) {
    SCOPED_TRACE(o.what);
    Recorded r(false);
    read_bad_file(r, o);
    EXPECT_EQ(r.host.read_file(overwritten_name(r, o) + kStamp), kBadText);
    EXPECT_NE(r.host.read_file(overwritten_name(r, o)), kBadText) << "the file is overwritten";
    for (const auto& call : recorder().calls) EXPECT_FALSE(call.starts_with("fsync ")) << call;
  }
}

// A copy whose data or directory entry cannot be flushed is removed again,
// and the error ends the load or read before the file is touched.
TEST(BadCopyFlush, ACopyThatCannotBeFlushedIsAFailedCopyAndTheFileStaysAsItWas) {
  struct Failing {
    const char* what;
    bool directory;
    const char* step;
  } failings[] = {{"the copy's data", false, "flushing to disk"}, {"the directory", true, "flushing the directory"}};
  for (const auto& o : kOverwrites) {
    for (const auto& f : failings) {
      SCOPED_TRACE(std::string(o.what) + ", " + f.what);
      Recorded r(true);
      const std::string name = overwritten_name(r, o);
      const std::string copy = r.host.research() + name + kStamp;
      recorder().fail_fsync_of = f.directory ? r.dir : r.temporary_of(name);
      try {
        read_bad_file(r, o);
        ADD_FAILURE() << "no IoError";
      } catch (const IoError& e) {
        EXPECT_EQ(std::string(e.what()), "OSError: cannot keep a copy of " + r.host.research() + name + " as " +
                                             copy + ": " + f.step + ": Input/output error");
      }
      recorder().on = false;
      EXPECT_FALSE(fs::exists(copy)) << "no copy left behind";
      EXPECT_EQ(r.temporary_files(), std::vector<std::string>{}) << "no temporary file left behind";
      EXPECT_EQ(r.host.read_file(name), kBadText);
      if (o.system) {
        EXPECT_FALSE(g().param_is_ok);
      }
    }
  }
}

// A disk that fills up during the copy: the copy is removed, the error says
// why (not a generic input/output error), and the file stays as it was.
TEST(BadCopyFlush, ACopyOnAFullDiskSaysSoAndTheFileStaysAsItWas) {
  for (bool live : {false, true}) {
    for (const auto& o : kOverwrites) {
      SCOPED_TRACE(std::string(o.what) + (live ? ", live" : ", backtest"));
      Recorded r(live);
      const std::string name = overwritten_name(r, o);
      const std::string copy = r.host.research() + name + kStamp;
      recorder().fill_disk_at = r.temporary_of(name);
      try {
        read_bad_file(r, o);
        ADD_FAILURE() << "no IoError";
      } catch (const IoError& e) {
        EXPECT_EQ(std::string(e.what()), "OSError: cannot keep a copy of " + r.host.research() + name + " as " +
                                             copy + ": No space left on device");
      }
      recorder().on = false;
      EXPECT_TRUE(recorder().filled) << "the copy was never written";
      EXPECT_FALSE(fs::exists(copy)) << "no copy left behind";
      EXPECT_EQ(r.temporary_files(), std::vector<std::string>{}) << "no temporary file left behind";
      EXPECT_EQ(r.host.read_file(name), kBadText);
    }
  }
}

}  // namespace
}  // namespace velmora
