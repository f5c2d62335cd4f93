#include "core/number.hpp"

#include <bit>
#include <charconv>
#include <cstdint>
#include <cmath>
#include <cstring>
#include <iterator>
#include <limits>
#include <string_view>
#include <system_error>

namespace velmora {

namespace {

[[noreturn]] void type_error(const char* op, const Value& a, const Value& b) {
  throw Error(std::string("TypeError: unsupported operand kinds for ") + op + ": '" +
              std::string(a.kind_name()) + "' and '" + std::string(b.kind_name()) + "'");
}

// An operand of arithmetic: an integer (truth values count as 0/1) or a double.
struct Operand {
  bool is_int;
  std::int64_t i;
  double d;
};

bool operand(const Value& v, Operand& out) {
  switch (v.kind()) {
    case Value::Kind::Int: out = {true, v.as_int(), 0.0}; return true;
    case Value::Kind::Bool: out = {true, v.as_bool() ? 1 : 0, 0.0}; return true;
    case Value::Kind::Float: out = {false, 0, v.as_float()}; return true;
    default: return false;
  }
}

double as_d(const Operand& o) { return o.is_int ? static_cast<double>(o.i) : o.d; }

// Exact three-way comparison of an integer with a double. NaN compares
// unordered (returns 2).
int compare_int_double(std::int64_t i, double d) {
  if (std::isnan(d)) return 2;
  if (d >= 9223372036854775808.0) return -1;   // 2^63: above every int64
  if (d < -9223372036854775808.0) return 1;
  // d is within [-2^63, 2^63): its integer part fits.
  double t = std::trunc(d);
  auto ti = static_cast<std::int64_t>(t);
  if (i < ti) return -1;
  if (i > ti) return 1;
  // Same integer part: the fraction decides.
  double frac = d - t;
  if (frac > 0) return -1;
  if (frac < 0) return 1;
  return 0;
}

// Three-way comparison of two numeric operands; 2 when unordered (NaN).
int compare(const Operand& a, const Operand& b) {
  if (a.is_int && b.is_int) return (a.i < b.i) ? -1 : (a.i > b.i ? 1 : 0);
  if (a.is_int) return compare_int_double(a.i, b.d);
  if (b.is_int) {
    int c = compare_int_double(b.i, a.d);
    return c == 2 ? 2 : -c;
  }
  if (std::isnan(a.d) || std::isnan(b.d)) return 2;
  return a.d < b.d ? -1 : (a.d > b.d ? 1 : 0);
}

enum class Op { Add, Sub, Mul };

Value arith(Op op, const char* sym, const Value& a, const Value& b) {
  // Text concatenation and list concatenation are not used by the strategy:
  // only numbers take part in arithmetic.
  Operand x{}, y{};
  if (!operand(a, x) || !operand(b, y)) type_error(sym, a, b);
  if (x.is_int && y.is_int) {
    std::int64_t r = 0;
    bool overflow = false;
    switch (op) {
      case Op::Add: overflow = __builtin_add_overflow(x.i, y.i, &r); break;
      case Op::Sub: overflow = __builtin_sub_overflow(x.i, y.i, &r); break;
      case Op::Mul: overflow = __builtin_mul_overflow(x.i, y.i, &r); break;
    }
    if (overflow) throw Error(std::string("OverflowError: integer result of ") + sym + " out of range");
    return Value(r);
  }
  double p = as_d(x), q = as_d(y);
  switch (op) {
    case Op::Add: return Value(p + q);
    case Op::Sub: return Value(p - q);
    case Op::Mul: return Value(p * q);
  }
  return Value();
}

}  // namespace

// --- doubles -----------------------------------------------------------------

double round_double(double x, int decimals) {
  if (!std::isfinite(x)) return x;
  if (decimals < 0 || decimals > 17) throw Error("round: decimals out of range");
  // to_chars with a precision rounds correctly from the exact binary value
  // (ties to even only on exact ties); reading the text back gives the
  // nearest double. Largest finite double has 309 integer digits.
  char buf[400];
  auto res = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::fixed, decimals);
  if (res.ec != std::errc()) throw Error("round: formatting failed");
  double out = 0;
  auto back = std::from_chars(buf, res.ptr, out);
  if (back.ec != std::errc()) throw Error("round: reading back failed");
  // Keep the sign of a negative value that rounds to zero (-0.001 -> -0.0).
  if (out == 0.0 && std::signbit(x)) out = -0.0;
  return out;
}

namespace {

// The shortest digits of a finite, non-zero double that read back to it, as
// d[.ddd]e[+-]XX gives them: the sign, the digits without the point, and the
// decimal exponent of the first digit.
struct ShortestDigits {
  bool negative = false;
  char digits[32];
  int count = 0;
  int exponent = 0;
};

ShortestDigits shortest_digits(double x) {
  ShortestDigits s;
  char buf[64];
  const auto res = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::scientific);
  const char* p = buf;
  s.negative = *p == '-';
  if (s.negative) ++p;
  for (; p < res.ptr && *p != 'e'; ++p)
    if (*p != '.') s.digits[s.count++] = *p;
  ++p;  // past 'e'
  const bool exp_neg = *p == '-';
  ++p;  // past the sign
  for (; p < res.ptr; ++p) s.exponent = s.exponent * 10 + (*p - '0');
  if (exp_neg) s.exponent = -s.exponent;
  return s;
}

// The layout of the number text rule for shortest digits, into `out` (at
// least kNumberTextSize bytes); returns the length.
int laid_out(char* out, const ShortestDigits& s) {
  const char* digits = s.digits;
  const int n = s.count;
  const int exp = s.exponent;
  int k = 0;
  if (s.negative) out[k++] = '-';
  if (exp >= -4 && exp < 16) {
    // Positional, like 1000.0, 0.84, 0.0001, 1.7999999999999998.
    if (exp < 0) {
      out[k++] = '0';
      out[k++] = '.';
      for (int z = 0; z < -exp - 1; ++z) out[k++] = '0';
      for (int d = 0; d < n; ++d) out[k++] = digits[d];
    } else if (n <= exp + 1) {
      for (int d = 0; d < n; ++d) out[k++] = digits[d];
      for (int z = 0; z < exp + 1 - n; ++z) out[k++] = '0';
      out[k++] = '.';
      out[k++] = '0';
    } else {
      for (int d = 0; d <= exp; ++d) out[k++] = digits[d];
      out[k++] = '.';
      for (int d = exp + 1; d < n; ++d) out[k++] = digits[d];
    }
    return k;
  }
  out[k++] = digits[0];
  if (n > 1) {
    out[k++] = '.';
    for (int d = 1; d < n; ++d) out[k++] = digits[d];
  }
  out[k++] = 'e';
  out[k++] = exp < 0 ? '-' : '+';
  const int ae = exp < 0 ? -exp : exp;
  if (ae >= 100) out[k++] = static_cast<char>('0' + ae / 100);
  out[k++] = static_cast<char>('0' + ae / 10 % 10);
  out[k++] = static_cast<char>('0' + ae % 10);
  return k;
}

// Below these magnitudes the spacing of doubles is finer than 10^-d (2^52,
// 2^49, 2^46, 2^43, 2^39 for d = 0 to 4), so that the rounding interval of a
// double holds at most one number of d decimals.
constexpr double kFinerThanDecimals[] = {4503599627370496.0, 562949953421312.0, 70368744177664.0,
                                         8796093022208.0, 549755813888.0};
constexpr int kMostExactDecimals = static_cast<int>(std::size(kFinerThanDecimals)) - 1;
constexpr std::uint64_t kPowersOfTen[] = {1, 10, 100, 1000, 10000};

// Room for any number text: at most 17 digits, a sign, a point, four
// leading zeros or an exponent of up to five characters.
constexpr std::size_t kNumberTextSize = 64;

__extension__ typedef unsigned __int128 Wide;

// |x| · 10^d rounded to a whole number from the exact binary value, ties to
// even only on exact ties: what to_chars(fixed, d) prints, in integer
// arithmetic. For 0 < |x| < kFinerThanDecimals[d].
std::uint64_t scaled_round(double ax, int d) {
  const auto bits = std::bit_cast<std::uint64_t>(ax);
  const auto biased = static_cast<int>(bits >> 52);
  if (biased == 0) return 0;  // subnormal: far below half of 10^-d
  const std::uint64_t mantissa = (bits & ((std::uint64_t{1} << 52) - 1)) | (std::uint64_t{1} << 52);
  const int shift = 1075 - biased;  // ax = mantissa / 2^shift, shift >= 1 below 2^52
  const Wide n = static_cast<Wide>(mantissa) * kPowersOfTen[d];  // below 2^67
  if (shift >= 127) return 0;  // half a unit, 2^(shift-1), exceeds n
  Wide q = n >> shift;
  const Wide rest = n - (q << shift);
  const Wide half = static_cast<Wide>(1) << (shift - 1);
  if (rest > half || (rest == half && (q & 1) != 0)) ++q;
  return static_cast<std::uint64_t>(q);
}

// The number text of q / 10^d into `out`: positional, trailing zeros dropped
// down to one decimal, "-" in front when `negative` (also of a zero).
// Returns the length. The length is known before the first digit, so the
// digits go straight to their places, each part from its last digit.
int decimal_text(char* out, bool negative, std::uint64_t q, int d) {
  while (d > 1 && q % 10 == 0) {
    q /= 10;
    --d;
  }
  std::uint64_t whole = q / kPowersOfTen[d];
  std::uint64_t fraction = q % kPowersOfTen[d];
  int whole_digits = 1;
  for (std::uint64_t w = whole; w >= 10; w /= 10) ++whole_digits;
  const int decimals = d == 0 ? 1 : d;
  int k = 0;
  if (negative) out[k++] = '-';
  char* p = out + k + whole_digits;
  do {
    *--p = static_cast<char>('0' + whole % 10);
    whole /= 10;
  } while (whole != 0);
  k += whole_digits;
  out[k++] = '.';
  p = out + k + decimals;
  for (int i = 0; i < decimals; ++i) {
    *--p = static_cast<char>('0' + fraction % 10);
    fraction /= 10;
  }
  return k + decimals;
}

// A fixed text into `out`; returns its length.
int fixed_text(char* out, std::string_view text) {
  std::memcpy(out, text.data(), text.size());
  return static_cast<int>(text.size());
}

// The number text rule for a double, into `out`; returns the length.
int double_chars(char* out, double x) {
  if (std::isnan(x)) return fixed_text(out, "nan");
  if (std::isinf(x)) return fixed_text(out, x > 0 ? "inf" : "-inf");
  if (x == 0.0) return fixed_text(out, std::signbit(x) ? "-0.0" : "0.0");
  const double ax = std::fabs(x);
  if (ax < kFinerThanDecimals[kMostExactDecimals]) {
    const std::uint64_t q = scaled_round(ax, kMostExactDecimals);
    // The division is correctly rounded: it gives the double nearest to
    // q / 10^4, which is the double that text reads back to.
    if (q != 0 && static_cast<double>(q) / static_cast<double>(kPowersOfTen[kMostExactDecimals]) == ax)
      return decimal_text(out, x < 0, q, kMostExactDecimals);
  }
  return laid_out(out, shortest_digits(x));
}

// Where doubles are finer than 10^-d, the d-decimal number nearest to x reads
// back to the rounded double and is the only d-decimal number in its rounding
// interval, so it is also that double's shortest text: rounding and text in
// one step. Elsewhere the two steps as they are.
int rounded_double_chars(char* out, double x, int decimals) {
  if (std::isfinite(x) && decimals >= 0 && decimals <= kMostExactDecimals) {
    const double ax = std::fabs(x);
    if (ax < kFinerThanDecimals[decimals]) {
      if (x == 0.0) return fixed_text(out, std::signbit(x) ? "-0.0" : "0.0");
      return decimal_text(out, std::signbit(x), scaled_round(ax, decimals), decimals);
    }
  }
  return double_chars(out, round_double(x, decimals));
}

int integer_chars(char* out, std::int64_t i) {
  return static_cast<int>(std::to_chars(out, out + kNumberTextSize, i).ptr - out);
}

[[noreturn]] void not_a_number(const Value& v) {
  throw Error("TypeError: a number was expected, got '" + std::string(v.kind_name()) + "'");
}
[[noreturn]] void cannot_round(const Value& v) {
  throw Error("TypeError: cannot round a value of kind '" + std::string(v.kind_name()) + "'");
}

// number_text of v into `out`; returns the length.
int number_chars(char* out, const Value& v) {
  switch (v.kind()) {
    case Value::Kind::Int: return integer_chars(out, v.as_int());
    case Value::Kind::Bool: return fixed_text(out, v.as_bool() ? "1" : "0");
    case Value::Kind::Float: return double_chars(out, v.as_float());
    default: not_a_number(v);
  }
}

// rounded_number_text of v into `out`; returns the length.
int rounded_number_chars(char* out, const Value& v, int decimals) {
  switch (v.kind()) {
    case Value::Kind::Int: return integer_chars(out, v.as_int());
    case Value::Kind::Bool: return fixed_text(out, v.as_bool() ? "1" : "0");
    case Value::Kind::Float: return rounded_double_chars(out, v.as_float(), decimals);
    default: cannot_round(v);
  }
}

}  // namespace

// The text of a double that some number of at most four decimals reads back
// to is that number's (the only one in the double's rounding interval, where
// doubles are finer than 10^-4): prices, rates and rounded values take this
// path, without the general shortest search.
std::string double_text(double x) {
  char out[kNumberTextSize];
  return std::string(out, static_cast<std::size_t>(double_chars(out, x)));
}

std::string rounded_double_text(double x, int decimals) {
  char out[kNumberTextSize];
  return std::string(out, static_cast<std::size_t>(rounded_double_chars(out, x, decimals)));
}

std::int64_t checked_trunc(double x) {
  if (std::isnan(x)) throw Error("ValueError: cannot convert float NaN to integer");
  if (std::isinf(x)) throw Error("OverflowError: cannot convert float infinity to integer");
  double t = std::trunc(x);
  if (t >= 9223372036854775808.0 || t < -9223372036854775808.0)
    throw Error("OverflowError: integer part of " + double_text(x) + " out of range");
  return static_cast<std::int64_t>(t);
}

// --- values with kinds ---------------------------------------------------------

std::string number_text(const Value& v) {
  char out[kNumberTextSize];
  return std::string(out, static_cast<std::size_t>(number_chars(out, v)));
}

void append_number_text(std::string& out, const Value& v) {
  char text[kNumberTextSize];
  out.append(text, static_cast<std::size_t>(number_chars(text, v)));
}

namespace number_rules {

Value add(const Value& a, const Value& b) { return arith(Op::Add, "+", a, b); }
Value subtract(const Value& a, const Value& b) { return arith(Op::Sub, "-", a, b); }
Value multiply(const Value& a, const Value& b) { return arith(Op::Mul, "*", a, b); }

Value divide(const Value& a, const Value& b) {
  Operand x{}, y{};
  if (!operand(a, x) || !operand(b, y)) type_error("/", a, b);
  double q = as_d(y);
  if (q == 0.0) throw Error("ZeroDivisionError: division by zero");
  return Value(as_d(x) / q);
}

bool equal(const Value& a, const Value& b) {
  Operand x{}, y{};
  if (operand(a, x) && operand(b, y)) return compare(x, y) == 0;
  if (a.kind() != b.kind()) return false;
  switch (a.kind()) {
    case Value::Kind::Empty: return true;
    case Value::Kind::Text: return a.text() == b.text();
    case Value::Kind::List: return a.list() == b.list();
    case Value::Kind::Map: return a.map() == b.map();
    default: return false;
  }
}

namespace {
int order(const char* sym, const Value& a, const Value& b) {
  Operand x{}, y{};
  if (operand(a, x) && operand(b, y)) return compare(x, y);
  if (a.is_text() && b.is_text()) {
    int c = a.text().compare(b.text());  // UTF-8 byte order is code point order
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
  }
  throw Error(std::string("TypeError: '") + sym + "' not supported between '" + std::string(a.kind_name()) +
              "' and '" + std::string(b.kind_name()) + "'");
}
}  // namespace

bool less(const Value& a, const Value& b) { return order("<", a, b) == -1; }
bool greater(const Value& a, const Value& b) { return order(">", a, b) == 1; }
bool less_equal(const Value& a, const Value& b) {
  int c = order("<=", a, b);
  return c == -1 || c == 0;
}
bool greater_equal(const Value& a, const Value& b) {
  int c = order(">=", a, b);
  return c == 1 || c == 0;
}

}  // namespace number_rules

Value operator-(const Value& a) {
  Operand x{};
  if (!operand(a, x)) throw Error("TypeError: bad operand kind for unary -: '" + std::string(a.kind_name()) + "'");
  if (x.is_int) {
    if (x.i == std::numeric_limits<std::int64_t>::min()) throw Error("OverflowError: integer negation out of range");
    return Value(-x.i);
  }
  return Value(-x.d);
}

Value int_part(const Value& v) {
  Operand x{};
  if (!operand(v, x)) throw Error("TypeError: int() of '" + std::string(v.kind_name()) + "'");
  if (x.is_int) return Value(x.i);
  return Value(checked_trunc(x.d));
}

Value absolute(const Value& v) {
  Operand x{};
  if (!operand(v, x)) throw Error("TypeError: bad operand kind for abs(): '" + std::string(v.kind_name()) + "'");
  if (x.is_int) {
    if (x.i == std::numeric_limits<std::int64_t>::min()) throw Error("OverflowError: abs out of range");
    return Value(x.i < 0 ? -x.i : x.i);
  }
  return Value(std::fabs(x.d));
}

const Value& min_of(const Value& a, const Value& b) { return (b < a) ? b : a; }
const Value& max_of(const Value& a, const Value& b) { return (b > a) ? b : a; }

Value power(const Value& a, const Value& b) {
  Operand x{}, y{};
  if (!operand(a, x) || !operand(b, y)) type_error("**", a, b);
  if (x.is_int && y.is_int && y.i >= 0) {
    std::int64_t result = 1, base = x.i, e = y.i;
    while (e > 0) {
      if (e & 1) {
        if (__builtin_mul_overflow(result, base, &result)) throw Error("OverflowError: integer power out of range");
      }
      e >>= 1;
      if (e > 0 && __builtin_mul_overflow(base, base, &base)) throw Error("OverflowError: integer power out of range");
    }
    return Value(result);
  }
  double p = as_d(x), q = as_d(y);
  if (p == 0.0 && q < 0) throw Error("ZeroDivisionError: 0.0 cannot be raised to a negative power");
  if (p < 0 && std::trunc(q) != q) throw Error("ValueError: negative number raised to a fractional power");
  double r = std::pow(p, q);
  if (std::isinf(r) && std::isfinite(p) && std::isfinite(q)) throw Error("OverflowError: power out of range");
  return Value(r);
}

Value round_to(const Value& v, int decimals) {
  switch (v.kind()) {
    case Value::Kind::Int: return v;
    case Value::Kind::Bool: return Value(static_cast<std::int64_t>(v.as_bool() ? 1 : 0));
    case Value::Kind::Float: return Value(round_double(v.as_float(), decimals));
    default: throw Error("TypeError: cannot round a value of kind '" + std::string(v.kind_name()) + "'");
  }
}

std::string rounded_number_text(const Value& v, int decimals) {
  char out[kNumberTextSize];
  return std::string(out, static_cast<std::size_t>(rounded_number_chars(out, v, decimals)));
}

void append_rounded_number_text(std::string& out, const Value& v, int decimals) {
  char text[kNumberTextSize];
  out.append(text, static_cast<std::size_t>(rounded_number_chars(text, v, decimals)));
}

bool truthy(const Value& v) {
  switch (v.kind()) {
    case Value::Kind::Empty: return false;
    case Value::Kind::Bool: return v.as_bool();
    case Value::Kind::Int: return v.as_int() != 0;
    case Value::Kind::Float: return v.as_float() != 0.0;
    case Value::Kind::Text: return !v.text().empty();
    case Value::Kind::List: return !v.list().empty();
    case Value::Kind::Map: return !v.map().empty();
  }
  return false;
}

}  // namespace velmora
