// The sample plan: two entry lines of fixed values that the plan loader
// writes into a missing user plan file, so that a first start leaves the user
// a file to edit.
#pragma once

#include <string>

namespace velmora {

// The two sample entry lines, each ending in a line feed (549 bytes).
extern const char* const kSamplePlanText;

// Appends the sample plan to the user plan file of the current mode
// ("velmora_config.txt" live, "test_velmora_config.txt" in backtest), in one
// write, creating the file when missing; then logs
// "样例配置文件已生成，请修改" + full path + "后，重启策略！". As for the record
// files, a symbolic link at the name is followed (a dangling one creates the
// file it names); a FIFO, a device, a directory or a file with another hard
// link is refused at once. A file that cannot be opened or written throws
// IoError, and nothing is logged.
void writeDefaultConfigFile();

}  // namespace velmora
