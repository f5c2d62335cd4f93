// The public parameter file "velmora_public_param.tmp": the order-book levels
// at which buy and sell orders are priced, one setting for all securities and
// both modes.
#pragma once

#include <string>

namespace velmora {

// The default public text: 46 characters, 58 bytes, no line feed.
extern const char* const kDefaultPublicText;

// Sets g.buyPriceLevel and g.sellPriceLevel from the file and logs
// "公共参数，买入价格：<buy>，卖出价格：<sell>". Any failure (missing or
// unreadable file, a byte-order mark, text that is not one JSON object after
// the full-width clean-up and the cut after the last "}", a member missing or
// not a text, a failing host call) replaces the file by the default text and
// sets both levels to their defaults, "卖二价" and "买二价". An existing file
// is first copied beside itself ("velmora_public_param.tmp.bad-YYYYMMDD-HHMMSS")
// and "公共参数文件已备份到：" + the copy's path is logged. The failure path
// itself is not guarded: a copy or a default text that cannot be written
// passes to the caller (IoError).
void read_public_param_file();

// Creates or empties the public parameter file, writes the default text in
// one piece, closes it and logs "公共配置配置文件已生成：" + the full path.
// As for the record files, a symbolic link at the name is followed (a
// dangling one creates the file it names); a FIFO, a device, a directory or
// a file with another hard link is refused at once, unwritten. Throws
// IoError when the file cannot be written (nothing is logged then).
void writeDefaultPublicConfigFile();

}  // namespace velmora
