// Damaged market-data files: many random edits of a small valid directory.
// Each load either succeeds (and every day's minute bars can be read) or
// fails with a DataError that names a file of the directory; nothing else escapes
// and nothing crashes (run under the sanitizers by scripts/test.sh).
#include <gtest/gtest.h>

#include <random>

#include "sim_fixture.hpp"

namespace velmora::sim::testing {
namespace {

TEST(MarketData, RandomlyDamagedFilesLoadOrFailWithTheFileNamed) {
  TempDir tmp;
  GenConfig g;
  g.out = (tmp.path / "data").string();
  g.codes = {"510300.SS", "000001.SZ"};
  g.start = *parse_date("2024-01-01");
  g.days = 12;
  g.minute_days = 2;
  g.seed = 4;
  generate(g);
  const char* files[] = {"securities.csv", "exrights.csv", "daily/510300.SS.csv", "daily/000001.SZ.csv",
                         "minute/510300.SS.csv", "minute/000001.SZ.csv"};
  std::map<std::string, std::string> pristine;
  for (const char* f : files) pristine[f] = read_file(tmp.path / "data" / f);

  std::mt19937_64 rng(20240101);
  const std::string alphabet = ",.-:\n\r 0123456789xe+";
  int loaded = 0, refused = 0;
  for (int round = 0; round < 400; ++round) {
    const std::string file = files[rng() % std::size(files)];
    std::string text = pristine[file];
    const int edits = 1 + static_cast<int>(rng() % 3);
    for (int e = 0; e < edits && !text.empty(); ++e) {
      std::size_t at = rng() % text.size();
      switch (rng() % 4) {
        case 0: text[at] = alphabet[rng() % alphabet.size()]; break;
        case 1: text.erase(at, 1 + rng() % 8); break;
        case 2: text.insert(at, 1, alphabet[rng() % alphabet.size()]); break;
        case 3: {
          // Duplicate or move a line.
          std::size_t from = text.rfind('\n', at);
          from = from == std::string::npos ? 0 : from + 1;
          std::size_t to = text.find('\n', at);
          std::string line = text.substr(from, to == std::string::npos ? std::string::npos : to - from + 1);
          text.insert(rng() % text.size(), line);
          break;
        }
      }
    }
    write_file(tmp.path / "data" / file, text);
    try {
      MarketData md = MarketData::load((tmp.path / "data").string());
      std::vector<MinuteBar> bars;
      for (std::size_t i = 0; i < md.securities().size(); ++i)
        for (Day d : md.calendar()) md.read_minute_day(static_cast<int>(i), d, bars);
      ++loaded;
    } catch (const DataError& e) {
      ++refused;
      std::string what = e.what();
      // A damaged file can make a neighbour's check fail (a changed daily
      // date leaves a minute bar without its day): the message names a file
      // of the directory, with the line where it has one.
      EXPECT_NE(what.find((tmp.path / "data").string() + "/"), std::string::npos)
          << "round " << round << " damaged " << file << ": " << what;
    } catch (const std::exception& e) {
      ADD_FAILURE() << "round " << round << " damaged " << file << ": not a DataError: " << e.what();
    }
    write_file(tmp.path / "data" / file, pristine[file]);
  }
  EXPECT_GT(refused, 100);
  EXPECT_GT(loaded, 0);
}

}  // namespace
}  // namespace velmora::sim::testing
