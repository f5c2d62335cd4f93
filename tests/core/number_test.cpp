// Rounding, number text and arithmetic with kinds.
#include <gtest/gtest.h>

#include <unistd.h>

#include <charconv>
#include <cmath>
#include <cstring>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "core/error.hpp"
#include "core/number.hpp"

namespace velmora {
namespace {

// The expected result is kept as text because a comparison of doubles treats -0.0 and 0.0 as equal
// and would miss a lost sign.
struct RoundCase {
  double x;
  int decimals;
  const char* expected;  // text of the rounded value
};

TEST(Rounding, HardCasesRoundFromTheExactBinaryValue) {
  // Scaling first would give wrong answers here. The double nearest 2.675 is slightly smaller than
  // 2.675, so two decimals give 2.67; but 2.675 * 100 comes out as exactly 267.5 in double
  // arithmetic, and rounding that would lead to 2.68.
  const RoundCase cases[] = {
      {2.675, 2, "2.67"},   // stored just below the halfway point
      {2.5, 0, "2.0"},      // exact tie: to even
      {3.5, 0, "4.0"},      // exact tie: to even
      {0.125, 2, "0.12"},   // exact tie: to even
      {0.375, 2, "0.38"},   // exact tie: to even
      {0.015, 2, "0.01"},   // stored below the halfway point
      {1500.6, 0, "1501.0"},
      {22.5, 0, "22.0"},
      {1.23456, 4, "1.2346"},
      {33.333, 2, "33.33"},
      {0.008, 3, "0.008"},
      {1.0005, 3, "1.0"},   // 1.0005 is stored below the tie
      {-2.675, 2, "-2.67"},
      {-0.0001, 2, "-0.0"},
      {1e16, 4, "1e+16"},
      {123456789.123456789, 4, "123456789.1235"},
      {0.00005, 4, "0.0001"},  // stored just above the tie
      {0.00015, 4, "0.0001"},  // stored just below the tie
  };
  for (const auto& c : cases) {
    EXPECT_EQ(double_text(round_double(c.x, c.decimals)), c.expected)
        << "round(" << double_text(c.x) << ", " << c.decimals << ")";
  }
}

TEST(NumberText, ShortestTextWithTheLayoutOfTheRecordFiles) {
  // The rows sit on both sides of each change of layout: 0.0001 is written out while 0.00009
  // becomes 9e-05, and 9999999999999998.0 is written out while 1e16 becomes 1e+16. The products
  // 0.018 * 100 and 0.07 * 100 keep all their digits, because a shorter text would read back as a
  // different double.
  struct Case {
    double x;
    const char* expected;
  } cases[] = {
      {1000.0, "1000.0"},
      {0.84, "0.84"},
      {12.3457, "12.3457"},
      {0.0001, "0.0001"},
      {0.00009, "9e-05"},
      {0.00001, "1e-05"},
      {0.0, "0.0"},
      {-0.0, "-0.0"},
      {0.018 * 100, "1.7999999999999998"},
      {0.07 * 100, "7.000000000000001"},
      {1e16, "1e+16"},
      {9999999999999998.0, "9999999999999998.0"},
      {1.5e16, "1.5e+16"},
      {123456789012345.6, "123456789012345.6"},
      {1e100, "1e+100"},
      {-1.5e-7, "-1.5e-07"},
      {5e-324, "5e-324"},
      {std::numeric_limits<double>::max(), "1.7976931348623157e+308"},
      {100000.0, "100000.0"},
      {0.1 + 0.2, "0.30000000000000004"},
  };
  for (const auto& c : cases) EXPECT_EQ(double_text(c.x), c.expected);
  EXPECT_EQ(double_text(std::nan("")), "nan");
  EXPECT_EQ(double_text(-INFINITY), "-inf");
}

TEST(NumberText, IntegersPrintAsDigitsAndKindsStayApart) {
  EXPECT_EQ(number_text(Value(1000)), "1000");
  EXPECT_EQ(number_text(Value(1000.0)), "1000.0");
  EXPECT_EQ(number_text(Value(-5)), "-5");
  // The lowest 64-bit integer has no positive counterpart, so printing it by negating first would
  // overflow.
  EXPECT_EQ(number_text(Value(INT64_MIN)), "-9223372036854775808");
  EXPECT_EQ(number_text(Value(true)), "1");
  // Text is not parsed as a number, even when it consists of digits only.
  EXPECT_THROW(number_text(Value("12")), Error);
  EXPECT_THROW(number_text(Value()), Error);
}

TEST(NumberText, RoundedTextIsTheTextOfTheRoundedValue) {
  // The large rows surround two limits. From 2^39 on, neighbouring doubles are 2^-13 (about
  // 0.00012) apart, which is wider than a step of four decimals. From 2^52 on, every double is
  // whole: 4503599627370495.5 just below is a tie that goes to the even 4503599627370496, while
  // 4503599627370497.0 stays as it is.
  struct Case {
    double x;
    int decimals;
    const char* expected;
  } cases[] = {
      {2.675, 2, "2.67"},      // stored just below the halfway point
      {0.125, 2, "0.12"},      // exact tie: to even
      {0.375, 2, "0.38"},      // exact tie: to even
      {2.5, 0, "2.0"},
      {1500.6, 0, "1501.0"},
      {1.23456, 4, "1.2346"},
      {1.513, 4, "1.513"},     // fewer decimals than the field: the value itself
      {0.008, 3, "0.008"},
      {-0.008, 3, "-0.008"},
      {999999.0, 4, "999999.0"},
      {-0.0001, 2, "-0.0"},    // a negative value that rounds to zero keeps its sign
      {-0.0, 4, "-0.0"},
      {0.0, 0, "0.0"},
      {0.00005, 4, "0.0001"},  // stored just above the tie
      {0.00015, 4, "0.0001"},  // stored just below the tie
      {1e-300, 4, "0.0"},
      {5e-324, 2, "0.0"},
      // Around the magnitudes where doubles stop being finer than 10^-d.
      {549755813887.99994, 4, "549755813887.9999"},       // 2^39 - 2^-14
      {549755813888.0001220703125, 4, "549755813888.0001"},  // 2^39 + 2^-13
      {549755813888.0003662109375, 3, "549755813888.0"},     // 2^39 + 3 * 2^-13
      {4503599627370495.5, 0, "4503599627370496.0"},
      {4503599627370497.0, 0, "4503599627370497.0"},
      {1e16, 4, "1e+16"},
      {123456789.123456789, 4, "123456789.1235"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(rounded_double_text(c.x, c.decimals), c.expected)
        << "x=" << double_text(c.x) << " decimals=" << c.decimals;
    // The one-step text must also equal rounding first and printing afterwards, so that the two
    // ways cannot drift apart when either is changed.
    EXPECT_EQ(rounded_double_text(c.x, c.decimals), double_text(round_double(c.x, c.decimals)))
        << "x=" << double_text(c.x) << " decimals=" << c.decimals;
  }
  EXPECT_EQ(rounded_double_text(std::nan(""), 2), "nan");
  EXPECT_EQ(rounded_double_text(-INFINITY, 4), "-inf");
  // Kinds: an integer is not rounded, a truth value counts as 1 or 0.
  EXPECT_EQ(rounded_number_text(Value(1000), 4), "1000");
  EXPECT_EQ(rounded_number_text(Value(1000.0), 4), "1000.0");
  EXPECT_EQ(rounded_number_text(Value(false), 2), "0");
  EXPECT_EQ(rounded_number_text(Value(22.5), 0), "22.0");
  EXPECT_THROW(rounded_number_text(Value("1.5"), 2), Error);
  EXPECT_THROW(rounded_number_text(Value(), 2), Error);
}

// Kind of a result: 'i' integer, 'f' fractional.
char kind_of(const Value& v) { return v.is_int() ? 'i' : (v.is_float() ? 'f' : '?'); }

TEST(Arithmetic, KindsFollowTheOperands) {
  // Division is fractional even when it comes out even, so 6 / 3 gives 2.0. A power of two
  // integers stays an integer until the exponent is negative. int_part cuts toward zero, so -2.9
  // gives -2 and not -3. Rounding an integer leaves it an integer.
  struct Case {
    const char* what;
    Value result;
    char kind;
    const char* text;
  } cases[] = {
      {"2 + 3", Value(2) + Value(3), 'i', "5"},
      {"2 - 3", Value(2) - Value(3), 'i', "-1"},
      {"2 * 3", Value(2) * Value(3), 'i', "6"},
      {"6 / 3", Value(6) / Value(3), 'f', "2.0"},
      {"2 + 3.0", Value(2) + Value(3.0), 'f', "5.0"},
      {"True + 1", Value(true) + Value(1), 'i', "2"},
      {"int(2.9)", int_part(Value(2.9)), 'i', "2"},
      {"int(-2.9)", int_part(Value(-2.9)), 'i', "-2"},
      {"int(7)", int_part(Value(7)), 'i', "7"},
      {"abs(-4)", absolute(Value(-4)), 'i', "4"},
      {"abs(-0.008)", absolute(Value(-0.008)), 'f', "0.008"},
      {"2 ** 10", power(Value(2), Value(10)), 'i', "1024"},
      {"2 ** -1", power(Value(2), Value(-1)), 'f', "0.5"},
      {"1.1 ** 2", power(Value(1.1), Value(2)), 'f', "1.2100000000000002"},
      {"round(1500, 2)", round_to(Value(1500), 2), 'i', "1500"},
      {"round(22.5, 0)", round_to(Value(22.5), 0), 'f', "22.0"},
      {"-(3)", -Value(3), 'i', "-3"},
  };
  for (const auto& c : cases) {
    // kind_of returns '?' for anything that is neither integer nor fractional. No row expects
    // that, so such a result fails here.
    EXPECT_EQ(kind_of(c.result), c.kind) << c.what;
    EXPECT_EQ(number_text(c.result), c.text) << c.what;
  }
}

TEST(Arithmetic, MinAndMaxReturnTheChosenOperandWithItsKind) {
  Value i1(1), f1(1.0), f2(2.5);
  // 1 and 1.0 are equal, so only the kind of the result tells which operand was returned. Swapping
  // the arguments in the next check must therefore swap the kind.
  EXPECT_TRUE(min_of(i1, f1).is_int());   // tie: the first
  EXPECT_TRUE(min_of(f1, i1).is_float());
  EXPECT_TRUE(max_of(i1, f1).is_int());
  EXPECT_TRUE(max_of(f2, i1).is_float());
  // The integer 3 is compared with 2.5 but returned unconverted, so its text is 3 and not 3.0.
  EXPECT_EQ(number_text(max_of(Value(3), f2)), "3");
}

TEST(Arithmetic, FailuresAreErrorsNeverUndefinedBehaviour) {
  // Division by zero fails for fractional operands too, where plain double arithmetic would give
  // an infinity.
  EXPECT_THROW(Value(1) / Value(0), Error);
  EXPECT_THROW(Value(1.0) / Value(0.0), Error);
  EXPECT_THROW(Value(INT64_MAX) + Value(1), Error);
  // The product would be 2^63, one more than the largest 64-bit integer. 10^19 in the next check
  // is beyond that limit as well.
  EXPECT_THROW(Value(INT64_MIN) * Value(-1), Error);
  EXPECT_THROW(power(Value(10), Value(19)), Error);
  // NaN, the infinities and magnitudes from 2^63 (about 9.22e18) upwards have no 64-bit integer.
  // In C++ a plain cast of them is undefined, so the range has to be checked before the cast.
  EXPECT_THROW(int_part(Value(std::nan(""))), Error);
  EXPECT_THROW(int_part(Value(INFINITY)), Error);
  EXPECT_THROW(int_part(Value(9.3e18)), Error);
  EXPECT_THROW(checked_trunc(-9.3e18), Error);
  // -9.2e18 is still inside the range, so the cast on the expected side is well defined and the
  // check must not reject it.
  EXPECT_EQ(checked_trunc(-9.2e18), static_cast<std::int64_t>(-9.2e18));
  EXPECT_THROW(Value("1") + Value(1), Error);
  EXPECT_THROW(Value() * Value(2), Error);
  // Ordering a text against a number is an error, whereas asking whether they are equal is allowed
  // and simply gives false.
  EXPECT_THROW((void)(Value("a") < Value(1)), Error);
  EXPECT_THROW(absolute(Value(INT64_MIN)), Error);
}

TEST(Comparison, NumbersCompareExactlyAcrossKinds) {
  EXPECT_TRUE(Value(1) == Value(1.0));
  EXPECT_TRUE(Value(true) == Value(1));
  EXPECT_FALSE(Value("1") == Value(1));
  EXPECT_TRUE(Value("是") == Value("是"));
  // 2^53 + 1 has no double; it is not equal to 2^53 as a double.
  EXPECT_FALSE(Value(std::int64_t{9007199254740993}) == Value(9007199254740992.0));
  EXPECT_TRUE(Value(std::int64_t{9007199254740993}) > Value(9007199254740992.0));
  // Converted to double, INT64_MAX rounds up to 2^63 and would look equal to the right side. The
  // comparison has to work on the exact values to see that it is smaller.
  EXPECT_TRUE(Value(INT64_MAX) < Value(9223372036854775808.0));
  // NaN equals nothing, itself included, and every ordering against it is false; neither case is
  // an error.
  EXPECT_FALSE(Value(std::nan("")) == Value(std::nan("")));
  EXPECT_FALSE(Value(1) < Value(std::nan("")));
  EXPECT_TRUE(Value(0) <= Value(-0.0));
  EXPECT_TRUE(Value("a") < Value("b"));
  // In UTF-8 the first character starts with byte 0xE5 and M is 0x4D, so this order holds when
  // bytes are compared as unsigned values.
  EXPECT_TRUE(Value("半") > Value("MA"));
}

// Two fractional operands take the operators' own path; every answer, and
// every failure, is the one the general rules give.
TEST(Comparison, TwoFractionalOperandsGetWhatTheRulesGive) {
  // Every ordered pair of these values is tried, so results that overflow (1e308 + 1e308), vanish
  // (1e-300 * 1e-300) or become NaN (infinity minus infinity) are all reached.
  const double edges[] = {0.0,  -0.0, 1.0,       -1.0,      0.1,      2.675,   1e-300, -1e308,
                          1e308, 4.9e-324, INFINITY, -INFINITY, std::nan(""), 3.0, 9007199254740993.0};
  for (double x : edges) {
    for (double y : edges) {
      const Value a(x), b(y);
      const std::string what = double_text(x) + " and " + double_text(y);
      EXPECT_EQ(a == b, number_rules::equal(a, b)) << what;
      EXPECT_EQ(a < b, number_rules::less(a, b)) << what;
      EXPECT_EQ(a > b, number_rules::greater(a, b)) << what;
      EXPECT_EQ(a <= b, number_rules::less_equal(a, b)) << what;
      EXPECT_EQ(a >= b, number_rules::greater_equal(a, b)) << what;
      EXPECT_TRUE((a + b).identical(number_rules::add(a, b)) || std::isnan((a + b).as_float())) << what;
      EXPECT_TRUE((a - b).identical(number_rules::subtract(a, b)) || std::isnan((a - b).as_float())) << what;
      EXPECT_TRUE((a * b).identical(number_rules::multiply(a, b)) || std::isnan((a * b).as_float())) << what;
      // This condition is also true for -0.0, so both zeros must throw as divisors. A NaN divisor
      // does not match and goes through the division below.
      if (y == 0.0) {
        EXPECT_THROW(a / b, Error) << what;
      } else {
        const Value q = a / b, r = number_rules::divide(a, b);
        // NaN is unequal to itself, so two NaN quotients are accepted as agreeing through isnan.
        EXPECT_TRUE(q.identical(r) || (std::isnan(q.as_float()) && std::isnan(r.as_float()))) << what;
      }
    }
  }
}

// --- agreement with Python's own round and repr ---------------------------------

std::string find_python() {
  // The usual install places are tried before the shell is asked for a python3 on its path. An
  // empty result means none was found, which makes the cross-check skip itself and not fail.
  for (const char* dir : {"/usr/bin/", "/usr/local/bin/"}) {
    std::string p = std::string(dir) + "python3";
    if (std::filesystem::exists(p)) return p;
  }
  if (std::system("command -v python3 >/dev/null 2>&1") == 0) return "python3";
  return "";
}

// Values that exercise rounding: near-ties of decimal fractions, exact binary
// ties, plain random magnitudes and raw bit patterns.
std::vector<double> sample_values(std::size_t n, unsigned seed) {
  // The seed comes from the caller and is fixed there, so a failing value turns up again on the
  // next run with the same standard library.
  std::mt19937_64 rng(seed);
  std::vector<double> out;
  out.reserve(n);
  std::uniform_int_distribution<int> kind(0, 3), dec(0, 6), sgn(0, 1);
  std::uniform_int_distribution<std::int64_t> mant(0, 99999999);
  std::uniform_real_distribution<double> mag(-8, 8);
  while (out.size() < n) {
    double x = 0;
    switch (kind(rng)) {
      case 0: {  // k/10^d + 5/10^(d+1): the decimal halfway points, as stored
        int d = dec(rng);
        // With d = 2 and 267 drawn, this gives 267 / 100 + 5 / 1000 = 2.675. Such values are
        // rarely exact in binary, so they land just above or just below the halfway point.
        x = static_cast<double>(mant(rng)) / std::pow(10.0, d) + 5.0 / std::pow(10.0, d + 1);
        break;
      }
      case 1: {  // exact binary ties like 0.125, 2.5
        // An odd number over 2^p ends after exactly p decimals, the last being 5, so it is a true
        // tie when rounded to p - 1 decimals. Drawing 0 with p = 3 gives 1 / 8 = 0.125, and
        // drawing 2 with p = 1 gives 5 / 2 = 2.5. An even numerator would cancel and lose the tie.
        int p = 1 + dec(rng);
        x = static_cast<double>(mant(rng) * 2 + 1) / std::ldexp(1.0, p);
        break;
      }
      case 2: x = std::pow(10.0, mag(rng)); break;
      default: {
        // Random bits reach exponents the other kinds do not, tiny subnormal values included.
        // memcpy reinterprets them without breaking the aliasing rules.
        std::uint64_t bits = rng();
        std::memcpy(&x, &bits, sizeof x);
        // The continue goes to the while loop and not just out of the switch, so an infinity or
        // NaN is dropped and drawn again, and the result still has n values.
        if (!std::isfinite(x)) continue;
        break;
      }
    }
    out.push_back(sgn(rng) ? -x : x);
  }
  return out;
}

// Values of a few decimals, as prices, rates and rounded values are: k / 10^j
// for j up to 6, at magnitudes from 10^-6 to 10^12.
std::vector<double> short_decimal_values(std::size_t n, unsigned seed) {
  std::mt19937_64 rng(seed);
  std::vector<double> out;
  out.reserve(n);
  std::uniform_int_distribution<std::int64_t> digits(0, 99999999);
  std::uniform_int_distribution<int> places(0, 6), shift(-6, 12), sgn(0, 1);
  while (out.size() < n) {
    const int j = places(rng);
    // The remainder keeps between one and seven of the low digits. For example, 12345678 % 1000 =
    // 678, and with j = 2 the value is 6.78.
    double x = static_cast<double>(digits(rng) % static_cast<std::int64_t>(std::pow(10.0, 1 + places(rng)))) /
               std::pow(10.0, j);
    // shift is drawn twice: the first draw only decides whether to scale, and the second,
    // independent of it, is the power of ten. Most values therefore stay unscaled.
    if (sgn(rng) != 0 && shift(rng) > 6) x *= std::pow(10.0, shift(rng));
    out.push_back(sgn(rng) ? -x : x);
  }
  return out;
}

// The number text rule done the long way, as an oracle: the shortest digits
// of std::to_chars, laid out positionally for 1e-4 <= |x| < 1e16 with at
// least one decimal, else as d.ddde+XX.
std::string shortest_text_oracle(double x) {
  // -0.0 == 0.0 is true, so the sign has to come from signbit. Zero is settled here and needs none
  // of the layout work below.
  if (x == 0.0) return std::signbit(x) ? "-0.0" : "0.0";
  char buf[64];
  // Without a precision argument to_chars writes the fewest digits that read back as the same
  // double. It adds no terminating zero, so the text is bounded by res.ptr.
  const auto res = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::scientific);
  std::string text(buf, res.ptr);
  const bool negative = text[0] == '-';
  if (negative) text.erase(0, 1);
  const std::size_t e = text.find('e');
  // The exponent carries its sign, as in +16 or -05, and stoi accepts both forms.
  const int exponent = std::stoi(text.substr(e + 1));
  std::string digits;
  for (char c : text.substr(0, e))
    if (c != '.') digits += c;
  std::string out = negative ? "-" : "";
  const auto n = static_cast<int>(digits.size());
  // Three layouts follow from the digits and the exponent. Digits 1 with exponent -4 give 0.0001,
  // with three zeros after the point. Digits 1 with exponent 3 give 1000.0, padded with zeros.
  // Digits 123457 with exponent 1 are split after two digits into 12.3457.
  if (exponent >= -4 && exponent < 16) {
    if (exponent < 0) return out + "0." + std::string(static_cast<std::size_t>(-exponent - 1), '0') + digits;
    if (n <= exponent + 1) return out + digits + std::string(static_cast<std::size_t>(exponent + 1 - n), '0') + ".0";
    return out + digits.substr(0, static_cast<std::size_t>(exponent + 1)) + "." +
           digits.substr(static_cast<std::size_t>(exponent + 1));
  }
  out += digits.substr(0, 1);
  if (n > 1) out += "." + digits.substr(1);
  char exp_text[16];
  // The sign is written by hand and the exponent padded to at least two digits, giving 9e-05 but
  // 1e+100.
  std::snprintf(exp_text, sizeof exp_text, "e%c%02d", exponent < 0 ? '-' : '+', std::abs(exponent));
  return out + exp_text;
}

// Every number text and every rounded text of the record files, against the
// oracle over the rounding tests' sample and as many values of few decimals
// (the values whose text takes the short way).
TEST(NumberText, AgreesWithTheShortestSearchOnALargeSample) {
  std::vector<double> values = sample_values(1000000, 99u);
  const std::vector<double> short_ones = short_decimal_values(1000000, 98u);
  values.insert(values.end(), short_ones.begin(), short_ones.end());
  std::size_t mismatches = 0;
  for (double x : values) {
    const std::string text = double_text(x);
    // The counter rises only on a mismatch, because && stops before it otherwise. Every mismatch
    // is counted but only the first ten are printed, which keeps a broad failure readable.
    if (text != shortest_text_oracle(x) && ++mismatches <= 10)
      ADD_FAILURE() << "text of " << std::hexfloat << x << ": " << text << " vs " << shortest_text_oracle(x);
    for (int d = 0; d <= 4; ++d) {
      const std::string rounded = rounded_double_text(x, d);
      // The expected side relies on round_double, so this loop checks how rounded values are
      // written; whether the rounding itself is right is checked against Python in the next test.
      const std::string expected = shortest_text_oracle(round_double(x, d));
      if (rounded != expected && ++mismatches <= 10)
        ADD_FAILURE() << "rounded text of " << std::hexfloat << x << " to " << d << ": " << rounded << " vs "
                      << expected;
    }
  }
  EXPECT_EQ(mismatches, 0u);
}

TEST(PythonAgreement, RoundAndReprMatchPythonOnALargeSample) {
  std::string python = find_python();
  if (python.empty()) GTEST_SKIP() << "python3 is not on this machine: the cross-check against Python is skipped";
  constexpr std::size_t kPerDecimals = 100000;
  auto dir = std::filesystem::temp_directory_path();
  // The process id in the name keeps test runs that overlap in time from writing to each other's
  // files.
  std::string in_path = (dir / ("velmora-numbers-" + std::to_string(::getpid()) + ".txt")).string();
  std::string out_path = in_path + ".out";
  std::string script_path = in_path + ".py";
  std::vector<std::pair<double, int>> cases;
  for (int d = 0; d <= 4; ++d) {
    // Each number of decimals gets its own seed and so its own sample. Together the two generators
    // give 5 × (100000 + 25000) = 625000 cases.
    for (double x : sample_values(kPerDecimals, 1234u + static_cast<unsigned>(d))) cases.emplace_back(x, d);
    for (double x : short_decimal_values(kPerDecimals / 4, 4321u + static_cast<unsigned>(d))) cases.emplace_back(x, d);
  }
  {
    // The inner block closes both streams at its end. Without that, Python could start while part
    // of the input or of the script is still buffered.
    std::ofstream in(in_path);
    char buf[64];
    for (auto [x, d] : cases) {
      // Hexadecimal floating-point text carries the double exactly, so Python rounds the very same
      // value and no decimal conversion can blur the comparison.
      std::snprintf(buf, sizeof buf, "%a %d\n", x, d);
      in << buf;
    }
    std::ofstream script(script_path);
    // The script prints one line per case, in order: the repr of the value, a space and the repr
    // of the rounded value. The digit count is always passed to round, because without it Python
    // returns an integer and would print 2 instead of 2.0.
    script << "import sys\n"
              "out = []\n"
              "for line in open(sys.argv[1]):\n"
              "    h, d = line.split()\n"
              "    x = float.fromhex(h)\n"
              "    out.append(repr(x) + ' ' + repr(round(x, int(d))))\n"
              "open(sys.argv[2], 'w').write('\\n'.join(out) + '\\n')\n";
  }
  std::string cmd = python + " " + script_path + " " + in_path + " " + out_path;
  ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
  std::ifstream got(out_path);
  std::string line;
  std::size_t i = 0, mismatches = 0;
  while (std::getline(got, line) && i < cases.size()) {
    auto [x, d] = cases[i++];
    std::string expected = double_text(x) + " " + double_text(round_double(x, d));
    if (line != expected && ++mismatches <= 10)
      ADD_FAILURE() << "x=" << double_text(x) << " d=" << d << " python: " << line << " ours: " << expected;
    // The same Python line is also held against the text made in one step, so both ways of
    // rounding are checked against an outside reference.
    std::string one_step = double_text(x) + " " + rounded_double_text(x, d);
    if (line != one_step && ++mismatches <= 10)
      ADD_FAILURE() << "x=" << double_text(x) << " d=" << d << " python: " << line << " ours in one step: " << one_step;
  }
  // The loop ends quietly when the output runs out, so this count is what catches a result file
  // with too few lines.
  EXPECT_EQ(i, cases.size());
  EXPECT_EQ(mismatches, 0u);
  std::filesystem::remove(in_path);
  std::filesystem::remove(out_path);
  std::filesystem::remove(script_path);
}

}  // namespace
}  // namespace velmora
