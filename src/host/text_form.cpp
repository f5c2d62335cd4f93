#include "host/text_form.hpp"

#include "core/number.hpp"

namespace velmora::host {

std::string log_text(const Value& x) { return display_text(x); }

std::string log_text(const Table& t) {
  std::string out = "index";
  // Each piece appended by itself: no temporary " " + text per cell.
  for (const auto& c : t.columns) out.append(1, ' ').append(c);
  for (std::size_t r = 0; r < t.rows(); ++r) {
    out.append(1, '\n').append(display_text(t.index[r]));
    for (std::size_t c = 0; c < t.columns.size(); ++c) {
      double v = (c < t.values.size() && r < t.values[c].size()) ? t.values[c][r] : 0.0;
      out.append(1, ' ').append(double_text(v));
    }
  }
  return out;
}

std::string log_text(const std::optional<Table>& t) { return t ? log_text(*t) : "None"; }

}  // namespace velmora::host
