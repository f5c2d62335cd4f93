// Values and ordered records.
#include <gtest/gtest.h>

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
