// Saving the record files.
#pragma once

#include <span>
#include <string>
#include <string_view>

namespace velmora {

// Rewrites the user plan file and the system parameter file of the current
// mode from g().paramObj and g().otherParamObj, one entry line per code of
// g().security, in that order, then logs "参数保存成功".
//
// Both texts are composed before either file is touched; then the user plan
// file is replaced, then the system parameter file, each atomically, so that
// at any moment each file holds its whole old or its whole new text. Any
// failure throws and logs nothing: a composition failure (Error) touches no
// file; a file that cannot be replaced throws IoError, and a failure at the
// second file leaves it with its old text.
void write_param_file();

// Replaces the file at `path` by `text` atomically: the text goes to a
// temporary file in the same directory (".<name>.tmp-<pid>-0", or with
// another number when that name is in use), which is
// then renamed over `path`. With `durable` the temporary file is flushed to
// disk before the rename and the directory after it, so that the new text
// survives a power loss once the call returns. Leftover temporary files of an
// interrupted earlier replacement of the same file are removed before the
// first replacement of the file in this process (and again after a fork: only
// a process that died mid-save leaves one). When
// `path` is a symbolic link, the file it points to is replaced. The mode bits
// of an existing file are kept (changed on the new file only where it was
// created with others). Throws IoError on any failure, leaving the old
// file as it was and no temporary file behind.
void replace_file_atomically(const std::string& path, const std::string& text, bool durable);
// The same with the text given as pieces, written one after the other
// without being joined first.
void replace_file_atomically(const std::string& path, std::span<const std::string_view> pieces, bool durable);

// The prefix of the temporary files of `path`'s file name: ".<name>.tmp-".
std::string temporary_prefix(const std::string& file_name);

}  // namespace velmora
