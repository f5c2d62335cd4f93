// Writing a text given as pieces: the file holds exactly their concatenation,
// across the batches of a write call and through short writes.
#include "core/text_file.hpp"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

namespace velmora {
namespace {

std::string read_all(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

std::string fresh_path(const char* name) {
  const auto dir = std::filesystem::temp_directory_path() / ("velmora-text-file-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const auto path = dir / name;
  std::filesystem::remove(path);
  return path.string();
}

// Pieces of varied sizes, empty ones among them, more of them than one
// write call takes.
std::vector<std::string> varied_pieces(std::size_t count) {
  std::vector<std::string> pieces;
  for (std::size_t i = 0; i < count; ++i) {
    const std::size_t size = i % 7 == 0 ? 0 : (i * 37) % 300 + 1;
    pieces.emplace_back(size, static_cast<char>('a' + i % 26));
  }
  return pieces;
}

TEST(WritePieces, TheFileHoldsTheirConcatenationForAnyNumberOfPieces) {
  for (std::size_t count : {0UL, 1UL, 7UL, 1023UL, 1024UL, 1025UL, 3000UL}) {
    const std::vector<std::string> pieces = varied_pieces(count);
    std::vector<std::string_view> views(pieces.begin(), pieces.end());
    std::string joined;
    for (const std::string& p : pieces) joined += p;
    const std::string path = fresh_path("pieces.txt");
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(write_all(fd, std::span<const std::string_view>(views)), 0) << count << " pieces";
    ASSERT_EQ(::close(fd), 0);
    EXPECT_EQ(read_all(path), joined) << count << " pieces";
  }
}

// A file size limit cuts a write short in the middle of a piece and fails
// the next one: the file holds the exact start of the text and the error is
// returned, not lost or retried forever.
TEST(WritePieces, AShortWriteInsideAPieceThenAFailureLeavesTheStartAndReportsTheError) {
  const std::vector<std::string> pieces = varied_pieces(2000);
  std::vector<std::string_view> views(pieces.begin(), pieces.end());
  std::string joined;
  for (const std::string& p : pieces) joined += p;
  const std::size_t limit = 100003;  // inside a piece
  ASSERT_LT(limit, joined.size());
  const std::string path = fresh_path("limited.txt");
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit lim{limit, limit};
    if (::setrlimit(RLIMIT_FSIZE, &lim) != 0) _exit(3);
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) _exit(4);
    const int err = write_all(fd, std::span<const std::string_view>(views));
    ::close(fd);
    _exit(err == EFBIG ? 0 : 5);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "write_all did not report EFBIG";
  EXPECT_EQ(read_all(path), joined.substr(0, limit));
}

}  // namespace
}  // namespace velmora
