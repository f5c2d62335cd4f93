// Plain writes of whole texts, shared by every writer of the strategy's files.
//
// Each call opens, writes and closes within itself, so no handle stays open
// between calls; a failure is an IoError naming the path and the reason.
#pragma once

#include <sys/stat.h>

#include <span>
#include <string>
#include <string_view>

#include "core/file_guard.hpp"

namespace velmora {

// Writes all of `text` to `fd`, retrying short writes and interrupts.
// Returns 0, or the errno of the failing write.
int write_all(int fd, std::string_view text);
// Writes the pieces one after the other, as write_all of their concatenation
// would, without concatenating them: a few pieces per write call (writev).
// Returns 0, or the errno of the failing write.
int write_all(int fd, std::span<const std::string_view> pieces);

// One open through the file guard for `use` (Replace, Append, Create or
// one of the uses through a link; a file created gets the permissions 0644
// before the umask), one write of the whole text, one close. A FIFO, a
// device, a directory, a file with another hard link, and for the uses that
// do not follow a link a symbolic link, are refused before anything is
// written: IoError "OSError: cannot open PATH: REASON".
void write_text_file(const std::string& path, std::string_view text, FileUse use);

// The directory part of a path: "." for a bare name, "/" for a name at the
// root.
std::string dir_of(const std::string& path);

// Where the symbolic links at `path` lead, link after link (each target
// taken relative to the directory of its link), to the first name that is no
// link: the file a write through `path` reaches, or the name it would create
// (the end of a dangling link). `end` gets that name; `found` tells whether
// anything is there, and `st` is then its lstat status. Returns nullptr, or
// the step that stopped the walk ("reading the link"; "following the link"
// after 40 links, ELOOP, as the system counts) with its errno in `err` and
// in `end` the name reached so far.
const char* follow_links(const std::string& path, std::string& end, bool& found, struct stat& st, int& err);

// Flushes the directory `dir` to disk (open, fsync, close), so that the
// entries made in it survive a power loss. Returns nullptr, or the step that
// failed ("opening the directory to flush it", "flushing the directory") with
// its errno in `err`.
const char* flush_directory(const std::string& dir, int& err);

}  // namespace velmora
