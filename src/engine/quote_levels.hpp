// The order prices of one decision: the bid price at the level named by the
// sell setting and the ask price at the level named by the buy setting.
#pragma once

#include <optional>
#include <string>

#include "core/value.hpp"
#include "host/objects.hpp"

namespace velmora::engine {

// Bid price at the level named by `sellPriceLevel`: "买一价", "买三价",
// "买四价" or "买五价" by exact text; level 2 for any other text (the level-2
// text, an ask text, a text with a stray blank) and for no setting at all.
// All five bid prices are read, whatever the setting.
Value sell_price_at_level(const host::GearQuote& quote, const std::optional<std::string>& sellPriceLevel);

// Ask price at the level named by `buyPriceLevel` ("卖一价", "卖三价",
// "卖四价", "卖五价"), level 2 otherwise, by the same rule.
Value buy_price_at_level(const host::GearQuote& quote, const std::optional<std::string>& buyPriceLevel);

}  // namespace velmora::engine
