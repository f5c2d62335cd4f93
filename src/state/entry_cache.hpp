// The entry lines of the record files, kept between saves.
//
// A save writes every code's two entry lines, but between two saves usually
// one record or two have changed (a new trailing high, a booked trade). The
// cache keeps each code's composed user plan line and system line with the
// change mark of the record each was composed from (core/ordered_map.hpp),
// and composes a line again only when the record under that code is another
// one or has been written to since. The lines it hands out are exactly those
// the composition it is given returns (the save passes the record files'
// compose_entry_line_user and compose_entry_line_system), so that it needs
// nothing of the record files itself.
//
// The lines are kept in the order of the code list of the last save, so that
// a save walks them without looking codes up.
//
// Not thread-safe: it lives in the strategy state.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/value.hpp"

namespace velmora {

class EntryLineCache {
 public:
  // Makes place `i` stand for codes[i], keeping the lines of every code that
  // stays in the list and dropping those of codes that left it.
  void align(const std::vector<std::string>& codes);

  // How an entry line is composed from a code and its record.
  using Compose = std::string (*)(const std::string& code, const Record& rec);

  // The entry line of the code at `place` (as last aligned) for the user plan
  // file / the system parameter file: compose(code, rec), unless the line
  // kept there was composed from a record of the same change mark. Throws as
  // the composition does, keeping no line for the record then.
  const std::string& user_line(std::size_t place, const Record& rec, Compose compose);
  const std::string& system_line(std::size_t place, const Record& rec, Compose compose);

  [[nodiscard]] std::size_t size() const { return places_.size(); }

 private:
  struct Line {
    std::uint64_t mark = 0;  // 0: nothing composed (marks start at 1)
    std::string text;
  };
  struct Place {
    std::string code;
    Line user, system;
  };
  static const std::string& refresh(Line& line, const std::string& code, const Record& rec, Compose compose);
  std::vector<Place> places_;
};

}  // namespace velmora
