// Reading a host table: a column by name, or one number; every malformed table
// is an Error that the strategy can handle, never an out-of-range read.
#include <gtest/gtest.h>

#include "core/error.hpp"
#include "host/objects.hpp"

namespace velmora {
namespace {

TEST(Table, ReadsAColumnOrOneNumberAndRefusesWhatItDoesNotHold) {
  host::Table one;
  one.columns = {"high", "low"};
  one.add_row(Value("09:31"), {1.25, 1.2});

  host::Table two = one;
  two.add_row(Value("09:32"), {1.3, 1.21});

  host::Table no_rows;
  no_rows.columns = {"high", "low"};

  host::Table no_values;  // columns named, their values never built
  no_values.columns = {"high", "low"};
  no_values.values = {{1.25}};

  EXPECT_EQ(one.scalar("high"), 1.25);
  EXPECT_EQ(one.scalar("low"), 1.2);
  EXPECT_EQ(two.column("low").size(), 2u);
  EXPECT_EQ(no_values.scalar("high"), 1.25);

  struct Case {
    const char* name;
    const host::Table& table;
    const char* column;
  } cases[] = {
      {"a missing column", one, "close"},
      {"two rows", two, "high"},
      {"no rows", no_rows, "high"},
      {"a column without its values", no_values, "low"},
  };
  for (const auto& c : cases) EXPECT_THROW((void)c.table.scalar(c.column), Error) << c.name;
}

}  // namespace
}  // namespace velmora
