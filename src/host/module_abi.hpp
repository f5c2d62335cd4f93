// How a host finds the strategy in its loadable module.
//
// The module `user_strategy` exports seven C symbols: the load entry, which
// binds the host (host/binding.hpp), and the six callbacks under their own
// names. The host opens the module, calls the load entry once, and then calls
// the callbacks by name. A failure inside a callback propagates to the caller
// as a C++ exception (host and module are built by one compiler and share one
// C++ runtime).
#pragma once

#include "core/value.hpp"
#include "host/host.hpp"
#include "host/objects.hpp"

extern "C" {
using velmora_load_fn = void (*)(velmora::host::Host*);
using velmora_initialize_fn = void (*)(velmora::host::Context*);
using velmora_day_fn = void (*)(velmora::host::Context*, velmora::host::Data*);
using velmora_response_fn = void (*)(velmora::host::Context*, const velmora::Value*);
}

namespace velmora::host {

inline constexpr const char* kModuleName = "user_strategy";
inline constexpr const char* kLoadSymbol = "velmora_module_load";
inline constexpr const char* kInitialize = "initialize";
inline constexpr const char* kBeforeTradingStart = "before_trading_start";
inline constexpr const char* kHandleData = "handle_data";
inline constexpr const char* kAfterTradingEnd = "after_trading_end";
inline constexpr const char* kOnOrderResponse = "on_order_response";
inline constexpr const char* kOnTradeResponse = "on_trade_response";

}  // namespace velmora::host
