// What a run shows on a terminal: texts escaped and cut, messages on lines
// of their own beside the progress line.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>

#include "sim/terminal.hpp"

namespace velmora::sim {
namespace {

TEST(ShownText, ControlCharactersAreEscapedAndEverythingElseKept) {
  struct Case {
    const char* name;
    std::string text, shown;
  } cases[] = {
      {"plain text", "512880.SS参数错误：firstBuyFlag为'自动买人'", "512880.SS参数错误：firstBuyFlag为'自动买人'"},
      {"a window title and a screen clear", "\x1b]0;t\x07\x1b[2J", "\\x1b]0;t\\x07\\x1b[2J"},
      {"a NUL in the middle", std::string("a\0b", 3), "a\\x00b"},
      {"line feed, carriage return, tab", "a\nb\rc\td", "a\\nb\\rc\\td"},
      {"the last control character and DEL", "\x1f\x7f", "\\x1f\\x7f"},
      {"a blank and a tilde are no controls", " ~", " ~"},
      {"empty", "", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(shown_text(c.text), c.shown) << c.name;
}

TEST(ShownText, ALongTextIsCutAtACharacterWithTheCountLeftOut) {
  const std::string zh = "证";  // one character, three bytes
  struct Case {
    const char* name;
    std::string text, shown;
  } cases[] = {
      {"exactly the most characters", std::string(kShownCharacters, 'a'), std::string(kShownCharacters, 'a')},
      {"one more", std::string(kShownCharacters + 1, 'a'),
       std::string(kShownCharacters, 'a') + " ... (1 more character)"},
      {"two million", std::string(2000000, 'a'), std::string(kShownCharacters, 'a') + " ... (1999700 more characters)"},
      {"counted in characters, not bytes", [&] {
         std::string s;
         for (std::size_t i = 0; i < kShownCharacters + 2; ++i) s += zh;
         return s;
       }(),
       [&] {
         std::string s;
         for (std::size_t i = 0; i < kShownCharacters; ++i) s += zh;
         return s + " ... (2 more characters)";
       }()},
      {"escapes count as the character they stand for", std::string(kShownCharacters, '\x1b') + "x",
       [] {
         std::string s;
         for (std::size_t i = 0; i < kShownCharacters; ++i) s += "\\x1b";
         return s + " ... (1 more character)";
       }()},
  };
  for (const auto& c : cases) EXPECT_EQ(shown_text(c.text), c.shown) << c.name;
  EXPECT_EQ(shown_text("abcdef", 3), "abc ... (3 more characters)");
}

// What the console wrote into a temporary file.
std::string written(const std::function<void(Console&)>& use) {
  std::FILE* f = std::tmpfile();
  Console console(f);
  use(console);
  std::rewind(f);
  std::string out;
  for (int c; (c = std::fgetc(f)) != EOF;) out += static_cast<char>(c);
  std::fclose(f);
  return out;
}

TEST(Console, AMessageWhileTheProgressLineShowsStartsOnALineOfItsOwn) {
  EXPECT_EQ(written([](Console& c) { c.message("velmora: first"); }), "velmora: first\n");
  EXPECT_EQ(written([](Console& c) {
              c.progress("backtest day 1/2 2024-01-02");
              c.message("velmora: strategy error at 2024-01-02 10:00:00: x");
              c.message("velmora: another");
              c.progress("backtest day 2/2 2024-01-03");
              c.end_progress();
            }),
            "\rbacktest day 1/2 2024-01-02\nvelmora: strategy error at 2024-01-02 10:00:00: x\nvelmora: another\n"
            "\rbacktest day 2/2 2024-01-03\r" + std::string(60, ' ') + "\r");
  // An error that ends the run while the progress line shows.
  EXPECT_EQ(written([](Console& c) {
              c.progress("day 1");
              c.leave_progress();
              c.leave_progress();
            }),
            "\rday 1\n");
  // Nothing to clear when no progress line shows.
  EXPECT_EQ(written([](Console& c) {
              c.progress("day 1");
              c.message("m");
              c.end_progress();
            }),
            "\rday 1\nm\n");
}

}  // namespace
}  // namespace velmora::sim
