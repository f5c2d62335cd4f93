// The copy a parameter file gets before the strategy overwrites it with its
// defaults (the system parameter file before its reset, the public parameter
// file before its replacement), so that nothing a user had is lost.
#pragma once

#include <string>

namespace velmora {

// Whether a path names something (a file, a directory, a FIFO, ...). A status
// that cannot be determined for another reason than its absence counts as
// present: the file may well be there, and must not be treated as new.
bool path_present(const std::string& path);

// Copies the file at `path` beside it as "<path>.bad-YYYYMMDD-HHMMSS" (local
// time of the strategy's clock; a second copy within the same second gets
// "-2", "-3", ..., so that no earlier copy is overwritten) and returns the
// copy's path. Throws IoError when the copy cannot be made, also when `path`
// is not a regular file (a directory, a FIFO, a device: nothing to keep that
// a copy could hold).
//
// The copy is written under a hidden temporary name first, named as a save's
// temporary files are (".<name>.tmp-<pid>-<n>", see save.hpp), and renamed
// to the copy's name, without replacing anything there, only once it is
// whole (and, with `durable`, flushed): no failure and no crash leaves part
// of a file under a copy's name. A failed copy removes its temporary file.
//
// With `durable` (live trading, as for the saves) the copy's data, and after
// the rename its directory entry, are flushed to disk before the call
// returns, so that the reset or default text written afterwards cannot
// outlive the copy in a power loss. A copy that cannot be flushed is removed
// again and is an IoError like any other failed copy. Without it (a
// backtest) nothing is flushed.
std::string keep_bad_copy(const std::string& path, bool durable);

}  // namespace velmora
