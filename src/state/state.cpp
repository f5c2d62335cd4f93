/*
 * Casts the host's attributes down to State without a check, so they must hold a State.
 */
#include "state/state.hpp"

#include "core/error.hpp"
#include "host/binding.hpp"

namespace velmora {

State& g() {
  auto* attrs = host::g().attributes();
  if (attrs == nullptr) throw Error("AttributeError: 'g' holds no strategy state before initialize");
  return *static_cast<State*>(attrs);
}

}  // namespace velmora
