// Security code normalisation: a key of the user plan file, written loosely
// (with or without the market suffix, in any case, "SH" for Shanghai), turned
// into the system's security code, the number followed by ".SS" (Shanghai)
// or ".SZ" (Shenzhen).
#pragma once

#include <optional>
#include <string>

namespace velmora {

// The normalised code, or nothing when no rule places the key; then one
// host-log entry "发现代码错误，请检查：" + the key as upper-cased and with
// "SH" replaced has been written. Never throws for any text (the host log may).
//
// Steps: upper-case the whole text, replace every "SH" by "SS" (left to right,
// no overlaps), keep a text that ends in ".SZ" or ".SS" as it is, otherwise
// append ".SZ" after a first character 1, 0 or 3 and ".SS" after 5 or 6.
// Nothing is trimmed: a blank is a character like any other.
std::optional<std::string> correct_code(const std::string& code);

}  // namespace velmora
