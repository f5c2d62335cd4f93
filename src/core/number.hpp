// Arithmetic and text of numbers with kinds.
//
// The rules, which every computation on plan values follows:
// - integer op integer stays an integer for +, - and *; an overflow of the
//   64-bit range is an Error, never a wrap;
// - / is always fractional; dividing by zero is an Error;
// - an integer mixed with a fractional value is converted to double first;
// - a truth value counts as the integer 1 or 0; a text, list, map or the
//   empty value in arithmetic is an Error;
// - comparisons of numbers are exact (an integer is never rounded to compare
//   with a double); texts compare character by character; comparing a number
//   with a text for order is an Error, for equality simply false.
//
// Rounding (round_to) keeps the kind: an integer is unchanged, a fractional
// value becomes the double nearest to the n-decimal number nearest to its
// exact binary value, ties to even only on exact ties (2.675 -> 2.67,
// 2.5 -> 2.0, 0.125 -> 0.12).
//
// The number text rule (number_text): integers as digits; fractional values
// as the shortest text that reads back, positional with at least one decimal
// for 0 and 1e-4 <= |x| < 1e16 (1000.0, -0.0, 1.7999999999999998), otherwise
// exponent form with at least two exponent digits (1e+16, 1e-05).
#pragma once

#include <cstdint>
#include <string>

#include "core/value.hpp"

namespace velmora {

// --- doubles -----------------------------------------------------------------

// Correct decimal rounding of a double to n decimals (0 <= n <= 17).
double round_double(double x, int decimals);
// The shortest text of a double by the number text rule.
std::string double_text(double x);
// double_text(round_double(x, decimals)), in one conversion where that is
// exact: for at most four decimals and where doubles near x are finer than
// 10^-decimals, the nearest number of `decimals` decimals is both the rounded
// double and its shortest text.
std::string rounded_double_text(double x, int decimals);

// --- values with kinds ---------------------------------------------------------

// The number text rule for an integer or fractional value; a truth value prints
// as 1 or 0. Error for any other kind.
std::string number_text(const Value& v);
// number_text(v) appended to `out`.
void append_number_text(std::string& out, const Value& v);

// The rules for operands of every kind (number.cpp). The operators below
// take two fractional operands inline, where the rules come down to the
// double operation itself, and hand every other pair to these.
namespace number_rules {
Value add(const Value& a, const Value& b);
Value subtract(const Value& a, const Value& b);
Value multiply(const Value& a, const Value& b);
Value divide(const Value& a, const Value& b);
bool equal(const Value& a, const Value& b);
bool less(const Value& a, const Value& b);
bool greater(const Value& a, const Value& b);
bool less_equal(const Value& a, const Value& b);
bool greater_equal(const Value& a, const Value& b);
}  // namespace number_rules

inline Value operator+(const Value& a, const Value& b) {
  if (a.is_float() && b.is_float()) return Value(a.as_float() + b.as_float());
  return number_rules::add(a, b);
}
inline Value operator-(const Value& a, const Value& b) {
  if (a.is_float() && b.is_float()) return Value(a.as_float() - b.as_float());
  return number_rules::subtract(a, b);
}
inline Value operator*(const Value& a, const Value& b) {
  if (a.is_float() && b.is_float()) return Value(a.as_float() * b.as_float());
  return number_rules::multiply(a, b);
}
// Division by zero is the rules' error.
inline Value operator/(const Value& a, const Value& b) {
  if (a.is_float() && b.is_float() && b.as_float() != 0.0) return Value(a.as_float() / b.as_float());
  return number_rules::divide(a, b);
}
Value operator-(const Value& a);

// Equality as the system compares values: numbers by value across kinds
// (1 == 1.0, True == 1), texts by content, lists and maps element by element;
// values of unrelated kinds are unequal.
inline bool operator==(const Value& a, const Value& b) {
  if (a.is_float() && b.is_float()) return a.as_float() == b.as_float();
  return number_rules::equal(a, b);
}
// Order: numbers with numbers, texts with texts; anything else is an Error.
// A NaN is unordered: every comparison with it is false.
inline bool operator<(const Value& a, const Value& b) {
  if (a.is_float() && b.is_float()) return a.as_float() < b.as_float();
  return number_rules::less(a, b);
}
inline bool operator>(const Value& a, const Value& b) {
  if (a.is_float() && b.is_float()) return a.as_float() > b.as_float();
  return number_rules::greater(a, b);
}
inline bool operator<=(const Value& a, const Value& b) {
  if (a.is_float() && b.is_float()) return a.as_float() <= b.as_float();
  return number_rules::less_equal(a, b);
}
inline bool operator>=(const Value& a, const Value& b) {
  if (a.is_float() && b.is_float()) return a.as_float() >= b.as_float();
  return number_rules::greater_equal(a, b);
}

// Integer part, truncated towards zero, as an integer. Error for NaN,
// infinity or a value outside the 64-bit range.
Value int_part(const Value& v);
// Absolute value, keeping the kind.
Value absolute(const Value& v);
// The smaller / larger operand itself, kind included; on a tie the first.
const Value& min_of(const Value& a, const Value& b);
const Value& max_of(const Value& a, const Value& b);
// a ** b: an integer to a non-negative integer power stays an integer.
Value power(const Value& a, const Value& b);
// Rounding to n decimals, keeping the kind (see above).
Value round_to(const Value& v, int decimals);
// number_text(round_to(v, decimals)), without the intermediate value.
std::string rounded_number_text(const Value& v, int decimals);
// rounded_number_text(v, decimals) appended to `out`.
void append_rounded_number_text(std::string& out, const Value& v, int decimals);

// Truth of a value: False, 0, 0.0, empty text/list/map and None are false.
bool truthy(const Value& v);

// A double to an integer by truncation; Error when not finite or out of range.
std::int64_t checked_trunc(double x);

}  // namespace velmora
