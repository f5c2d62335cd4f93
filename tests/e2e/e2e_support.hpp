// Shared pieces of the end-to-end and reliability tests: the velmora command
// run as a child process (with a file-size limit, without root, killed on
// purpose), generated data sets and plans, the run files read back, the
// record files read back through the strategy's own loader, and the replay of
// the host log that tells what planPositionAmount must be after a run.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace velmora::e2e {

namespace fs = std::filesystem;

std::string read_file(const fs::path& p);
void write_file(const fs::path& p, const std::string& text);
std::vector<std::string> lines_of(const std::string& text);
std::vector<std::string> split_csv(const std::string& line);
bool contains(const std::string& text, const std::string& part);
// The bytes of a text for a failure message: printable ASCII as is, others \xNN.
std::string repr_bytes(const std::string& text);

// A fresh directory under the temporary directory, world-readable (so that a
// child without root can read it), removed with everything in it.
struct TempDir {
  fs::path path;
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
};

// How to start the command.
struct ChildOptions {
  // RLIMIT_FSIZE of the child in bytes (0: no limit).
  std::uint64_t file_size_limit = 0;
  // With a file-size limit: ignore SIGXFSZ, so that a write over the limit
  // fails with EFBIG instead of killing the process.
  bool ignore_sigxfsz = false;
  // When running as root: run the child as the user "nobody", so that
  // directory permissions hold for it.
  bool drop_root = false;
  // Keep only stdout in Outcome::output (stderr goes to /dev/null).
  bool stdout_only = false;
};

struct Outcome {
  bool exited = false;
  int status = -1;   // exit status when exited
  int signal = 0;    // terminating signal otherwise
  std::string output;  // stdout and stderr together
};

// The velmora program and the strategy module of this build.
const std::string& velmora_bin();
// Runs velmora with `args` (no shell) and waits for it.
Outcome run_velmora(const std::vector<std::string>& args, const ChildOptions& opt = {});
// Starts velmora with `args`, its output going to `output_file`; returns the pid.
pid_t spawn_velmora(const std::vector<std::string>& args, const fs::path& output_file, const ChildOptions& opt = {});
// Waits for a child started by spawn_velmora.
Outcome wait_child(pid_t pid, const fs::path& output_file);
// Runs velmora with `args`, its output going to `output`, and waits at most
// `seconds`: a run that hangs is killed and reported as such.
Outcome run_within(const std::vector<std::string>& args, const fs::path& output, int seconds);
std::string describe(const Outcome& o);

// --- data and plans -----------------------------------------------------------

inline constexpr const char* kEtf = "512880.SS";
inline constexpr const char* kStock = "000001.SZ";

struct DataSet {
  fs::path dir;
  std::vector<std::string> codes;
  std::vector<std::string> calendar;  // every trading day
  std::vector<std::string> minute_days;
};
// `velmora gen-data` into dir: the codes, `days` trading days from 2023-01-02,
// the last `minute_days` with minute bars.
DataSet generate_data(const fs::path& dir, const std::vector<std::string>& codes, int days, int minute_days,
                      int seed);
// The raw daily close of a code on a date.
double daily_close(const DataSet& data, const std::string& code, const std::string& date);

// A user plan for every code of the data set, flat with an automatic first
// buy of 2 lots and fixed parameters: base price the close of `day`, the grid
// from 0.6 to 1.5 times it, steps of 0.5 % up and down; lots of 1000 shares
// for a fund, 100 for a stock.
std::string flat_plan(const DataSet& data, const std::string& day);

inline std::string plan_file(bool live) { return live ? "velmora_config.txt" : "test_velmora_config.txt"; }
inline std::string system_file(bool live) { return live ? "velmora_param.tmp" : "test_velmora_param.tmp"; }
inline std::string strategy_log_file(bool live) { return live ? "velmora_log.log" : "test_velmora_log.log"; }

// --- run files -------------------------------------------------------------------

struct FillRow {
  std::string time, code, side;
  std::int64_t shares = 0;
  std::string price, fee, order_id;
};
// trades.csv; an empty optional with `why` set when it does not parse.
std::optional<std::vector<FillRow>> read_trades(const fs::path& path, std::string& why);

// "ERROR NAME failed: message" lines of the host log.
std::vector<std::string> callback_failures(const std::string& host_log);

// --- record files ------------------------------------------------------------------

// What the strategy's own loader makes of a research directory's record files.
struct Loaded {
  bool param_is_ok = false;
  bool system_reset = false;  // the system file could not be used: defaults given
  std::vector<std::string> security;
  std::map<std::string, std::map<std::string, std::string>> plans;    // code -> field -> value text
  std::map<std::string, std::map<std::string, std::string>> systems;  // code -> field -> value text
  std::vector<std::string> log;
};
// Copies both record files (and the public parameter file) of `research` into
// a scratch research directory and runs the loader there, so the files under
// test are never touched.
Loaded load_records(const fs::path& research, bool live);

// Every line of a record file is one whole entry: a quoted code, ":{", fields,
// "}," and a line feed; returns the codes, or an empty optional with `why`.
std::optional<std::vector<std::string>> entry_codes(const std::string& text, std::string& why);

// Codes that a host log reports as complete ("CODE 计划完成"), of `codes`.
std::vector<std::string> completed_codes(const std::string& host_log, const std::vector<std::string>& codes);

// Whether both record files of a research directory hold a whole state: each
// is missing (only the system file may be, before its first save) or whole
// entry lines; their codes are those of `codes` in order less the ones in
// `completed` (a completed plan leaves the files, and the files of the last
// one are empty); and a user plan file with entries loads without an error or
// a reset of the system file. Returns "" or what is wrong.
std::string record_fault(const fs::path& research, bool live, const std::vector<std::string>& codes,
                         const std::vector<std::string>& completed);

// --- what planPositionAmount must be ------------------------------------------------

// Replays the host log of a run in order and returns, per code, the position
// the strategy books: the start value plus every fill (the host fills an
// order whole or refuses it); in live mode a sell ordered for exactly the
// sellable shares first lowers the planned position to them (the strategy
// clips its plan to the shares the host reports as sellable).
// A first buy replaces the position rather than adding to it; the plans of
// these tests start flat, where the two agree. Also counts the fills seen,
// to be compared with trades.csv.
struct Replay {
  std::map<std::string, double> planned;
  std::map<std::string, std::int64_t> held;
  std::int64_t fills = 0;
  std::int64_t live_clips = 0;
};
Replay replay_positions(const std::string& host_log, bool live, const std::map<std::string, double>& start,
                        const std::map<std::string, std::int64_t>& holdings = {});

}  // namespace velmora::e2e
