// The exported face of the loadable module `user_strategy`: the load entry
// and the six callbacks under their own names (host/module_abi.hpp). Nothing
// else of the module is visible to the host.
#include "host/binding.hpp"
#include "host/module_abi.hpp"
#include "lifecycle/callbacks.hpp"

#define VELMORA_EXPORT extern "C" __attribute__((visibility("default")))

VELMORA_EXPORT void velmora_module_load(velmora::host::Host* host) { velmora::host::bind(*host); }

VELMORA_EXPORT void initialize(velmora::host::Context* context) { velmora::initialize(*context); }

VELMORA_EXPORT void before_trading_start(velmora::host::Context* context, velmora::host::Data* data) {
  velmora::before_trading_start(*context, *data);
}

VELMORA_EXPORT void handle_data(velmora::host::Context* context, velmora::host::Data* data) {
  velmora::handle_data(*context, *data);
}

VELMORA_EXPORT void after_trading_end(velmora::host::Context* context, velmora::host::Data* data) {
  velmora::after_trading_end(*context, *data);
}

VELMORA_EXPORT void on_order_response(velmora::host::Context* context, const velmora::Value* order_list) {
  velmora::on_order_response(*context, *order_list);
}

VELMORA_EXPORT void on_trade_response(velmora::host::Context* context, const velmora::Value* trade_list) {
  velmora::on_trade_response(*context, *trade_list);
}
