// Rounding, number text and arithmetic with kinds.
#include <gtest/gtest.h>

#include <unistd.h>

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

struct RoundCase {
  double x;
  int decimals;
  const char* expected;  // text of the rounded value
};

TEST(Rounding, HardCasesRoundFromTheExactBinaryValue) {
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
  EXPECT_EQ(number_text(Value(INT64_MIN)), "-9223372036854775808");
  EXPECT_EQ(number_text(Value(true)), "1");
  EXPECT_THROW(number_text(Value("12")), Error);
  EXPECT_THROW(number_text(Value()), Error);
}

// Kind of a result: 'i' integer, 'f' fractional.
char kind_of(const Value& v) { return v.is_int() ? 'i' : (v.is_float() ? 'f' : '?'); }

TEST(Arithmetic, KindsFollowTheOperands) {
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
    EXPECT_EQ(kind_of(c.result), c.kind) << c.what;
    EXPECT_EQ(number_text(c.result), c.text) << c.what;
  }
}

TEST(Arithmetic, MinAndMaxReturnTheChosenOperandWithItsKind) {
  Value i1(1), f1(1.0), f2(2.5);
  EXPECT_TRUE(min_of(i1, f1).is_int());   // tie: the first
  EXPECT_TRUE(min_of(f1, i1).is_float());
  EXPECT_TRUE(max_of(i1, f1).is_int());
  EXPECT_TRUE(max_of(f2, i1).is_float());
  EXPECT_EQ(number_text(max_of(Value(3), f2)), "3");
}

TEST(Arithmetic, FailuresAreErrorsNeverUndefinedBehaviour) {
  EXPECT_THROW(Value(1) / Value(0), Error);
  EXPECT_THROW(Value(1.0) / Value(0.0), Error);
  EXPECT_THROW(Value(INT64_MAX) + Value(1), Error);
  EXPECT_THROW(Value(INT64_MIN) * Value(-1), Error);
  EXPECT_THROW(power(Value(10), Value(19)), Error);
  EXPECT_THROW(int_part(Value(std::nan(""))), Error);
  EXPECT_THROW(int_part(Value(INFINITY)), Error);
  EXPECT_THROW(int_part(Value(9.3e18)), Error);
  EXPECT_THROW(checked_trunc(-9.3e18), Error);
  EXPECT_EQ(checked_trunc(-9.2e18), static_cast<std::int64_t>(-9.2e18));
  EXPECT_THROW(Value("1") + Value(1), Error);
  EXPECT_THROW(Value() * Value(2), Error);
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
  EXPECT_TRUE(Value(INT64_MAX) < Value(9223372036854775808.0));
  EXPECT_FALSE(Value(std::nan("")) == Value(std::nan("")));
  EXPECT_FALSE(Value(1) < Value(std::nan("")));
  EXPECT_TRUE(Value(0) <= Value(-0.0));
  EXPECT_TRUE(Value("a") < Value("b"));
  EXPECT_TRUE(Value("半") > Value("MA"));
}

// --- agreement with Python's own round and repr ---------------------------------

std::string find_python() {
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
        x = static_cast<double>(mant(rng)) / std::pow(10.0, d) + 5.0 / std::pow(10.0, d + 1);
        break;
      }
      case 1: {  // exact binary ties like 0.125, 2.5
        int p = 1 + dec(rng);
        x = static_cast<double>(mant(rng) * 2 + 1) / std::ldexp(1.0, p);
        break;
      }
      case 2: x = std::pow(10.0, mag(rng)); break;
      default: {
        std::uint64_t bits = rng();
        std::memcpy(&x, &bits, sizeof x);
        if (!std::isfinite(x)) continue;
        break;
      }
    }
    out.push_back(sgn(rng) ? -x : x);
  }
  return out;
}

TEST(PythonAgreement, RoundAndReprMatchPythonOnALargeSample) {
  std::string python = find_python();
  if (python.empty()) GTEST_SKIP() << "python3 is not on this machine: the cross-check against Python is skipped";
  constexpr std::size_t kPerDecimals = 100000;
  auto dir = std::filesystem::temp_directory_path();
  std::string in_path = (dir / ("velmora-numbers-" + std::to_string(::getpid()) + ".txt")).string();
  std::string out_path = in_path + ".out";
  std::string script_path = in_path + ".py";
  std::vector<std::pair<double, int>> cases;
  for (int d = 0; d <= 4; ++d)
    for (double x : sample_values(kPerDecimals, 1234u + static_cast<unsigned>(d))) cases.emplace_back(x, d);
  {
    std::ofstream in(in_path);
    char buf[64];
    for (auto [x, d] : cases) {
      std::snprintf(buf, sizeof buf, "%a %d\n", x, d);
      in << buf;
    }
    std::ofstream script(script_path);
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
  }
  EXPECT_EQ(i, cases.size());
  EXPECT_EQ(mismatches, 0u);
  std::filesystem::remove(in_path);
  std::filesystem::remove(out_path);
  std::filesystem::remove(script_path);
}

}  // namespace
}  // namespace velmora
