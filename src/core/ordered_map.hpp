// OrderedMap: a map from text keys to values that keeps its keys in insertion
// order. Assigning to an existing key keeps its place; a new key goes to the
// end. Looking up a missing key never inserts: `find` gives nullptr and `at`
// throws. There is deliberately no operator[].
//
// Storage is a vector searched linearly: records hold a few dozen fields and
// the record maps a few dozen codes, where a scan beats hashing. Do not keep a
// pointer or reference to an element across an insertion or an erase.
//
// Not thread-safe; like everything of the strategy it is used from the host's
// callback thread only.
#pragma once

#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/error.hpp"

namespace velmora {

template <class V>
class OrderedMap {
 public:
  using value_type = std::pair<std::string, V>;
  using iterator = typename std::vector<value_type>::iterator;
  using const_iterator = typename std::vector<value_type>::const_iterator;

  OrderedMap() = default;

  [[nodiscard]] std::size_t size() const { return items_.size(); }
  [[nodiscard]] bool empty() const { return items_.empty(); }

  [[nodiscard]] bool contains(std::string_view key) const { return index_of(key) != npos; }

  V* find(std::string_view key) {
    auto i = index_of(key);
    return i == npos ? nullptr : &items_[i].second;
  }
  const V* find(std::string_view key) const {
    auto i = index_of(key);
    return i == npos ? nullptr : &items_[i].second;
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
    auto i = index_of(key);
    if (i != npos) {
      items_[i].second = std::move(value);
      return items_[i].second;
    }
    items_.emplace_back(std::string(key), std::move(value));
    return items_.back().second;
  }

  // Removes the key; returns whether it was present.
  bool erase(std::string_view key) {
    auto i = index_of(key);
    if (i == npos) return false;
    items_.erase(items_.begin() + static_cast<std::ptrdiff_t>(i));
    return true;
  }

  void clear() { items_.clear(); }

  [[nodiscard]] std::vector<std::string> keys() const {
    std::vector<std::string> out;
    out.reserve(items_.size());
    for (const auto& kv : items_) out.push_back(kv.first);
    return out;
  }

  iterator begin() { return items_.begin(); }
  iterator end() { return items_.end(); }
  const_iterator begin() const { return items_.begin(); }
  const_iterator end() const { return items_.end(); }

  // Written out rather than defaulted: clang instantiates a defaulted
  // comparison at once, before the element type (Value) is complete.
  bool operator==(const OrderedMap& other) const { return items_ == other.items_; }

 private:
  static constexpr std::size_t npos = static_cast<std::size_t>(-1);

  [[nodiscard]] std::size_t index_of(std::string_view key) const {
    for (std::size_t i = 0; i < items_.size(); ++i) {
      if (items_[i].first == key) return i;
    }
    return npos;
  }

  [[noreturn]] static void throw_missing(std::string_view key) {
    throw Error("KeyError: '" + std::string(key) + "'");
  }

  std::vector<value_type> items_;
};

}  // namespace velmora
