// Ordered maps: the change mark that every write moves, and the index that
// large maps keep, which must not change what the map does.
#include <gtest/gtest.h>
#include <rapidcheck.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "core/error.hpp"
#include "core/number.hpp"
#include "core/value.hpp"

namespace velmora {
namespace {

Record sample_record() {
  Record r;
  r.set("name", "证券ETF");
  r.set("basePrice", 1.05);
  Record nested;
  nested.set("x", 1);
  r.set("nested", Value(nested));
  return r;
}

TEST(ChangeMark, EveryWriteAndEveryMutableAccessMovesIt) {
  const struct {
    const char* what;
    std::function<void(Record&)> act;
  } writes[] = {
      {"set of a new field", [](Record& r) { r.set("ma5", 1.2); }},
      {"set of a field it has", [](Record& r) { r.set("basePrice", 1.05); }},
      {"erase of a field it has", [](Record& r) { r.erase("name"); }},
      {"clear", [](Record& r) { r.clear(); }},
      {"mutable find", [](Record& r) { (void)r.find("basePrice"); }},
      {"mutable at", [](Record& r) { (void)r.at("basePrice"); }},
      {"mutable hinted find at the place", [](Record& r) { (void)r.find_hinted("basePrice", 1); }},
      {"mutable hinted find elsewhere", [](Record& r) { (void)r.find_hinted("basePrice", 0); }},
      {"write through at", [](Record& r) { r.at("basePrice") = Value(2.0); }},
      {"nested write", [](Record& r) { r.at("nested").map().set("x", 2); }},
      {"mutable begin", [](Record& r) { (void)r.begin(); }},
      {"mutable end", [](Record& r) { (void)r.end(); }},
      {"write through an iterator", [](Record& r) { r.begin()->second = Value(0); }},
      {"copy assignment", [](Record& r) { r = sample_record(); }},
      {"move assignment", [](Record& r) { r = Record(); }},
  };
  for (const auto& w : writes) {
    Record r = sample_record();
    const std::uint64_t before = r.change_mark();
    w.act(r);
    EXPECT_NE(r.change_mark(), before) << w.what;
  }
}

TEST(ChangeMark, ReadsThroughAConstMapLeaveIt) {
  Record r = sample_record();
  const Record& view = r;
  const std::uint64_t mark = r.change_mark();
  (void)view.find("basePrice");
  (void)view.find_hinted("basePrice", 1);
  (void)view.at("name");
  (void)view.contains("ma5");
  (void)view.keys();
  for (const auto& kv : view) (void)kv;
  EXPECT_THROW((void)view.at("missing"), Error);
  // A lookup that finds nothing gives no access and changes nothing.
  EXPECT_EQ(r.find("missing"), nullptr);
  EXPECT_EQ(r.find_hinted("missing", 0), nullptr);
  EXPECT_FALSE(r.erase("missing"));
  EXPECT_EQ(r.change_mark(), mark);
}

TEST(ChangeMark, CopiesGetMarksOfTheirOwnAndMovesTakeTheirsAlong) {
  Record a = sample_record();
  const std::uint64_t mark = a.change_mark();
  Record copy(a);
  EXPECT_NE(copy.change_mark(), mark);
  EXPECT_EQ(a.change_mark(), mark);
  Record moved(std::move(a));
  EXPECT_EQ(moved.change_mark(), mark);  // the same content under the same mark
  EXPECT_NE(a.change_mark(), mark);      // NOLINT: what is left is empty, under a mark of its own
  EXPECT_TRUE(a.empty());                // NOLINT
  // Marks are never reused: a write never gives back a mark seen before.
  std::vector<std::uint64_t> seen{mark, copy.change_mark(), a.change_mark()};
  for (int k = 0; k < 100; ++k) {
    copy.set("n", k);
    for (std::uint64_t m : seen) ASSERT_NE(copy.change_mark(), m);
    seen.push_back(copy.change_mark());
  }
}

// Keys are compared word by word: for every length up to past the longest
// word-wise one, a key that differs from a stored one in a single byte, at
// any place, is a different key, and the stored key itself is found.
TEST(OrderedMapKeys, OneByteOfDifferenceAnywhereMakesAnotherKey) {
  for (std::size_t n = 0; n <= 40; ++n) {
    std::string stored(n, 'a');
    for (std::size_t i = 0; i < n; ++i) stored[i] = static_cast<char>('a' + i % 26);
    OrderedMap<int> m;
    m.set("other", 1);
    m.set(stored, 2);
    ASSERT_NE(m.find(stored), nullptr) << "length " << n;
    EXPECT_EQ(*m.find(stored), 2) << "length " << n;
    for (std::size_t i = 0; i < n; ++i) {
      std::string probe = stored;
      probe[i] = 'Z';
      EXPECT_EQ(m.find(probe), nullptr) << "length " << n << ", byte " << i;
    }
    // Longer and shorter keys with the same bytes are other keys too.
    EXPECT_EQ(m.find(stored + "a"), nullptr) << "length " << n;
    if (n > 0) {
      EXPECT_EQ(m.find(std::string_view(stored).substr(0, n - 1)), nullptr) << "length " << n;
    }
  }
}

// A hinted lookup finds what find finds, whether the hint is right, wrong or
// past the end, in small maps and in indexed ones.
TEST(OrderedMapKeys, AHintedLookupFindsWhatFindFinds) {
  for (const int n : {3, static_cast<int>(OrderedMap<int>::kIndexFrom) * 2}) {
    OrderedMap<int> m;
    for (int k = 0; k < n; ++k) m.set("code" + std::to_string(k), k);
    const OrderedMap<int>& view = m;
    for (int k = 0; k < n; ++k) {
      const std::string key = "code" + std::to_string(k);
      for (const std::size_t place : {static_cast<std::size_t>(k), std::size_t{0}, static_cast<std::size_t>(n) + 5}) {
        ASSERT_NE(view.find_hinted(key, place), nullptr) << key << " at " << place;
        EXPECT_EQ(*view.find_hinted(key, place), k) << key << " at " << place;
        EXPECT_EQ(m.find_hinted(key, place), m.find(key)) << key << " at " << place;
      }
    }
    EXPECT_EQ(view.find_hinted("code" + std::to_string(n), 0), nullptr);
    EXPECT_EQ(m.find_hinted("code", 0), nullptr);
    EXPECT_EQ(m.size(), static_cast<std::size_t>(n));  // nothing inserted
  }
}

// A map of many keys keeps an index: order, replacement in place, erasure and
// failed lookups must be exactly those of the plain vector.
TEST(OrderedMapIndex, ALargeMapBehavesAsASmallOne) {
  OrderedMap<int> m;
  const int n = static_cast<int>(OrderedMap<int>::kIndexFrom) * 3;
  for (int k = 0; k < n; ++k) m.set("code" + std::to_string(k), k);
  ASSERT_EQ(m.size(), static_cast<std::size_t>(n));
  for (int k = 0; k < n; ++k) ASSERT_EQ(m.at("code" + std::to_string(k)), k);
  m.set("code5", 500);  // keeps its place
  EXPECT_EQ(m.keys()[5], "code5");
  EXPECT_EQ(m.at("code5"), 500);
  EXPECT_EQ(m.find("code" + std::to_string(n)), nullptr);
  EXPECT_EQ(m.size(), static_cast<std::size_t>(n));  // a failed lookup inserts nothing
  EXPECT_TRUE(m.erase("code0"));
  EXPECT_EQ(m.find("code0"), nullptr);
  EXPECT_EQ(m.at("code1"), 1);
  EXPECT_EQ(m.at("code" + std::to_string(n - 1)), n - 1);
  m.set("code0", 0);  // comes back at the end
  EXPECT_EQ(m.keys().back(), "code0");
  EXPECT_EQ(m.at("code0"), 0);
  // A key changed through a mutable iterator is found under its new name.
  m.begin()->first = "renamed";
  EXPECT_EQ(m.at("renamed"), 1);
  EXPECT_EQ(m.find("code1"), nullptr);
  m.clear();
  EXPECT_TRUE(m.empty());
  EXPECT_EQ(m.find("code2"), nullptr);
}

// The same random sequence of sets, erases and lookups on an ordered map and
// on a plain list of pairs searched linearly gives the same answers and the
// same order, across the size where the index comes and goes.
TEST(OrderedMapIndex, RandomOperationsAgreeWithALinearList) {
  const bool ok = rc::check("ordered map against a linear list", [] {
    using Model = std::vector<std::pair<std::string, int>>;
    Model model;
    OrderedMap<int> map;
    auto model_find = [&](const std::string& key) {
      for (auto& kv : model)
        if (kv.first == key) return &kv.second;
      return static_cast<int*>(nullptr);
    };
    const auto steps = *rc::gen::inRange(1, 400);
    for (int s = 0; s < steps; ++s) {
      const std::string key = "k" + std::to_string(*rc::gen::inRange(0, 80));
      switch (*rc::gen::inRange(0, 4)) {
        case 0:
        case 1: {  // set: more sets than erases, so that the map grows past the index size
          const int v = *rc::gen::arbitrary<int>();
          map.set(key, v);
          if (int* p = model_find(key)) *p = v;
          else model.emplace_back(key, v);
          break;
        }
        case 2: {
          const bool had = model_find(key) != nullptr;
          RC_ASSERT(map.erase(key) == had);
          std::erase_if(model, [&](const auto& kv) { return kv.first == key; });
          break;
        }
        default: {
          const int* want = model_find(key);
          const int* got = static_cast<const OrderedMap<int>&>(map).find(key);
          RC_ASSERT((got == nullptr) == (want == nullptr));
          if (got != nullptr) RC_ASSERT(*got == *want);
          break;
        }
      }
      RC_ASSERT(map.size() == model.size());
    }
    std::vector<std::string> keys;
    for (const auto& kv : model) keys.push_back(kv.first);
    RC_ASSERT(map.keys() == keys);
  });
  EXPECT_TRUE(ok);
}

}  // namespace
}  // namespace velmora
