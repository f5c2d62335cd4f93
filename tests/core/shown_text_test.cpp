// Texts shown on a terminal: controls and bytes that are no UTF-8 escaped,
// long texts cut, paths never cut.
#include <gtest/gtest.h>
#include <rapidcheck.h>

#include <string>

#include "core/shown_text.hpp"

namespace velmora {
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

// Beyond ASCII: the C1 controls, bytes that are not part of valid UTF-8 and
// the bidirectional controls are escaped; every other character of valid
// UTF-8 is kept byte for byte.
TEST(ShownText, C1AndBidirectionalControlsAndBytesThatAreNoUtf8AreEscaped) {
  struct Case {
    const char* name;
    std::string text, shown;
  } cases[] = {
      {"CSI as one C1 control", "\xc2\x9b" "2J", "\\u009b2J"},
      {"the next line control", "a\xc2\x85" "b", "a\\u0085b"},
      {"the first and last C1 control", "\xc2\x80\xc2\x9f", "\\u0080\\u009f"},
      {"the no-break space after them is kept", "\xc2\xa0", "\xc2\xa0"},
      {"a stray CSI byte", "\x9b" "2J", "\\x9b2J"},
      {"stray bytes 0x80 to 0x9f", "\x80\x9f", "\\x80\\x9f"},
      {"a lead byte without its last continuation", "\xe8\xaf" "x", "\\xe8\\xafx"},
      {"a lead byte at the end", "ok\xe8", "ok\\xe8"},
      {"overlong forms", "\xc0\x80\xe0\x80\xaf", "\\xc0\\x80\\xe0\\x80\\xaf"},
      {"a surrogate", "\xed\xa0\x80", "\\xed\\xa0\\x80"},
      {"beyond U+10FFFF", "\xf4\x90\x80\x80", "\\xf4\\x90\\x80\\x80"},
      {"bytes that never stand in UTF-8", "\xff\xfe", "\\xff\\xfe"},
      {"a character after a stray byte is kept", "\x80证", "\\x80证"},
      {"the right-to-left override", "abc\xe2\x80\xae" "fed", "abc\\u202efed"},
      {"the embeddings and overrides, first and last", "\xe2\x80\xaa\xe2\x80\xae", "\\u202a\\u202e"},
      {"the isolates, first and last", "\xe2\x81\xa6\xe2\x81\xa9", "\\u2066\\u2069"},
      {"characters beside the bidirectional ones are kept", "\xe2\x80\xa9\xe2\x80\xaf\xe2\x81\xaa",
       "\xe2\x80\xa9\xe2\x80\xaf\xe2\x81\xaa"},
      {"Chinese text, full-width signs and a four-byte character", "证券ETF512880.SS 计划完成，价格：1.5😀",
       "证券ETF512880.SS 计划完成，价格：1.5😀"},
      {"a backslash is kept", "C:\\x1b", "C:\\x1b"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(shown_text(c.text), c.shown) << c.name;
    EXPECT_EQ(shown_whole(c.text), c.shown) << c.name;
  }
}

TEST(ShownText, EachByteThatIsNoUtf8CountsAsACharacterOfTheCut) {
  std::string shown;
  for (std::size_t i = 0; i < kShownCharacters; ++i) shown += "\\x80";
  EXPECT_EQ(shown_text(std::string(kShownCharacters + 5, '\x80')), shown + " ... (5 more characters)");
  EXPECT_EQ(shown_text("\xc2\x85\xc2\x85\xc2\x85", 2), "\\u0085\\u0085 ... (1 more character)");
}

// A path stays whole, however long, so that it still names its file.
TEST(ShownText, TheWholeFormEscapesButNeverCuts) {
  const std::string dir = "/home/me/" + std::string(5000, 'r') + "/\x1b[2J";
  EXPECT_EQ(shown_whole(dir + "/host.log"), "/home/me/" + std::string(5000, 'r') + "/\\x1b[2J/host.log");
  EXPECT_EQ(shown_whole(std::string(2000000, 'a')).size(), 2000000u);
}

// A message is composed of parts escaped (and cut) where they were taken,
// and is escaped whole where it is shown: what the escaping gives must pass
// it unchanged, and hold no byte a terminal acts on.
TEST(ShownText, AnEscapedTextPassesTheEscapingUnchanged) {
  const bool ok = rc::check("escaped text is a fixed point and holds no control byte", [] {
    const auto text = *rc::gen::arbitrary<std::string>();
    const auto max = *rc::gen::inRange<std::size_t>(0, 40);
    for (const std::string& shown : {shown_whole(text), shown_text(text, max)}) {
      RC_ASSERT(shown_whole(shown) == shown);
      for (char ch : shown) RC_ASSERT(static_cast<unsigned char>(ch) >= 0x20 && ch != 0x7F);
    }
  });
  EXPECT_TRUE(ok);
}

}  // namespace
}  // namespace velmora
