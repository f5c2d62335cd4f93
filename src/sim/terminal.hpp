// What a run shows on a terminal: lines on stderr beside the progress line.
//
// A text of the run shown there (the strategy's errors, refused orders,
// callback failures, paths) goes through the one escaping of
// core/shown_text.hpp first, which this header brings along: a text from a
// user's plan file cannot move the cursor, clear the screen or retitle the
// window, and a long one is cut, so that one text cannot flood the terminal.
// The logs keep every text as it is; only what is shown is changed.
//
// Not thread-safe; one Console per run.
#pragma once

#include <cstdio>
#include <string_view>

#include "core/shown_text.hpp"

namespace velmora::sim {

// Lines on stderr, and the progress line, which is written without a line
// feed and redrawn in place. A message written while the progress line shows
// first ends that line, so that the message starts on a line of its own; the
// next progress line is drawn below it.
class Console {
 public:
  explicit Console(std::FILE* out = stderr) : out_(out) {}

  // Writes `line` and a line feed. A failed write is not an error: the
  // message is also in the host log, and the summary reports the run.
  void message(std::string_view line);
  // Redraws the progress line. Throws Error when it cannot be written: a
  // terminal that can no longer be written to ends the run like any other
  // output that is lost.
  void progress(std::string_view text);
  // Clears the progress line if it shows.
  void end_progress();
  // Ends the progress line, if it shows, with a line feed, ignoring a failed
  // write: for an error that ends the run while it shows, so that the
  // message that reports it starts on a line of its own.
  void leave_progress() noexcept;

 private:
  void put(std::string_view text, bool must);

  std::FILE* out_;
  bool showing_ = false;
};

}  // namespace velmora::sim
