// After the close and on an order acknowledgement: the day's records made
// lasting, and the acknowledgement reported. Neither books anything.
#include "core/value.hpp"
#include "host/binding.hpp"
#include "lifecycle/callbacks.hpp"
#include "params/save.hpp"
#include "state/state.hpp"

namespace velmora {

void after_trading_end(host::Context& /*context*/, host::Data& /*data*/) {
  // Rewrites both record files even on a day without trades, so that every
  // in-memory change of the day (calibration, a raised floor, a clipped
  // position) is written. On a day with invalid plans the files stay as they
  // are on disk.
  if (g().param_is_ok) write_param_file();
  host::log().info(Value("盘后处理完成\n "));
}

void on_order_response(host::Context& /*context*/, const Value& order_list) {
  host::log().info(Value("收到委托确认消息"));
  host::log().info(order_list);
}

}  // namespace velmora
