// Values and ordered records.
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "core/error.hpp"
#include "core/number.hpp"
#include "core/value.hpp"

namespace velmora {
namespace {

TEST(Record, KeepsInsertionOrderAndAssignmentKeepsThePlace) {
  Record r;
  r.set("name", "证券ETF");
  r.set("basePrice", 1.05);
  r.set("curPer", 50);
  r.set("basePrice", 1.1);  // replaced in place
  r.set("ma5", 1.2);        // appended
  EXPECT_EQ(r.keys(), (std::vector<std::string>{"name", "basePrice", "curPer", "ma5"}));
  EXPECT_EQ(number_text(r.at("basePrice")), "1.1");
  EXPECT_TRUE(r.erase("curPer"));
  EXPECT_FALSE(r.erase("curPer"));
  EXPECT_EQ(r.keys(), (std::vector<std::string>{"name", "basePrice", "ma5"}));
}

TEST(Record, LookingUpAMissingFieldIsAnErrorAndNeverInserts) {
  Record r;
  r.set("a", 1);
  EXPECT_EQ(r.find("b"), nullptr);
  EXPECT_THROW((void)r.at("b"), Error);
  const Record& cr = r;
  EXPECT_THROW((void)cr.at("b"), Error);
  EXPECT_EQ(r.size(), 1u);
  EXPECT_FALSE(r.contains("b"));
}

TEST(Value, ConstructorsPickTheIntendedKind) {
  EXPECT_TRUE(Value(1).is_int());
  EXPECT_TRUE(Value(std::int64_t{1}).is_int());
  EXPECT_TRUE(Value(1u).is_int());
  EXPECT_TRUE(Value(1.0).is_float());
  EXPECT_TRUE(Value("x").is_text());  // a literal is a text, never a truth value
  EXPECT_TRUE(Value(true).is_bool());
  EXPECT_TRUE(Value().is_empty());
  EXPECT_TRUE(Value(List{1, "a"}).is_list());
  EXPECT_THROW(Value(std::uint64_t{1} << 63), Error);
  EXPECT_THROW((void)Value(1).text(), Error);
  EXPECT_THROW((void)Value("1").as_int(), Error);
}

TEST(Value, RecordsCopyDeeply) {
  Record inner;
  inner.set("max_price", 0);
  Value a(inner);
  Value b = a;
  b.map().set("max_price", 1.5);
  EXPECT_EQ(number_text(a.map().at("max_price")), "0");
  EXPECT_FALSE(a.identical(b));
}

// One value of every kind, texts short and long (held inline and on the heap).
std::vector<Value> one_of_each_kind() {
  Record r;
  r.set("name", "证券ETF");
  r.set("nested", Value(List{1, "x"}));
  return {Value(),   Value(true), Value(-7),
          Value(-0.0), Value("s"),  Value("a text longer than any short-string buffer holds"),
          Value(List{1, 2.5, "t"}), Value(r)};
}

// Copies and moves between values of every pair of kinds: the target holds
// what the source held, a copy leaves the source as it was, and nothing leaks
// or is freed twice (the sanitizer build checks that).
TEST(Value, CopiesAndMovesBetweenEveryPairOfKinds) {
  const std::vector<Value> samples = one_of_each_kind();
  for (std::size_t a = 0; a < samples.size(); ++a) {
    for (std::size_t b = 0; b < samples.size(); ++b) {
      const Value& want = samples[b];
      Value copied = samples[a];
      copied = want;
      EXPECT_TRUE(copied.identical(want)) << a << " <- copy " << b;
      Value moved = samples[a];
      Value source = want;
      moved = std::move(source);
      EXPECT_TRUE(moved.identical(want)) << a << " <- move " << b;
    }
    Value built(samples[a]);
    EXPECT_TRUE(built.identical(samples[a])) << "copy of " << a;
    Value taken(std::move(built));
    EXPECT_TRUE(taken.identical(samples[a])) << "move of " << a;
    Value& self = taken;
    taken = self;
    EXPECT_TRUE(taken.identical(samples[a])) << "self copy of " << a;
    taken = std::move(self);
    EXPECT_TRUE(taken.identical(samples[a])) << "self move of " << a;
  }
}

// A value assigned a part of itself (an element of its own list, a field of
// its own record) ends up holding that part.
TEST(Value, TakesAPartOfItsOwnContent) {
  Value list(List{Value("first element, long enough to live on the heap"), 2});
  list = std::move(list.list()[0]);
  EXPECT_TRUE(list.identical(Value("first element, long enough to live on the heap")));

  Record inner;
  inner.set("x", 1.5);
  Record outer;
  outer.set("inner", Value(inner));
  Value rec(outer);
  rec = rec.map().at("inner");
  EXPECT_TRUE(rec.identical(Value(inner)));
  Value rec2(outer);
  rec2 = std::move(rec2.map().at("inner"));
  EXPECT_TRUE(rec2.identical(Value(inner)));
}

TEST(Value, TextFormsForTheHostLog) {
  Record r;
  r.set("k", "v");
  r.set("n", 1.0);
  r.set("l", List{1, Value(), true});
  EXPECT_EQ(display_text(Value("证券")), "证券");
  EXPECT_EQ(display_text(Value(r)), "{'k': 'v', 'n': 1.0, 'l': [1, None, True]}");
  EXPECT_EQ(repr_text(Value("a")), "'a'");
}

TEST(Value, IdentityTellsKindsApartWhereEqualityDoesNot) {
  EXPECT_TRUE(Value(1) == Value(1.0));
  EXPECT_FALSE(Value(1).identical(Value(1.0)));
  EXPECT_FALSE(Value(0.0).identical(Value(-0.0)));
  EXPECT_TRUE(Value(List{1, 2.0}).identical(Value(List{1, 2.0})));
}

}  // namespace
}  // namespace velmora
