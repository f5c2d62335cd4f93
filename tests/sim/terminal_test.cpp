// What a run shows on a terminal: messages on lines of their own beside the
// progress line.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>

#include "sim/terminal.hpp"

namespace velmora::sim {
namespace {

// What the console wrote into a temporary file.
std::string written(const std::function<void(Console&)>& use) {
  std::FILE* f = std::tmpfile();
  Console console(f);
  use(console);
  std::rewind(f);
  std::string out;
  for (int c; (c = std::fgetc(f)) != EOF;) out += static_cast<char>(c);
  std::fclose(f);
  return out;
}

TEST(Console, AMessageWhileTheProgressLineShowsStartsOnALineOfItsOwn) {
  EXPECT_EQ(written([](Console& c) { c.message("velmora: first"); }), "velmora: first\n");
  EXPECT_EQ(written([](Console& c) {
              c.progress("backtest day 1/2 2024-01-02");
              c.message("velmora: strategy error at 2024-01-02 10:00:00: x");
              c.message("velmora: another");
              c.progress("backtest day 2/2 2024-01-03");
              c.end_progress();
            }),
            "\rbacktest day 1/2 2024-01-02\nvelmora: strategy error at 2024-01-02 10:00:00: x\nvelmora: another\n"
            "\rbacktest day 2/2 2024-01-03\r" + std::string(60, ' ') + "\r");
  // An error that ends the run while the progress line shows.
  EXPECT_EQ(written([](Console& c) {
              c.progress("day 1");
              c.leave_progress();
              c.leave_progress();
            }),
            "\rday 1\n");
  // Nothing to clear when no progress line shows.
  EXPECT_EQ(written([](Console& c) {
              c.progress("day 1");
              c.message("m");
              c.end_progress();
            }),
            "\rday 1\nm\n");
}

}  // namespace
}  // namespace velmora::sim
