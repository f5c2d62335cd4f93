// The local wall-clock time, the one time source of the strategy's own files.
//
// Strategy log lines carry the machine's time, never the bar time. Tests fix
// the clock through set_clock_for_testing; nothing else changes it.
#pragma once

#include <ctime>
#include <functional>
#include <string>

namespace velmora {

// The current local time as "%Y-%m-%d %H:%M:%S" (19 characters).
std::string local_time_text();

// Replace the time source (seconds since the epoch); an empty function
// restores the system clock.
void set_clock_for_testing(std::function<std::time_t()> now);

}  // namespace velmora
