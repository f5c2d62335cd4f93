// velmora: runs the grid strategy module in our host engine.
#include <CLI/CLI.hpp>

#include <filesystem>
#include <iostream>

#include "host/objects.hpp"
#include "sim/module_loader.hpp"
#include "sim/sim_host.hpp"

namespace {

struct RunOptions {
  std::string data = "examples/data";
  std::string research;
  std::string module;
};

int run(bool live, const RunOptions& opt) {
  namespace fs = std::filesystem;
  std::string research = opt.research.empty() ? std::string("run/") + (live ? "paper" : "backtest") : opt.research;
  std::error_code ec;
  fs::create_directories(research, ec);
  if (ec) {
    std::cerr << "velmora: cannot create the research directory " << research << ": " << ec.message() << '\n';
    return 2;
  }
  // The module outlives the host: the state on g is an object of its code.
  velmora::sim::StrategyModule module(opt.module.empty() ? velmora::sim::default_module_path() : opt.module);
  velmora::sim::SimHost host(live, research);
  module.load(host);
  velmora::host::Context context;
  try {
    module.initialize(context);
  } catch (const std::exception& e) {
    host.report_failure("initialize", e.what());
  }
  std::cout << (live ? "paper" : "backtest") << ": strategy started; research directory " << host.get_research_path()
            << '\n';
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{"velmora: grid trading strategy and its host engine"};
  app.require_subcommand(1);
  RunOptions backtest_opt, paper_opt;
  for (auto [name, opt] : {std::pair{"backtest", &backtest_opt}, std::pair{"paper", &paper_opt}}) {
    auto* sub = app.add_subcommand(name, std::string(name) == "backtest" ? "Run a backtest" : "Run paper-live trading");
    sub->add_option("--data", opt->data, "Market data directory");
    sub->add_option("--research", opt->research, "Research directory of the strategy's files");
    sub->add_option("--module", opt->module, "Path of the strategy module (default: beside this program)");
  }
  CLI11_PARSE(app, argc, argv);
  try {
    if (app.got_subcommand("backtest")) return run(false, backtest_opt);
    return run(true, paper_opt);
  } catch (const std::exception& e) {
    std::cerr << "velmora: " << e.what() << '\n';
    return 1;
  }
}
