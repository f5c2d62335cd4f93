/*
 * Matches kept places to a new code list by moving them through a temporary map, then serves lines
 * by place number, recomposing one when its stored mark differs from the record's. After the code
 * list changes, align must run before the line calls, because a place number means nothing without
 * it.
 */
#include "state/entry_cache.hpp"

#include <unordered_map>
#include <utility>

namespace velmora {

void EntryLineCache::align(const std::vector<std::string>& codes) {
  bool aligned = places_.size() == codes.size();
  for (std::size_t i = 0; aligned && i < codes.size(); ++i) aligned = places_[i].code == codes[i];
  if (aligned) return;
  std::unordered_map<std::string, Place> kept;
  kept.reserve(places_.size());
  for (Place& p : places_) {
    // The key needs its own copy: moving p.code into it would leave the kept Place without its
    // code, which the next align compares.
    std::string code = p.code;
    kept.emplace(std::move(code), std::move(p));
  }
  std::vector<Place> places;
  places.reserve(codes.size());
  for (const std::string& code : codes) {
    auto found = kept.find(code);
    if (found != kept.end()) {
      places.push_back(std::move(found->second));
      kept.erase(found);  // a code listed twice composes its second line afresh
    } else {
      places.push_back(Place{code, {}, {}});
    }
  }
  places_ = std::move(places);
}

const std::string& EntryLineCache::refresh(Line& line, const std::string& code, const Record& rec, Compose compose) {
  const std::uint64_t mark = rec.change_mark();
  if (line.mark != mark) {
    line.mark = 0;  // a composition that throws leaves no line behind
    line.text = compose(code, rec);
    line.mark = mark;
  }
  return line.text;
}

// A place beyond the last aligned list throws std::out_of_range.
const std::string& EntryLineCache::user_line(std::size_t place, const Record& rec, Compose compose) {
  Place& p = places_.at(place);
  return refresh(p.user, p.code, rec, compose);
}

const std::string& EntryLineCache::system_line(std::size_t place, const Record& rec, Compose compose) {
  Place& p = places_.at(place);
  return refresh(p.system, p.code, rec, compose);
}

}  // namespace velmora
