// The grid decision of one bar for one planned security.
#pragma once

#include <string>

#include "core/value.hpp"
#include "host/objects.hpp"

namespace velmora {

// Decides `code` on the current bar. `curParamObj` and `otherParmaObj` are the
// code's UserParams and SystemParams records as held in g().paramObj and
// g().otherParamObj (the stored records, changed in place). It never adds or
// deletes a code of the record maps or of g().security. Any failure it does
// not handle itself propagates and ends the trading pass.
void doOne(host::Context& context, host::Data& data, const std::string& code, Record& curParamObj,
           Record& otherParmaObj);

}  // namespace velmora
