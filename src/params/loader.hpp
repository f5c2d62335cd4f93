// Loading the plans: the morning rebuild of g.paramObj, g.security and
// g.otherParamObj from the user plan file and the system parameter file.
#pragma once

namespace velmora {

// Reads, checks and completes both record files and replaces the record maps.
//
// It catches every error of reading, parsing and checking the two files and
// turns it into a message and an invalid or default state:
// - the user plan file missing: the sample plan is appended, the load fails;
//   present but unreadable: "错误：用户参数文件无法读取，..." under " ", fails;
// - too short (< 10 characters), a key that is no security code, a missing
//   required field or a number field holding no number: its message, the
//   load fails and the maps of the previous load stay;
// - text that breaks the plan notation, also text after the last "}" that is
//   not blanks, commas or comments (a last entry that lost its brace):
//   "错误：用户参数错误，请检查文件 " + path under " ", the load fails;
// - upPrice not above downPrice: its message, the day is not traded, but the
//   load goes on and replaces the maps;
// - a stored system record lacking a required field or holding no number in
//   a number field: its message, the load fails, g.otherParamObj stays;
// - a system parameter file that exists but cannot be read or parsed (also
//   text that is not blank and has no "}" at all): it is first copied beside
//   itself (".bad-YYYYMMDD-HHMMSS"), then every plan gets the default system
//   record and both files are saved; a missing file gets the defaults and
//   the save without a copy; an empty or blank one holds no entries.
// g.param_is_ok ends true only when every plan is valid. The failures of its
// own handling steps (the sample plan, a handler's log line, the backup copy,
// the saves) are not caught: they pass to the caller. A file of the strategy
// that cannot be written or copied (IoError, also a log line inside a guarded
// region) ends the load with g.param_is_ok false and the three maps of the
// previous load, never with plans and working state out of step.
void read_param_file();

}  // namespace velmora
