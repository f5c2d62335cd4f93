#include "params/codes.hpp"

#include "core/value.hpp"
#include "host/binding.hpp"

namespace velmora {

namespace {

bool ends_with_suffix(const std::string& s) { return s.ends_with(".SZ") || s.ends_with(".SS"); }

// Upper case of the ASCII letters; every other byte (UTF-8 included) is kept.
std::string upper_ascii(const std::string& s) {
  std::string out = s;
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

std::string replace_sh(const std::string& s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size();) {
    if (s.compare(i, 2, "SH") == 0) {
      out += "SS";
      i += 2;
    } else {
      out += s[i++];
    }
  }
  return out;
}

}  // namespace

std::optional<std::string> correct_code(const std::string& code) {
  std::string text = replace_sh(upper_ascii(code));
  if (ends_with_suffix(text)) return text;
  if (!text.empty()) {
    char first = text.front();
    if (first == '1' || first == '0' || first == '3') return text + ".SZ";
    if (first == '5' || first == '6') return text + ".SS";
  }
  // The loader refuses the plan file for it: an error entry.
  host::log().error("发现代码错误，请检查：" + text);
  return std::nullopt;
}

}  // namespace velmora
