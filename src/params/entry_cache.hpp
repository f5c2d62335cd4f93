// The entry lines of the record files, kept between saves.
//
// A save writes every code's two entry lines, but between two saves usually
// one record or two have changed (a new trailing high, a booked trade). The
// cache keeps each code's composed user plan line and system line with the
// change mark of the record each was composed from (core/ordered_map.hpp),
// and composes a line again only when the record under that code is another
// one or has been written to since. The lines it hands out are exactly those
// compose_entry_line_user / compose_entry_line_system give.
//
// Not thread-safe: it lives in the strategy state.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/value.hpp"

namespace velmora {

class EntryLineCache {
 public:
  // The entry line of `code` for the user plan file / the system parameter
  // file, composed from `rec` unless the line kept for `code` was composed
  // from a record of the same change mark. Throws as the composition does,
  // keeping no line for the record then.
  const std::string& user_line(const std::string& code, const Record& rec);
  const std::string& system_line(const std::string& code, const Record& rec);

  // Drops the lines of codes not in `codes` (after plans were completed).
  void keep_only(const std::vector<std::string>& codes);
  [[nodiscard]] std::size_t size() const { return by_code_.size(); }

 private:
  struct Line {
    std::uint64_t mark = 0;  // 0: nothing composed (marks start at 1)
    std::string text;
  };
  struct Lines {
    Line user, system;
  };
  static const std::string& refresh(Line& line, const std::string& code, const Record& rec,
                                    std::string (*compose)(const std::string&, const Record&));
  std::unordered_map<std::string, Lines> by_code_;
};

}  // namespace velmora
