// What a run shows on a terminal: texts of the run (the strategy's errors,
// refused orders, callback failures) in the summary and on stderr, and the
// progress line.
//
// A text shown there may come from a user's plan file: its control
// characters are escaped, so that it cannot move the cursor, clear the screen
// or retitle the window, and a long text is cut, so that one text cannot
// flood the terminal. The logs keep every text as it is; only what is shown
// here is changed.
//
// Not thread-safe; one Console per run.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>
#include <string_view>

namespace velmora::sim {

// The most characters of a text that are shown.
inline constexpr std::size_t kShownCharacters = 300;

// `text` as shown on a terminal: a line feed, carriage return and tab as
// "\n", "\r" and "\t", every other character below U+0020 and U+007F as
// "\xNN" (two lowercase hex digits), everything else unchanged; cut after
// `max_characters` characters (UTF-8 code points), with the mark
// " ... (N more characters)".
std::string shown_text(std::string_view text, std::size_t max_characters = kShownCharacters);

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
