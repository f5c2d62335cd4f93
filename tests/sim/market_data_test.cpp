// Reading market-data files: malformed files and rows are errors naming the
// file and the line; the generator is deterministic.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <functional>

#include "sim_fixture.hpp"

namespace velmora::sim::testing {
namespace {

// Replaces line `no` (1-based) of a file.
void replace_line(const fs::path& p, std::size_t no, const std::string& text) {
  // The whole file is split and written again with a plain newline after each line, so line
  // numbers stay as they were.
  auto ls = lines_of(read_file(p));
  // A line number past the end leaves the file untouched and returns to the caller, which goes on.
  ASSERT_LE(no, ls.size());
  ls[no - 1] = text;
  std::string out;
  for (auto& l : ls) out += l + "\n";
  write_file(p, out);
}

TEST(MarketData, MalformedFilesAreErrorsNamingTheFileAndLine) {
  struct Case {
    const char* name;
    const char* file;  // relative to the data directory
    std::size_t line;  // 0: append the text as a new file
    const char* text;
    // Looked for anywhere in the message, so it can start at the file's path relative to the data
    // directory; the directory itself is checked apart.
    const char* expected;
  };
  // The rows break one rule at a time. For example, 2024-02-30 has the form of a date but is no
  // day of the calendar, and the inconsistent bar has a high of 9.0 below its open of 10.0. The
  // two minute cases have an empty text here, because their rows are built in the loop from the
  // fixture's own.
  const Case cases[] = {
      {"bad header", "securities.csv", 1, "code,name,kind,listed_date", "securities.csv line 1: expected the header"},
      {"bad type", "securities.csv", 2, "510300.SS,X,BOND,2024-01-01", "securities.csv line 2: type must be"},
      {"bad code", "securities.csv", 3, "1.SZ,X,STOCK,2024-01-01", "securities.csv line 3: bad code '1.SZ'"},
      {"bad listed date", "securities.csv", 2, "510300.SS,X,ETF,2024-02-30", "securities.csv line 2: listed_date"},
      {"daily number", "daily/510300.SS.csv", 5, "2024-01-05,1.0,abc,0.9,1.0,100",
       "daily/510300.SS.csv line 5: high is not a number: 'abc'"},
      {"daily field count", "daily/510300.SS.csv", 7, "2024-01-09,1.0,1.1,0.9,1.0",
       "daily/510300.SS.csv line 7: expected 6 fields"},
      {"daily order", "daily/510300.SS.csv", 4, "2024-01-01,1.0,1.1,0.9,1.0,100",
       "daily/510300.SS.csv line 4: dates must be ascending"},
      {"daily inconsistent bar", "daily/000001.SZ.csv", 3, "2024-01-02,10.0,9.0,8.0,9.5,100",
       "daily/000001.SZ.csv line 3: inconsistent bar"},
      {"daily negative price", "daily/000001.SZ.csv", 2, "2024-01-01,-1,1,1,1,100",
       "daily/000001.SZ.csv line 2: prices must be above 0"},
      {"minute time outside the session", "minute/510300.SS.csv", 3, "", "minute/510300.SS.csv line 3: bar end time outside"},
      {"minute datetime", "minute/510300.SS.csv", 2, "", "minute/510300.SS.csv line 2: datetime is not"},
      {"exrights factor", "exrights.csv", 2, "510300.SS,2024-03-01,0,-0.02",
       "exrights.csv line 2: exer_forward_a must be a number above 0"},
      {"exrights code", "exrights.csv", 2, "600000.SS,2024-03-01,0.9,0", "exrights.csv line 2: code '600000.SS' is not listed"},
      {"file of an unlisted code", "daily/600000.SS.csv", 0, "date,open,high,low,close,volume\n",
       "daily/600000.SS.csv: code 600000.SS is not listed in securities.csv"},
  };
  for (const auto& c : cases) {
    // New data for each case, so a load meets only the damage of its own case.
    Fixture f;
    fs::path p = f.data / c.file;
    std::string text = c.text;
    if (std::string(c.name) == "minute time outside the session") {
      auto row = split_csv(lines_of(read_file(p))[2]);
      text = row[0].substr(0, 11) + "12:00," + row[1] + "," + row[2] + "," + row[3] + "," + row[4] + "," + row[5];
    } else if (std::string(c.name) == "minute datetime") {
      // Here the first 10 characters, the date alone, are kept and joined to the time by a T where
      // the file has a space.
      auto row = split_csv(lines_of(read_file(p))[1]);
      text = row[0].substr(0, 10) + "T09:31," + row[1] + "," + row[2] + "," + row[3] + "," + row[4] + "," + row[5];
    }
    if (c.line == 0)
      write_file(p, text);
    else
      replace_line(p, c.line, text);
    try {
      // The result is dropped: only the error counts. An exception of another type is not caught
      // here and fails the test.
      MarketData::load(f.data.string());
      ADD_FAILURE() << c.name << ": no error";
    } catch (const DataError& e) {
      std::string what = e.what();
      EXPECT_NE(what.find(c.expected), std::string::npos) << c.name << ": expected '" << c.expected << "' in '" << what << "'";
      EXPECT_NE(what.find(f.data.string()), std::string::npos) << c.name << ": no path in '" << what << "'";
    }
  }
}

// Prices, volumes and ex-rights factors that no market produces are refused
// at load with the file and line; the bounds themselves are data.
TEST(MarketData, ValuesBeyondTheBoundsOfRealDataAreRefusedAtLoad) {
  struct Case {
    const char* name;
    const char* file;
    std::string numbers;  // after the date (bars) or after code and date (events)
    const char* expected; // empty: accepted
  };
  // Bounds are tried from both sides. A price of 1000000 is accepted and 1000000.01 refused; a
  // volume must stay below its bound, so 999999999999999 is accepted and 1000000000000000 refused.
  // 1e-320 is a denormal double but still above 0. The text inf is read as a number and then fails
  // the range check, while 1e999 overflows and is refused as not a number.
  const Case cases[] = {
      {"an open far above any price", "daily/000001.SZ.csv", "1e308,1e308,1,1,100", "open must be at most 1000000: '1e308'"},
      {"a high just above the bound", "daily/000001.SZ.csv", "9,1000000.01,8,9,100",
       "high must be at most 1000000: '1000000.01'"},
      {"a close of 1e300 in a minute bar", "minute/000001.SZ.csv", "9,9,9,1e300,100", "close must be at most 1000000"},
      {"prices at the bound", "daily/000001.SZ.csv", "1000000,1000000,1000000,1000000,100", ""},
      {"a volume of 1e15", "daily/000001.SZ.csv", "9,9,9,9,1000000000000000", "volume must be below 1e15: '1000000000000000'"},
      {"a volume of 1e300 in a minute bar", "minute/000001.SZ.csv", "9,9,9,9,1e300", "volume must be below 1e15: '1e300'"},
      {"a volume just below the bound", "daily/000001.SZ.csv", "9,9,9,9,999999999999999", ""},
      {"a price of 1e-320 (above 0)", "daily/000001.SZ.csv", "9,9,1e-320,9,100", ""},
      {"exer_forward_a above 1000", "exrights.csv", "1000.5,0", "exer_forward_a must be at most 1000: '1000.5'"},
      {"exer_forward_a of 1e9", "exrights.csv", "1e9,0", "exer_forward_a must be at most 1000: '1e9'"},
      {"exer_forward_b of -1e308", "exrights.csv", "0.8,-1e308", "exer_forward_b must be from -1000000 to 1000000: '-1e308'"},
      {"exer_forward_b just above 1000000", "exrights.csv", "0.8,1000000.5",
       "exer_forward_b must be from -1000000 to 1000000: '1000000.5'"},
      {"factors at the bounds", "exrights.csv", "1000,-1000000", ""},
      {"an infinite factor", "exrights.csv", "inf,0", "exer_forward_a must be a number above 0: 'inf'"},
      {"a factor beyond a double", "exrights.csv", "0.8,1e999", "exer_forward_b is not a number: '1e999'"},
  };
  for (const auto& c : cases) {
    Fixture f;
    const fs::path p = f.data / c.file;
    auto ls = lines_of(read_file(p));
    // In either kind of file the changed row comes right after the header.
    std::size_t line = 2;
    if (std::string(c.file) == "exrights.csv") {
      ls.resize(1);
      ls.push_back(std::string(kStock) + "," + f.day(1) + "," + c.numbers);
    } else {
      // The first field is kept, a date in a daily file and a date with time in a minute file, so
      // the row still fits the rows after it.
      ls[1] = split_csv(ls[1])[0] + "," + c.numbers;
    }
    std::string out;
    for (auto& l : ls) out += l + "\n";
    write_file(p, out);
    try {
      MarketData::load(f.data.string());
      // Reached only when the load succeeded, which is right only for a case with an empty
      // expected text.
      EXPECT_STREQ(c.expected, "") << c.name << ": loaded";
    } catch (const DataError& e) {
      const std::string where = p.string() + " line " + std::to_string(line) + ": ";
      EXPECT_NE(std::string(c.expected), "") << c.name << ": " << e.what();
      // rfind from position 0 tests for a prefix: the message must begin with path, line and
      // reason, and may go on, for example with the quoted value.
      EXPECT_EQ(std::string(e.what()).rfind(where + c.expected, 0), 0u)
          << c.name << ": expected '" << where + c.expected << "...', got '" << e.what() << "'";
    }
  }
}

// A minute file changed during the run is checked again when its day is read.
TEST(MarketData, AMinuteFileChangedDuringTheRunIsCheckedAgainstTheBounds) {
  Fixture f;
  // Loaded while the file is still valid, so the bad value can only be found by the later read.
  MarketData md = MarketData::load(f.data.string());
  const fs::path p = f.data / "minute" / (std::string(kEtf) + ".csv");
  std::string text = read_file(p);
  const std::string first = lines_of(text)[1];
  auto row = split_csv(first);
  // Only the high is out of bounds. The zeros added below lengthen the volume, the last field, so
  // the row keeps six fields.
  std::string changed = row[0] + ",1," + "1e300" + ",1,1," + row[5];
  changed.resize(first.size(), '0');  // same length, so the day's slice still holds whole rows
  ASSERT_EQ(changed.size(), first.size());
  // With the length unchanged, the rows after this one keep their byte positions.
  text.replace(text.find(first), first.size(), changed);
  write_file(p, text);
  std::vector<MinuteBar> bars;
  try {
    md.read_minute_day(md.find(kEtf), *parse_date(f.day(0)), bars);
    ADD_FAILURE() << "no error for " << changed;
  } catch (const DataError& e) {
    EXPECT_EQ(std::string(e.what()), p.string() + " line 2: a price or volume out of bounds (the file changed during the run)");
  }
}

// A data file that is no regular file, or larger than any real one, is
// refused with the file and what it is, at once: a FIFO never blocks the
// load, a device (a link to /dev/zero) never feeds it without end, a huge
// file is never read into memory. The same holds for a minute file replaced
// during the run and for the holdings file.
TEST(MarketData, AFileThatIsNoRegularFileOrTooLargeIsRefusedAndNothingWaits) {
  struct Kind {
    const char* name;
    std::function<void(const fs::path&, std::uint64_t bound)> make;
    std::function<std::string(std::uint64_t bound)> reason;
  };
  // The FIFO last: a reader that opened it by name would wait for good.
  const Kind kinds[] = {
      {"a directory", [](const fs::path& p, std::uint64_t) { fs::create_directory(p); },
       [](std::uint64_t) { return std::string("it is a directory, not a regular file"); }},
      {"a link to /dev/zero", [](const fs::path& p, std::uint64_t) { fs::create_symlink("/dev/zero", p); },
       [](std::uint64_t) { return std::string("it is a character device, not a regular file"); }},
      {"a file larger than its bound",
       [](const fs::path& p, std::uint64_t bound) {
         write_file(p, "");
         fs::resize_file(p, bound + 1);  // sparse: its size costs no disk
       },
       [](std::uint64_t bound) {
         return std::string("the file is larger than ") + (bound == kMaxMinuteFileBytes ? "1 GiB" : "64 MiB");
       }},
      {"a FIFO", [](const fs::path& p, std::uint64_t) { ASSERT_EQ(::mkfifo(p.c_str(), 0644), 0); },
       [](std::uint64_t) { return std::string("it is a FIFO, not a regular file"); }},
  };
  const std::pair<const char*, std::uint64_t> files[] = {{"securities.csv", kMaxDataFileBytes},
                                                         {"daily/000001.SZ.csv", kMaxDataFileBytes},
                                                         {"minute/000001.SZ.csv", kMaxMinuteFileBytes},
                                                         {"exrights.csv", kMaxDataFileBytes}};
  // The error a read gives, or "read" when it gives none.
  auto error_of = [](const std::function<void()>& read) {
    try {
      read();
      return std::string("read");
    } catch (const DataError& e) {
      return std::string(e.what());
    }
  };
  for (const auto& kind : kinds) {
    for (const auto& [file, bound] : files) {
      Fixture f;
      const fs::path p = f.data / file;
      fs::remove(p);
      kind.make(p, bound);
      EXPECT_EQ(error_of([&] { MarketData::load(f.data.string()); }), p.string() + ": " + kind.reason(bound))
          << file << ": " << kind.name;
    }
    Fixture f;
    MarketData md = MarketData::load(f.data.string());
    const fs::path minute = f.data / "minute" / (std::string(kStock) + ".csv");
    fs::remove(minute);
    kind.make(minute, kMaxMinuteFileBytes);
    std::vector<MinuteBar> bars;
    EXPECT_EQ(error_of([&] { md.read_minute_day(md.find(kStock), *parse_date(f.day(0)), bars); }),
              minute.string() + ": " + kind.reason(kMaxMinuteFileBytes))
        << "a minute file replaced during the run by " << kind.name;
    const fs::path holdings = f.tmp.path / "holdings.csv";
    kind.make(holdings, kMaxDataFileBytes);
    EXPECT_EQ(error_of([&] { read_holdings(holdings.string(), md); }),
              holdings.string() + ": " + kind.reason(kMaxDataFileBytes))
        << "a holdings file that is " << kind.name;
  }
}

// A line longer than any row of the format (a file without line ends: NUL
// bytes after a crash, one long line) or a file whose lines end in CR alone
// is refused with the file and the line, after the reader passed the bound;
// a message quotes a few hundred characters of a field at most.
TEST(MarketData, ALineLongerThanAnyRowOrEndingInCrAloneIsRefusedWithTheFileAndLine) {
  const std::string too_long = "the line is longer than 4096 bytes, more than a line of this file can be";
  const std::string cr_alone = "a line end of CR alone (lines end in LF or CRLF)";
  auto with_cr_alone = [](std::string text) {
    std::replace(text.begin(), text.end(), '\n', '\r');
    return text;
  };
  struct Case {
    const char* name;
    std::string file;  // relative to the data directory, or "holdings.csv"
    std::function<void(const fs::path&)> make;
    std::string expected;  // after the path
  };
  const std::string cut_field = std::string(kShownCharacters, 'x') + " ... (700 more characters)";
  const Case cases[] = {
      {"a minute file of 65 MiB of NUL bytes", "minute/510300.SS.csv",
       [](const fs::path& p) {
         write_file(p, "");
         fs::resize_file(p, std::uint64_t{65} << 20);
       },
       " line 1: " + too_long},
      {"a minute row of 4097 bytes", "minute/510300.SS.csv",
       [](const fs::path& p) { write_file(p, read_file(p) + std::string(4097, '1') + "\n"); },
       " line 962: " + too_long},
      {"a securities.csv of one line of 60 MB", "securities.csv",
       [](const fs::path& p) { write_file(p, std::string(60 << 20, 'x')); }, " line 1: " + too_long},
      {"a daily file with CR alone", "daily/510300.SS.csv",
       [&](const fs::path& p) { write_file(p, with_cr_alone(read_file(p))); }, " line 1: " + cr_alone},
      {"a minute file with CR alone", "minute/000001.SZ.csv",
       [&](const fs::path& p) { write_file(p, with_cr_alone(read_file(p))); }, " line 1: " + cr_alone},
      {"a short exrights.csv with CR alone", "exrights.csv",
       [&](const fs::path& p) { write_file(p, with_cr_alone(read_file(p))); }, " line 1: " + cr_alone},
      {"a holdings file with CR alone", "holdings.csv",
       [](const fs::path& p) { write_file(p, "code,shares\r510300.SS,100\r"); }, " line 1: " + cr_alone},
      {"a holdings file of one line of 60 MB", "holdings.csv",
       [](const fs::path& p) { write_file(p, std::string(60 << 20, 'x')); }, " line 1: " + too_long},
      {"a field of 1000 characters, quoted cut", "daily/510300.SS.csv",
       [](const fs::path& p) { write_file(p, read_file(p) + std::string(1000, 'x') + ",1,1,1,1,1\n"); },
       " line 262: date is not a date YYYY-MM-DD: '" + cut_field + "'"},
      {"a header of 1000 characters, quoted cut", "exrights.csv",
       [](const fs::path& p) { write_file(p, std::string(1000, 'x') + "\n"); },
       " line 1: expected the header 'code,date,exer_forward_a,exer_forward_b', found '" + cut_field + "'"},
      {"a holding of 1000 digits, quoted cut", "holdings.csv",
       [](const fs::path& p) { write_file(p, "code,shares\n510300.SS," + std::string(1000, '1') + "\n"); },
       " line 2: shares must be a whole number of shares, 0 or above: '" + std::string(kShownCharacters, '1') +
           " ... (700 more characters)'"},
  };
  for (const auto& c : cases) {
    Fixture f;
    const bool holdings = c.file == "holdings.csv";
    const fs::path p = holdings ? f.tmp.path / c.file : f.data / c.file;
    c.make(p);
    try {
      if (holdings) {
        read_holdings(p.string(), MarketData::load(f.data.string()));
      } else {
        MarketData::load(f.data.string());
      }
      ADD_FAILURE() << c.name << ": no error";
    } catch (const DataError& e) {
      EXPECT_EQ(std::string(e.what()), p.string() + c.expected) << c.name;
    }
  }
}

// The last line of a file may lack its line end; CRLF and a byte-order mark
// are read.
TEST(MarketData, TheLastLineWithoutItsEndIsRead) {
  Fixture f;
  for (const char* file : {"securities.csv", "daily/510300.SS.csv", "minute/510300.SS.csv"}) {
    const fs::path p = f.data / file;
    std::string text = read_file(p);
    ASSERT_EQ(text.back(), '\n');
    text.pop_back();
    write_file(p, text);
  }
  MarketData md = MarketData::load(f.data.string());
  EXPECT_EQ(md.securities().size(), 2u);
  EXPECT_EQ(md.daily(md.find(kEtf)).size(), 260u);
  std::vector<MinuteBar> bars;
  md.read_minute_day(md.find(kEtf), *parse_date(f.day(3)), bars);
  ASSERT_EQ(bars.size(), 240u);
  EXPECT_EQ(bars.back().minute, 15 * 60);
}

// A file of the layout that cannot be opened (a dangling link, say) stops
// the load with the system's reason; it is not taken for a missing file.
TEST(MarketData, AFileThatCannotBeOpenedIsRefusedWithTheSystemsReason) {
  for (const char* file : {"securities.csv", "daily/000001.SZ.csv", "minute/000001.SZ.csv", "exrights.csv"}) {
    Fixture f;
    const fs::path p = f.data / file;
    fs::remove(p);
    fs::create_symlink(f.tmp.path / "gone.csv", p);
    try {
      MarketData::load(f.data.string());
      ADD_FAILURE() << file << ": loaded";
    } catch (const DataError& e) {
      EXPECT_EQ(std::string(e.what()), p.string() + ": cannot open the file: No such file or directory") << file;
    }
  }
  Fixture f;
  const MarketData md = MarketData::load(f.data.string());
  const fs::path holdings = f.tmp.path / "holdings.csv";
  fs::create_symlink(f.tmp.path / "gone.csv", holdings);
  try {
    read_holdings(holdings.string(), md);
    ADD_FAILURE() << "holdings read";
  } catch (const DataError& e) {
    EXPECT_EQ(std::string(e.what()), holdings.string() + ": cannot open the holdings file: No such file or directory");
  }
}

TEST(MarketData, CrLfLineEndsAndAByteOrderMarkAreRead) {
  Fixture f;
  fs::path p = f.data / "securities.csv";
  // The three bytes are the UTF-8 byte order mark. It stands before the header, which would not
  // match if the mark were taken as part of it.
  std::string crlf = "\xEF\xBB\xBF";
  for (auto& l : lines_of(read_file(p))) crlf += l + "\r\n";
  write_file(p, crlf);
  MarketData md = MarketData::load(f.data.string());
  EXPECT_EQ(md.securities().size(), 2u);
  EXPECT_EQ(md.securities()[0].code, kEtf);
  // The tick differs between the ETF and the stock, so these two checks also show that the type
  // column was read correctly.
  EXPECT_EQ(md.securities()[0].tick, 0.001);
  EXPECT_EQ(md.securities()[1].tick, 0.01);
}

// Prices and volumes read back as the nearest double of their text, in every
// form a number may take (the plain decimals take a shorter path). A text
// beyond the bounds of a price stands in the volume only.
TEST(MarketData, NumbersReadAsTheNearestDoubleOfTheirText) {
  // The forms include a point with no digit on one side, leading zeros, exponents in both cases,
  // and more digits than a double holds. 0.30000000000000004 is the double next above 0.3, so a
  // reader that rounds one step wrong would confuse the two.
  const char* texts[] = {"1",      "10.5",   "0.1",     "0.3",      "1.15",
                         "3.512",  "5.",     ".5",      "007.250",  "0.000001",
                         "123456789012345",    "123456789012345.6",    "0.30000000000000004",
                         "99999.99999999999",  "1234567.890123456789", "1e2",  "2.5E-1"};
  Fixture f;
  fs::path p = f.data / "daily" / (std::string(kStock) + ".csv");
  auto ls = lines_of(read_file(p));
  // Row k goes to ls[k + 1], behind the header, so the file needs a line for each text.
  ASSERT_GT(ls.size(), std::size(texts) + 1);
  // Three texts are above the price bound, such as 1234567.890123456789; their rows get a price of
  // 1 and carry the text as volume only.
  auto is_price = [](const char* x) { return std::strtod(x, nullptr) <= kMaxPrice; };
  for (std::size_t k = 0; k < std::size(texts); ++k) {
    auto row = split_csv(ls[k + 1]);
    const std::string x = texts[k];
    const std::string price = is_price(texts[k]) ? x : "1";
    // The same text in all four prices keeps the bar consistent, with high not below low. The
    // dates stay, so their order holds.
    ls[k + 1] = row[0] + "," + price + "," + price + "," + price + "," + price + "," + x;
  }
  std::string out;
  for (auto& l : ls) out += l + "\n";
  write_file(p, out);
  MarketData md = MarketData::load(f.data.string());
  const DailySeries& d = md.daily(md.find(kStock));
  for (std::size_t k = 0; k < std::size(texts); ++k) {
    // strtod gives the reference value, and the comparison is exact: an error in the last bit
    // fails.
    const double expected = std::strtod(texts[k], nullptr);
    if (is_price(texts[k])) {
      EXPECT_EQ(d.close[k], expected) << "close text " << texts[k];
      EXPECT_EQ(d.open[k], expected) << "open text " << texts[k];
    }
    EXPECT_EQ(d.volume[k], expected) << "volume text " << texts[k];
  }
}

TEST(MarketData, MinuteBarsAreReadDayByDay) {
  Fixture f;
  MarketData md = MarketData::load(f.data.string());
  // One vector for all the reads: each day must replace the bars of the day before, or the size
  // check fails.
  std::vector<MinuteBar> bars;
  for (int k = 0; k < 4; ++k) {
    md.read_minute_day(0, *parse_date(f.day(k)), bars);
    auto rows = f.minute_rows(kEtf, f.day(k));
    ASSERT_EQ(bars.size(), rows.size()) << f.day(k);
    // Minutes count from midnight and mark the end of a bar: 9 * 60 + 31 = 571 is 09:31, the first
    // bar, and 15 * 60 = 900 is the close.
    EXPECT_EQ(bars.front().minute, 9 * 60 + 31);
    EXPECT_EQ(bars.back().minute, 15 * 60);
    EXPECT_EQ(bars.back().close, std::stod(rows.back()[4])) << f.day(k);
  }
  // The day before the first has no bars. The vector still holds those of day 3 at this point, so
  // the read has to empty it.
  md.read_minute_day(0, *parse_date(f.day(0)) - 1, bars);
  EXPECT_TRUE(bars.empty());
}

TEST(GenData, IsDeterministicForASeed) {
  TempDir a, b, c;
  // Everything but the directory and the seed is fixed, so a difference between two outputs comes
  // from the seed.
  auto make = [](const fs::path& out, std::uint64_t seed) {
    GenConfig g;
    g.out = out.string();
    g.codes = {"512880.SS", "600036.SS"};
    g.start = *parse_date("2023-01-02");
    g.days = 220;
    g.minute_days = 3;
    g.seed = seed;
    generate(g);
  };
  make(a.path, 5);
  make(b.path, 5);
  make(c.path, 6);
  for (const char* file : {"securities.csv", "exrights.csv", "daily/512880.SS.csv", "minute/600036.SS.csv"}) {
    EXPECT_EQ(read_file(a.path / file), read_file(b.path / file)) << file;
  }
  // Shows that the seed reaches the prices; a generator that ignored it would pass the equality
  // checks above.
  EXPECT_NE(read_file(a.path / "daily/512880.SS.csv"), read_file(c.path / "daily/512880.SS.csv"));
  MarketData md = MarketData::load(a.path.string());
  // All 220 days are in the calendar although minute bars were asked for only 3 of them.
  EXPECT_EQ(md.calendar().size(), 220u);
  ASSERT_EQ(md.events(0).size(), 1u);
  EXPECT_EQ(md.events(1).size(), 0u);
}

}  // namespace
}  // namespace velmora::sim::testing
