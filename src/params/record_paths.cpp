// Where the record files live: the research directory and the mode's name.
#include "host/binding.hpp"
#include "params/record_format.hpp"

namespace velmora {

std::string user_plan_file_name(bool live) { return live ? "velmora_config.txt" : "test_velmora_config.txt"; }

std::string system_param_file_name(bool live) { return live ? "velmora_param.tmp" : "test_velmora_param.tmp"; }

std::string user_plan_path() {
  std::string dir = host::get_research_path();
  return dir + user_plan_file_name(host::is_trade());
}

std::string system_param_path() {
  std::string dir = host::get_research_path();
  return dir + system_param_file_name(host::is_trade());
}

}  // namespace velmora
