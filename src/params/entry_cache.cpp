/*
 * Reuses a composed line while the record's change mark equals the mark stored with it. A code's
 * user and system lines share one map entry but carry separate marks, so each is refreshed on its
 * own.
 */
#include "params/entry_cache.hpp"

#include <unordered_set>

#include "params/record_format.hpp"

namespace velmora {

const std::string& EntryLineCache::refresh(Line& line, const std::string& code, const Record& rec,
                                           std::string (*compose)(const std::string&, const Record&)) {
  const std::uint64_t mark = rec.change_mark();
  if (line.mark != mark) {
    line.mark = 0;  // a composition that throws leaves no line behind
    line.text = compose(code, rec);
    line.mark = mark;
  }
  return line.text;
}

const std::string& EntryLineCache::user_line(const std::string& code, const Record& rec) {
  // A first request creates the entry with mark 0, which no record carries, so refresh composes
  // the line.
  return refresh(by_code_[code].user, code, rec, &compose_entry_line_user);
}

const std::string& EntryLineCache::system_line(const std::string& code, const Record& rec) {
  return refresh(by_code_[code].system, code, rec, &compose_entry_line_system);
}

void EntryLineCache::keep_only(const std::vector<std::string>& codes) {
  // Skips building the set when the map has not outgrown the list; an unlisted code's line may
  // then stay until a later call.
  if (by_code_.size() <= codes.size()) return;
  const std::unordered_set<std::string> listed(codes.begin(), codes.end());
  std::erase_if(by_code_, [&](const auto& entry) { return listed.count(entry.first) == 0; });
}

}  // namespace velmora
