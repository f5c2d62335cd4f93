/*
 * Rescales the stored prices of each planned security with the two factors of today's ex-rights
 * row. A date mark in last_exrights_date keeps the factors from being applied twice on one day: it
 * is compared before the prices are touched and set after they are changed. Dates travel in two
 * forms, with dashes for the host query and as eight bare digits for the mark and the row label.
 */
#include "adaptation/exrights.hpp"

#include <cstdint>
#include <string>

#include "core/error.hpp"
#include "core/number.hpp"
#include "host/binding.hpp"
#include "params/save.hpp"
#include "state/state.hpp"

namespace velmora {

namespace {

// Today's date YYYYMMDD as the integer that labels an ex-rights row.
std::int64_t date_label(const std::string& strDateC) {
  if (strDateC.size() != 8) throw Error("ValueError: today's date '" + strDateC + "' is not YYYYMMDD");
  std::int64_t n = 0;
  for (char c : strDateC) {
    if (c < '0' || c > '9') throw Error("ValueError: today's date '" + strDateC + "' is not YYYYMMDD");
    // Shifts the digits read so far one place left, so "20240105" grows as 2, 20, 202 up to
    // 20240105.
    n = n * 10 + (c - '0');
  }
  return n;
}

// The row of `table` labelled by `label`; Error when there is none.
std::size_t row_of(const host::Table& table, std::int64_t label) {
  const Value key(label);
  for (std::size_t r = 0; r < table.rows(); ++r)
    if (table.index[r].is_number() && table.index[r] == key) return r;
  throw Error("KeyError: the ex-rights table has no row " + std::to_string(label));
}

// old × forward_a + forward_b, rounded to 3 decimals, in place.
void adjust(Record& record, const char* field, const Value& forward_a, const Value& forward_b) {
  // With an old price of 10.0, a factor of 0.5 and an offset of -0.1 this stores 4.9.
  record.set(field, round_to(record.at(field) * forward_a + forward_b, 3));
}

}  // namespace

void do_exrights(host::Context& context, host::Data&) {
  if (!host::is_trade()) return;
  const std::string strDate = context.blotter.current_dt.str().substr(0, 10);
  std::string strDateC;
  for (char c : strDate)
    if (c != '-') strDateC += c;

  State& s = g();
  for (const std::string& code : s.security) {
    const std::optional<host::Table> r = host::get_stock_exrights(code, strDate);
    host::log().info(Value("除权处理" + code));
    host::log().info(r);
    Record& system = s.otherParamObj.at(code);
    // Without this check a second run on the same day would scale prices that are already
    // adjusted.
    if (!r || system.at("last_exrights_date") == Value(strDateC)) continue;

    const std::size_t row = row_of(*r, date_label(strDateC));
    const Value forward_a(r->column("exer_forward_a").at(row));
    const Value forward_b(r->column("exer_forward_b").at(row));
    host::log().info(forward_a);
    host::log().info(forward_b);

    Record& user = s.paramObj.at(code);
    adjust(user, "basePrice", forward_a, forward_b);
    adjust(user, "upPrice", forward_a, forward_b);
    adjust(user, "downPrice", forward_a, forward_b);
    adjust(system, "max_price", forward_a, forward_b);
    adjust(system, "min_price", forward_a, forward_b);
    system.set("last_exrights_date", strDateC);

    // Saving inside the loop records this security's prices together with its mark before a later
    // security can throw.
    write_param_file();
    host::log().info(Value(display_text(user.at("name")) + code + "除权处理完成，已修改基准、上限等价格"));
  }
}

}  // namespace velmora
