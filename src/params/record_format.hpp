// The record files: where they live, how their text is read and prepared, the
// two notations they are parsed in, and the entry lines the save writes.
//
// User plan file "velmora_config.txt" (backtest "test_velmora_config.txt") and
// system parameter file "velmora_param.tmp" (backtest "test_velmora_param.tmp"),
// both under the host's research directory. Each is a list of entry lines
//   "<code>":{"<field>":<value>,...},\n
// with the fields of records.hpp in file order and no blank outside a text.
//
// The user plan file is edited by hand and read in the plan notation, a
// literal-only notation (both quote marks, comments, bare numeric keys, a
// comma after the last entry). Nothing read is ever evaluated. The system
// parameter file is read as strict JSON (RFC 8259).
//
// The parsers (prepare_text, parse_plan_notation, parse_strict_json) do not
// touch the host, so that fuzz harnesses can link them alone.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>

#include "core/error.hpp"
#include "core/value.hpp"

namespace velmora {

// A record file that is missing, cannot be read, or is not valid UTF-8.
class ReadFailure : public Error {
 public:
  using Error::Error;
};

// A prepared text that breaks its notation; no part of it is used. A reader
// marks where it stopped: `offset` and `length` give, in the text it read,
// the bytes it found there (length 0 at the end of the text), and `reason`
// says what it expected, without a position. A failure found otherwise (a
// setting of the wrong kind) has no position: offset is npos.
class ParseFailure : public Error {
 public:
  static constexpr std::size_t npos = std::string::npos;
  explicit ParseFailure(const std::string& what) : Error(what), reason_(what) {}
  ParseFailure(const std::string& what, std::string reason, std::size_t offset, std::size_t length)
      : Error(what), reason_(std::move(reason)), offset_(offset), length_(length) {}
  [[nodiscard]] const std::string& reason() const { return reason_; }
  [[nodiscard]] std::size_t offset() const { return offset_; }
  [[nodiscard]] std::size_t length() const { return length_; }

 private:
  std::string reason_;
  std::size_t offset_ = npos;
  std::size_t length_ = 0;
};

// Deepest nesting of mappings and lists either parser accepts; deeper input
// is a ParseFailure (a record file needs two levels).
inline constexpr int kMaxNestingDepth = 100;

// The path of the user plan file / the system parameter file in the current
// mode: get_research_path() followed by the mode's file name. Asks the host
// on every call.
std::string user_plan_path();
std::string system_param_path();
// The file names of one mode, without the directory.
std::string user_plan_file_name(bool live);
std::string system_param_file_name(bool live);

// The largest parameter file read, far above any real plan.
inline constexpr std::size_t kMaxRecordFileBytes = std::size_t{64} << 20;

// The whole file as text, with CRLF and lone CR read as LF. Anything else is
// kept as it is (a byte-order mark stays in and later fails the parse).
// Throws ReadFailure, with the reason, when the file is missing, unreadable,
// not a regular file (a directory, a FIFO, a device: never waited on), larger
// than kMaxRecordFileBytes or not UTF-8.
std::string read_record_text(const std::string& path);

// The text preparation: the full-width clean-up (U+201C and U+201D to '"',
// then U+FF0C to ',', then U+FF1A to ':', everywhere, inside texts as well),
// the cut after the last '}' (no '}' gives an empty text) and, when `wrap`,
// the wrap in '{' and '}' (the record files; the public parameter file is
// not wrapped).
std::string prepare_text(std::string text, bool wrap);

// Where a record file failed to parse, as the user sees the file (the text as
// read, before the preparation): one line "<file> line L, column C: <reason>,
// found <what>", lines counted after the line-end normalisation, columns in
// characters from 1, <what> the text found there in quotes, "end of line" or
// "end of file". parse_failure_line takes the failure of a reader of
// prepare_text(as_read, wrap) and maps its offset back through the
// preparation; failure_line_at takes an offset into the text as read.
std::string parse_failure_line(std::string_view file_name, std::string_view as_read, bool wrap,
                               const ParseFailure& failure);
std::string failure_line_at(std::string_view file_name, std::string_view as_read, std::size_t offset,
                            std::size_t length, std::string_view reason);
// The offset in `as_read` of an offset into prepare_text(as_read, wrap): the
// full-width clean-up made three bytes one, the wrap put a '{' first. An
// offset past the cut (the wrap's closing '}', the end) is as_read.size().
std::size_t offset_as_read(std::string_view as_read, bool wrap, std::size_t offset);

// Parses one mapping in the plan notation (see plan_notation.cpp for the
// grammar). Keys in the order of their first appearance; a key given twice
// keeps the later value at the place of the first. Throws ParseFailure.
Record parse_plan_notation(std::string_view prepared);

// Parses one JSON object (RFC 8259). A leading byte-order mark, an integer
// beyond the 64-bit range, a number beyond the range of a double and a top
// level other than an object are failures; a name given twice keeps the
// later value at the place of the first. Throws ParseFailure.
Record parse_strict_json(std::string_view prepared);

// A text between double quotes with the escapes both notations read back:
// \" \\ \n \r \t, \u00XX for the other control characters, and \u201c /
// \u201d for the curly quotes the text preparation would turn into '"'.
// Any other text is written as it is.
std::string quoted_text(std::string_view text);

// The entry line of `code` for the user plan file / the system parameter
// file, ending in "},\n". Every field of the file is taken from `rec` by name:
// a text field as its text form between double quotes (a number unrounded by
// the number text rule, True/False, None, a list or map in its repr form); a
// number field rounded to its decimals (downGridRate: absolute value first)
// and printed by the number text rule, a truth value as 1 or 0. A missing
// field, a number field holding no number, or a number that is not finite
// throws Error.
std::string compose_entry_line_user(const std::string& code, const Record& rec);
std::string compose_entry_line_system(const std::string& code, const Record& rec);

}  // namespace velmora
