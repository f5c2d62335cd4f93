// Opens the strategy module and finds its load entry and six callbacks by
// name. Loading the module (`load`) binds the host once; it is the only call
// into the module that is not a callback.
#pragma once

#include <string>

#include "host/module_abi.hpp"

namespace velmora::sim {

class StrategyModule {
 public:
  // Opens the shared module at `path`; Error naming the path and the symbol
  // when it or one of the seven symbols cannot be found.
  explicit StrategyModule(const std::string& path);
  ~StrategyModule();
  StrategyModule(const StrategyModule&) = delete;
  StrategyModule& operator=(const StrategyModule&) = delete;

  void load(host::Host& host) const { load_(&host); }
  void initialize(host::Context& c) const { initialize_(&c); }
  void before_trading_start(host::Context& c, host::Data& d) const { before_trading_start_(&c, &d); }
  void handle_data(host::Context& c, host::Data& d) const { handle_data_(&c, &d); }
  void after_trading_end(host::Context& c, host::Data& d) const { after_trading_end_(&c, &d); }
  void on_order_response(host::Context& c, const Value& orders) const { on_order_response_(&c, &orders); }
  void on_trade_response(host::Context& c, const Value& trades) const { on_trade_response_(&c, &trades); }

 private:
  void* handle_ = nullptr;
  velmora_load_fn load_ = nullptr;
  velmora_initialize_fn initialize_ = nullptr;
  velmora_day_fn before_trading_start_ = nullptr;
  velmora_day_fn handle_data_ = nullptr;
  velmora_day_fn after_trading_end_ = nullptr;
  velmora_response_fn on_order_response_ = nullptr;
  velmora_response_fn on_trade_response_ = nullptr;
};

// The module beside the running executable, else the one of this build tree.
std::string default_module_path();

}  // namespace velmora::sim
