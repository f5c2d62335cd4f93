// OrderedMap: a map from text keys to values that keeps its keys in insertion
// order. Assigning to an existing key keeps its place; a new key goes to the
// end. Looking up a missing key never inserts: `find` gives nullptr and `at`
// throws. There is deliberately no operator[].
//
// Storage is a vector. Records hold a few dozen fields, where a scan beats
// hashing; a map that grows beyond kIndexFrom keys (the record maps of a plan
// of hundreds of codes) also keeps a hash index from key to place, so that a
// lookup does not grow with the number of keys. The index is built at the
// first lookup that needs it and dropped by an erase, a clear or a mutable
// iteration (which could reach the keys); order and semantics are those of
// the vector alone. Do not keep a pointer or reference to an element across
// an insertion or an erase.
//
// Change mark: every write, and every access that could write (set, erase,
// clear, find and at on a non-const map, non-const iteration, assignment),
// gives the map a new mark, drawn from one counter of the process; a move
// hands the mark on with the content. So two maps with the same mark hold
// the same content, and a mark never comes back for another one. A cache of something composed from a map keeps the mark it saw and
// knows the map unchanged as long as the mark is the same. A mutable
// reference or iterator moves the mark when it is taken: one kept across the
// reading of a mark and written through afterwards goes unseen, so take it
// afresh instead. Reads through a const map leave the mark where it is.
//
// Not thread-safe; like everything of the strategy it is used from the host's
// callback thread only.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/error.hpp"

namespace velmora {

// A change mark no map has had yet in this process.
std::uint64_t next_change_mark() noexcept;

template <class V>
class OrderedMap {
 public:
  using value_type = std::pair<std::string, V>;
  using iterator = typename std::vector<value_type>::iterator;
  using const_iterator = typename std::vector<value_type>::const_iterator;

  // Maps of more keys than this keep a hash index besides the vector.
  static constexpr std::size_t kIndexFrom = 32;

  OrderedMap() : mark_(next_change_mark()) {}
  // A copy is a map of its own: it gets a mark of its own.
  OrderedMap(const OrderedMap& other) : items_(other.items_), mark_(next_change_mark()) {}
  // A move takes the content and its mark along; what is left is empty.
  OrderedMap(OrderedMap&& other) noexcept
      : items_(std::move(other.items_)), index_(std::move(other.index_)), mark_(other.mark_) {
    other.items_.clear();
    other.mark_ = next_change_mark();
  }
  OrderedMap& operator=(const OrderedMap& other) {
    if (this != &other) {
      items_ = other.items_;
      index_.reset();
      mark_ = next_change_mark();
    }
    return *this;
  }
  OrderedMap& operator=(OrderedMap&& other) noexcept {
    if (this != &other) {
      items_ = std::move(other.items_);
      index_ = std::move(other.index_);
      mark_ = other.mark_;
      other.items_.clear();
      other.index_.reset();
      other.mark_ = next_change_mark();
    }
    return *this;
  }
  ~OrderedMap() = default;

  [[nodiscard]] std::size_t size() const { return items_.size(); }
  [[nodiscard]] bool empty() const { return items_.empty(); }

  [[nodiscard]] bool contains(std::string_view key) const { return index_of(key) != npos; }

  // The mark of the map's current content (see above).
  [[nodiscard]] std::uint64_t change_mark() const { return mark_; }

  V* find(std::string_view key) {
    auto i = index_of(key);
    if (i == npos) return nullptr;
    touch();
    return &items_[i].second;
  }
  const V* find(std::string_view key) const {
    auto i = index_of(key);
    return i == npos ? nullptr : &items_[i].second;
  }

  // find(key) for a caller that knows where the key usually stands (the
  // field of a file's layout, the code at that place of a list kept in the
  // same order): the entry at `place` when it holds the key, else the search.
  V* find_hinted(std::string_view key, std::size_t place) {
    if (place < items_.size() && same_key(items_[place].first, key)) {
      touch();
      return &items_[place].second;
    }
    return find(key);
  }
  const V* find_hinted(std::string_view key, std::size_t place) const {
    if (place < items_.size() && same_key(items_[place].first, key)) return &items_[place].second;
    return find(key);
  }

  // Throws Error naming the key when it is missing.
  V& at(std::string_view key) {
    if (V* v = find(key)) return *v;
    throw_missing(key);
  }
  const V& at(std::string_view key) const {
    if (const V* v = find(key)) return *v;
    throw_missing(key);
  }

  // Insert at the end, or replace in place when the key exists.
  V& set(std::string_view key, V value) {
    touch();
    auto i = index_of(key);
    if (i != npos) {
      items_[i].second = std::move(value);
      return items_[i].second;
    }
    items_.emplace_back(std::string(key), std::move(value));
    if (index_) {
      try {
        index_->emplace(items_.back().first, items_.size() - 1);
      } catch (...) {
        index_.reset();  // the key is in; the index is built again at the next lookup
      }
    }
    return items_.back().second;
  }

  // Removes the key; returns whether it was present.
  bool erase(std::string_view key) {
    auto i = index_of(key);
    if (i == npos) return false;
    touch();
    items_.erase(items_.begin() + static_cast<std::ptrdiff_t>(i));
    index_.reset();
    return true;
  }

  void clear() {
    touch();
    items_.clear();
    index_.reset();
  }

  // The key and value at `place` in the order of the map, nullptr past the
  // end: for a caller that walks another list of the same keys in the same
  // order and would otherwise look each of them up.
  [[nodiscard]] const value_type* entry_at(std::size_t place) const {
    return place < items_.size() ? &items_[place] : nullptr;
  }

  [[nodiscard]] std::vector<std::string> keys() const {
    std::vector<std::string> out;
    out.reserve(items_.size());
    for (const auto& kv : items_) out.push_back(kv.first);
    return out;
  }

  // A mutable iterator may change any value (and could change a key): the
  // mark moves and the index is dropped.
  iterator begin() {
    touch();
    index_.reset();
    return items_.begin();
  }
  iterator end() {
    touch();
    index_.reset();
    return items_.end();
  }
  const_iterator begin() const { return items_.begin(); }
  const_iterator end() const { return items_.end(); }

  // Written out rather than defaulted: clang instantiates a defaulted
  // comparison at once, before the element type (Value) is complete.
  bool operator==(const OrderedMap& other) const { return items_ == other.items_; }

 private:
  static constexpr std::size_t npos = static_cast<std::size_t>(-1);

  struct KeyHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const noexcept { return std::hash<std::string_view>{}(s); }
  };
  using Index = std::unordered_map<std::string, std::size_t, KeyHash, std::equal_to<>>;

  void touch() noexcept { mark_ = next_change_mark(); }

  [[nodiscard]] std::size_t index_of(std::string_view key) const {
    if (items_.size() > kIndexFrom) {
      if (!index_) build_index();
      auto it = index_->find(key);
      return it == index_->end() ? npos : it->second;
    }
    for (std::size_t i = 0; i < items_.size(); ++i) {
      if (same_key(items_[i].first, key)) return i;
    }
    return npos;
  }

  // Key equality without a call for the short keys of records and codes:
  // the lengths first, then a few word loads that together cover the key
  // (overlapping where the length is no multiple of the word).
  static bool same_key(const std::string& stored, std::string_view key) noexcept {
    const std::size_t n = key.size();
    if (stored.size() != n) return false;
    const char* a = stored.data();
    const char* b = key.data();
    if (n >= 8) {
      if (n > 24) return std::memcmp(a, b, n) == 0;
      if (word<std::uint64_t>(a) != word<std::uint64_t>(b)) return false;
      if (n > 16 && word<std::uint64_t>(a + 8) != word<std::uint64_t>(b + 8)) return false;
      return word<std::uint64_t>(a + n - 8) == word<std::uint64_t>(b + n - 8);
    }
    if (n >= 4) return word<std::uint32_t>(a) == word<std::uint32_t>(b) &&
                       word<std::uint32_t>(a + n - 4) == word<std::uint32_t>(b + n - 4);
    for (std::size_t i = 0; i < n; ++i)
      if (a[i] != b[i]) return false;
    return true;
  }
  template <class W>
  static W word(const char* p) noexcept {
    W w;
    std::memcpy(&w, p, sizeof w);
    return w;
  }

  void build_index() const {
    auto index = std::make_unique<Index>();
    index->reserve(items_.size() * 2);
    for (std::size_t i = 0; i < items_.size(); ++i) index->emplace(items_[i].first, i);
    index_ = std::move(index);
  }

  [[noreturn]] static void throw_missing(std::string_view key) {
    throw Error("KeyError: '" + std::string(key) + "'");
  }

  std::vector<value_type> items_;
  // Key to place, for maps of more than kIndexFrom keys; built on demand.
  mutable std::unique_ptr<Index> index_;
  std::uint64_t mark_;
};

}  // namespace velmora
