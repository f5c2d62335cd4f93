/*
 * Resolves the strategy's entry points with dlopen and dlsym once, at construction, so that later
 * calls go through plain function pointers. Those pointers are valid only while the handle is
 * open, so the object must outlive every call made through it. A separate lookup picks the module
 * file to open.
 */
#include "sim/module_loader.hpp"

#include <dlfcn.h>
#include <unistd.h>

#include <filesystem>

#include "core/error.hpp"

#ifndef VELMORA_BUILD_MODULE_PATH
#define VELMORA_BUILD_MODULE_PATH ""
#endif

namespace velmora::sim {

namespace {
template <class Fn>
Fn find_symbol(void* handle, const std::string& path, const char* name) {
  dlerror();
  void* sym = dlsym(handle, name);
  if (sym == nullptr) throw Error("strategy module " + path + " has no callback named '" + name + "'");
  return reinterpret_cast<Fn>(sym);
}
}  // namespace

StrategyModule::StrategyModule(const std::string& path) {
  // RTLD_NOW binds the module's undefined functions here, so a missing one fails at opening, not
  // in the middle of a run.
  handle_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle_ == nullptr) {
    const char* why = dlerror();
    throw Error("cannot open strategy module " + path + ": " + (why ? why : "unknown error"));
  }
  // The destructor does not run when a constructor throws, so a missing symbol must close the
  // handle here.
  try {
    load_ = find_symbol<velmora_load_fn>(handle_, path, host::kLoadSymbol);
    initialize_ = find_symbol<velmora_initialize_fn>(handle_, path, host::kInitialize);
    before_trading_start_ = find_symbol<velmora_day_fn>(handle_, path, host::kBeforeTradingStart);
    handle_data_ = find_symbol<velmora_day_fn>(handle_, path, host::kHandleData);
    after_trading_end_ = find_symbol<velmora_day_fn>(handle_, path, host::kAfterTradingEnd);
    on_order_response_ = find_symbol<velmora_response_fn>(handle_, path, host::kOnOrderResponse);
    on_trade_response_ = find_symbol<velmora_response_fn>(handle_, path, host::kOnTradeResponse);
  } catch (...) {
    dlclose(handle_);
    throw;
  }
}

StrategyModule::~StrategyModule() {
  if (handle_ != nullptr) dlclose(handle_);
}

std::string default_module_path() {
  std::error_code ec;
  auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (!ec) {
    auto beside = exe.parent_path() / (std::string(host::kModuleName) + ".so");
    // A failed check sets `ec` instead of throwing, and the compiled-in path is used.
    if (std::filesystem::exists(beside, ec)) return beside.string();
  }
  return VELMORA_BUILD_MODULE_PATH;
}

}  // namespace velmora::sim
