// Messages composed from pieces: the same text as the pieces' texts joined.
#include <gtest/gtest.h>

#include <string>

#include "core/error.hpp"
#include "core/message.hpp"
#include "core/number.hpp"
#include "core/value.hpp"

namespace velmora {
namespace {

TEST(MessageText, JoinsThePiecesTextsInOrder) {
  Record r;
  r.set("k", 1.5);
  const Value name("证券ETF");
  // Multiplying by 100 can leave binary noise in the product, so the expected text is built from
  // the same product through rounded_number_text instead of being written out by hand.
  const Value fraction(-0.0052);
  const struct {
    std::string got, want;
  } cases[] = {
      {message_text(display_piece(name), "512880.SS", " 当前价：", number_piece(Value(1.25))),
       "证券ETF512880.SS 当前价：1.25"},
      {message_text(number_piece(Value(2000)), "/", number_piece(Value(2000.0)), "/", number_piece(Value(true))),
       "2000/2000.0/1"},
      {message_text(rounded_piece(fraction * Value(100), 2), "%"), rounded_number_text(fraction * Value(100), 2) + "%"},
      {message_text(rounded_piece(Value(2.675), 2), " ", rounded_piece(Value(7), 2), " ", rounded_piece(Value(-0.0), 3)),
       "2.67 7 -0.0"},
      {message_text(display_piece(Value(7)), display_piece(Value(r)), display_piece(Value())),
       "7{'k': 1.5}None"},
      {message_text(), ""},
  };
  for (const auto& c : cases) EXPECT_EQ(c.got, c.want);
}

TEST(MessageText, AMessageLongerThanItsFirstBufferIsWhole) {
  // The whole message has 1 + 1000 + 1 + 1000 = 2002 characters. The short pieces around the long
  // ones show that nothing is lost or reordered when the text grows.
  const std::string long_text(1000, 'x');
  EXPECT_EQ(message_text("a", long_text, number_piece(Value(1)), long_text), "a" + long_text + "1" + long_text);
}

TEST(MessageText, APieceOfTheWrongKindFailsAsItsTextWould) {
  // Text that looks like a number is still text: number_piece must refuse "1" and not convert it.
  // The list fails in the same way when it is to be rounded.
  EXPECT_THROW(message_text("x", number_piece(Value("1"))), Error);
  EXPECT_THROW(message_text("x", rounded_piece(Value(List{}), 2)), Error);
}

}  // namespace
}  // namespace velmora
