// Reading bounded lines: line ends, the last line, the bound, CR alone, and
// lines that cross the reader's buffer.
#include "core/line_reader.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

namespace velmora {
namespace {

namespace fs = std::filesystem;

struct TempFile {
  fs::path path = fs::temp_directory_path() / ("velmora-lines-" + std::to_string(::getpid()) + "-" +
                                               std::to_string(std::random_device{}()));
  explicit TempFile(const std::string& text) {
    std::ofstream out(path, std::ios::binary);
    out << text;
  }
  ~TempFile() {
    std::error_code ec;
    fs::remove(path, ec);
  }
};

// The lines of `text` read with a bound of `max_line`, or the fault.
std::string read_lines(const std::string& text, std::size_t max_line) {
  TempFile f(text);
  LineReader r(GuardedFile(f.path.string(), FileUse::Read), "F", 0, max_line);
  std::string out;
  try {
    for (std::string_view line; r.next(line);) out += "[" + std::string(line) + "]";
  } catch (const LineError& e) {
    out += std::string("fault: ") + e.what();
  }
  return out;
}

TEST(LineReader, LineEndsTheLastLineAndTheBound) {
  struct Case {
    const char* name;
    std::string text;
    std::string read;
  } cases[] = {
      {"LF", "a\nbc\n", "[a][bc]"},
      {"CRLF", "a\r\nbc\r\n", "[a][bc]"},
      {"the last line without its end", "a\nbc", "[a][bc]"},
      {"the last line without its end, after CRLF", "a\r\nbc", "[a][bc]"},
      {"a CR right before the end of the file", "a\nbc\r", "[a][bc]"},
      {"empty lines", "\n\na\n", "[][][a]"},
      {"an empty file", "", ""},
      {"a byte-order mark at the start only", "\xEF\xBB\xBF" "a\n\xEF\xBB\xBF" "b\n", "[a][\xEF\xBB\xBF" "b]"},
      {"a NUL inside a line is a byte like another", std::string("a\0b\n", 4), std::string("[a\0b]", 5)},
      {"CR alone", "h\ra\rb\r", "fault: F line 1: a line end of CR alone (lines end in LF or CRLF)"},
      {"CR alone in a later line", "h\na\rb\n", "[h]fault: F line 2: a line end of CR alone (lines end in LF or CRLF)"},
      {"a line of the bound", "h\n" + std::string(16, 'x') + "\n", "[h][" + std::string(16, 'x') + "]"},
      {"a line of the bound, the last without its end", "h\n" + std::string(16, 'x'),
       "[h][" + std::string(16, 'x') + "]"},
      {"a line one byte longer", "h\n" + std::string(17, 'x') + "\n",
       "[h]fault: F line 2: the line is longer than 16 bytes, more than a line of this file can be"},
      {"one byte longer, at the end of the file", "h\n" + std::string(17, 'x'),
       "[h]fault: F line 2: the line is longer than 16 bytes, more than a line of this file can be"},
      {"the CR of CRLF counts", std::string(16, 'x') + "\r\n",
       "fault: F line 1: the line is longer than 16 bytes, more than a line of this file can be"},
      {"a long file of CR alone says CR, not the length", "h" + [] {
         std::string s;
         for (int k = 0; k < 50; ++k) s += "\r1,2";
         return s;
       }(),
       "fault: F line 1: a line end of CR alone (lines end in LF or CRLF)"},
  };
  for (const auto& c : cases) EXPECT_EQ(read_lines(c.text, 16), c.read) << c.name;
}

// A file without line ends (filled with NUL bytes after a crash) is refused
// after the first read, not read whole.
TEST(LineReader, AHugeFileWithoutLineEndsIsRefusedAfterOneRead) {
  TempFile f("");
  fs::resize_file(f.path, std::uint64_t{65} << 20);  // 65 MiB of NUL bytes
  GuardedFile file(f.path.string(), FileUse::Read);
  const int fd = file.fd();
  LineReader r(std::move(file), "F", std::uint64_t{1} << 30, 4096);
  std::string_view line;
  try {
    r.next(line);
    ADD_FAILURE() << "a line of 65 MiB was read";
  } catch (const LineError& e) {
    EXPECT_STREQ(e.what(), "F line 1: the line is longer than 4096 bytes, more than a line of this file can be");
    EXPECT_LE(::lseek(fd, 0, SEEK_CUR), 1 << 20) << "the reader went on reading past the bound";
  }
}

// Many lines of random lengths up to the bound, across many reads of the
// buffer: each comes back whole, with its number and its offsets.
TEST(LineReader, LinesAcrossManyReadsComeBackWholeWithTheirOffsets) {
  std::mt19937 rng(7);
  std::vector<std::string> lines;
  std::string text;
  for (int k = 0; k < 20000; ++k) {
    std::string l(rng() % 3 == 0 ? rng() % 4096 : rng() % 60, 'a');
    for (char& ch : l) ch = static_cast<char>('a' + rng() % 26);
    lines.push_back(l);
    text += l + (k % 2 == 0 ? "\n" : "\r\n");
  }
  TempFile f(text);
  LineReader r(GuardedFile(f.path.string(), FileUse::Read), "F", 0, 4096);
  std::uint64_t offset = 0;
  std::size_t k = 0;
  for (std::string_view line; r.next(line); ++k) {
    ASSERT_LT(k, lines.size());
    ASSERT_EQ(line, lines[k]) << "line " << k + 1;
    EXPECT_EQ(r.line_no(), k + 1);
    EXPECT_EQ(r.offset(), offset);
    offset += lines[k].size() + (k % 2 == 0 ? 1 : 2);
    EXPECT_EQ(r.end_offset(), offset);
  }
  EXPECT_EQ(k, lines.size());
}

}  // namespace
}  // namespace velmora
