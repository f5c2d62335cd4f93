#include "core/ordered_map.hpp"

#include <atomic>

namespace velmora {

std::uint64_t next_change_mark() noexcept {
  // 64 bits: a new mark every nanosecond would last five centuries.
  static std::atomic<std::uint64_t> counter{0};
  return counter.fetch_add(1, std::memory_order_relaxed) + 1;
}

}  // namespace velmora
