/*
 * Picks one price out of a five-level quote by the text of a setting. Both public functions share
 * one lookup, which starts from level 2 and leaves it only on an exact match in the side's own
 * table, so the sell side reads bids and the buy side asks.
 */
#include "engine/quote_levels.hpp"

#include <string_view>

namespace velmora::engine {

namespace {

struct LevelText {
  std::string_view text;
  int level;
};
// The texts of the levels other than 2, compared one after the other.
constexpr LevelText kBidLevels[] = {{"买一价", 1}, {"买三价", 3}, {"买四价", 4}, {"买五价", 5}};
constexpr LevelText kAskLevels[] = {{"卖一价", 1}, {"卖三价", 3}, {"卖四价", 4}, {"卖五价", 5}};

Value price_at_level(const host::GearSide& side, const std::optional<std::string>& setting,
                     const LevelText (&levels)[4]) {
  // Slot 0 stays unused so that a level number indexes its own price: "买三价" sets chosen to 3 and
  // returns prices[3].
  double prices[6] = {};
  for (int k = 1; k <= 5; ++k) prices[k] = side.at(k)[0];
  int chosen = 2;
  if (setting) {
    for (const auto& l : levels) {
      if (*setting == l.text) chosen = l.level;
    }
  }
  return Value(prices[chosen]);
}

}  // namespace

Value sell_price_at_level(const host::GearQuote& quote, const std::optional<std::string>& sellPriceLevel) {
  return price_at_level(quote.bid_grp, sellPriceLevel, kBidLevels);
}

Value buy_price_at_level(const host::GearQuote& quote, const std::optional<std::string>& buyPriceLevel) {
  return price_at_level(quote.offer_grp, buyPriceLevel, kAskLevels);
}

}  // namespace velmora::engine
