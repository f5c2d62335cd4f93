#include "e2e/e2e_support.hpp"

#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>

#include "core/number.hpp"
#include "core/value.hpp"
#include "host/module_abi.hpp"
#include "lifecycle/callbacks.hpp"
#include "params/loader.hpp"
#include "state/state.hpp"
#include "support/scripted_host.hpp"

namespace velmora::e2e {

// A file that cannot be opened gives an empty string, the same as an empty file. Callers that must
// tell the two apart check fs::exists first, as record_fault does.
std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Replaces the whole file. A failed open leaves the stream in its fail state, so the one check
// after the write reports that too.
void write_file(const fs::path& p, const std::string& text) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out << text;
  if (!out) throw std::runtime_error("test: cannot write " + p.string());
}

// A final line feed adds no empty last line, so "a\n" and "a" both give one line. That is why
// entry_codes has to look at the last byte itself.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  std::stringstream ss(text);
  for (std::string l; std::getline(ss, l);) out.push_back(l);
  return out;
}

// Keeps empty fields: "a,,b" gives three fields, "a," gives two and an empty line gives one.
// read_trades relies on this when it counts columns. Quotes get no special treatment.
std::vector<std::string> split_csv(const std::string& line) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (true) {
    auto comma = line.find(',', start);
    out.push_back(line.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  return out;
}

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

std::string repr_bytes(const std::string& text) {
  std::string out = "'";
  // The unsigned type matters: a byte such as 0xe6 held in a signed char would be negative, fail
  // the range test wrongly for its value and print as a long run of f digits. The backslash is
  // escaped as well, so an escape in the result cannot be mistaken for text of the input.
  for (unsigned char c : text) {
    if (c >= 0x20 && c < 0x7f && c != '\\') {
      out += static_cast<char>(c);
    } else {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\x%02x", c);
      out += buf;
    }
  }
  return out + "'";
}

// mkdtemp writes the chosen name into the template itself, so the path is taken from it only after
// the call. The mode is then widened so that a child running as another user can enter.
TempDir::TempDir() {
  std::string tmpl = (fs::temp_directory_path() / "velmora-e2e-XXXXXX").string();
  if (::mkdtemp(tmpl.data()) == nullptr) throw std::runtime_error("test: mkdtemp failed");
  path = tmpl;
  ::chmod(tmpl.c_str(), 0755);
}

// Each filesystem call here takes an error code, so a failed cleanup does not throw out of the
// destructor.
TempDir::~TempDir() {
  std::error_code ec;
  // Make everything writable again first (a test may have left a directory read-only).
  for (auto it = fs::recursive_directory_iterator(path, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    // The owner's rights are added before the iterator moves on, because the next increment is
    // what opens this directory.
    if (it->is_directory(ec)) fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
  }
  fs::permissions(path, fs::perms::owner_all, fs::perm_options::add, ec);
  fs::remove_all(path, ec);
}

const std::string& velmora_bin() {
  static const std::string bin = VELMORA_BIN;
  return bin;
}

namespace {

// The program for a child that drops root: a copy of velmora and the module
// beside it in a directory anyone may enter. The build tree may lie in a
// directory only its owner can enter (mkdtemp makes them so), where the user
// nobody could not start the program at all. Made once, before any fork.
const std::string& velmora_bin_for_anyone() {
  // Both statics live until the process exits, so the copy stays usable for later children and is
  // removed with the directory at the end.
  static const TempDir dir;
  static const std::string bin = [] {
    const fs::path built = velmora_bin();
    const fs::path module = std::string(host::kModuleName) + ".so";
    for (const fs::path& name : {built.filename(), module}) {
      const fs::path to = dir.path / name;
      fs::copy_file(built.parent_path() / name, to, fs::copy_options::overwrite_existing);
      fs::permissions(to, fs::perms(0755), fs::perm_options::replace);
    }
    return (dir.path / built.filename()).string();
  }();
  return bin;
}

// The condition is the same as the one in child_exec: without root there is nothing to drop, and
// the program in the build tree is used. The copy is made here, in the parent, since copying files
// is not allowed between fork and exec.
const std::string& velmora_bin_for(const ChildOptions& opt) {
  return opt.drop_root && ::geteuid() == 0 ? velmora_bin_for_anyone() : velmora_bin();
}

// The argument vector of a velmora child, prepared before the fork: the
// program's path, then `args`; the pointers point into this object.
class ChildArgv {
 public:
  // The pointers are taken from the members, not from the parameters, and only once args_ has its
  // final content. execv needs the closing null pointer.
  ChildArgv(const std::string& bin, std::vector<std::string> args) : bin_(bin), args_(std::move(args)) {
    ptrs_.push_back(bin_.data());
    for (auto& a : args_) ptrs_.push_back(a.data());
    ptrs_.push_back(nullptr);
  }
  // A copy would carry pointers into the strings of the object it came from, so copying is ruled
  // out.
  ChildArgv(const ChildArgv&) = delete;
  ChildArgv& operator=(const ChildArgv&) = delete;
  [[nodiscard]] const char* bin() const { return bin_.c_str(); }
  [[nodiscard]] char* const* argv() const { return ptrs_.data(); }

 private:
  std::string bin_;
  std::vector<std::string> args_;
  std::vector<char*> ptrs_;
};

// Waits for the child and decodes how it ended; the output is the caller's.
Outcome reap(pid_t pid) {
  int st = 0;
  // A signal handled by the test process can interrupt the wait; that is no failure, so the wait
  // starts again. A pid can be reaped only once.
  while (::waitpid(pid, &st, 0) < 0) {
    if (errno != EINTR) throw std::runtime_error("test: waitpid failed");
  }
  Outcome o;
  // Exactly one of status and signal is set from the wait result. A child killed by SIGKILL has
  // exited false, which is how the crash test tells a kill that landed from a run that ended
  // first.
  o.exited = WIFEXITED(st);
  if (o.exited) o.status = WEXITSTATUS(st);
  if (WIFSIGNALED(st)) o.signal = WTERMSIG(st);
  return o;
}

// Runs in the forked child: only async-signal-safe calls (the parent may have
// other threads), everything else is prepared before the fork.
[[noreturn]] void child_exec(const char* bin, char* const* argv, int out_fd, const ChildOptions& opt) {
  ::dup2(out_fd, 1);
  if (opt.stdout_only) {
    int null_fd = ::open("/dev/null", O_WRONLY);
    if (null_fd >= 0) ::dup2(null_fd, 2);
  } else {
    ::dup2(out_fd, 2);
  }
  // Descriptors 1 and 2 now refer to the output. If out_fd were itself one of them, closing it
  // would cut the output off.
  if (out_fd > 2) ::close(out_fd);
  if (opt.file_size_limit > 0) {
    // Soft and hard limit are equal, so the program cannot raise its limit again without
    // privilege. A write past the limit normally brings SIGXFSZ, which ends the process; when that
    // signal is ignored, the write fails with EFBIG instead. An ignored signal stays ignored
    // across execv.
    rlimit lim{opt.file_size_limit, opt.file_size_limit};
    ::setrlimit(RLIMIT_FSIZE, &lim);
    if (opt.ignore_sigxfsz) ::signal(SIGXFSZ, SIG_IGN);
  }
  // The order is fixed: groups, then group id, then user id, because after setuid the process may
  // no longer change the other two. Status 125 tells a failed drop from 127, where execv itself
  // failed.
  if (opt.drop_root && ::geteuid() == 0) {
    // nobody / nogroup
    if (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(125);
  }
  ::execv(bin, argv);
  ::_exit(127);
}

}  // namespace

// Returns while the child is still running. The caller must pass the pid to wait_child, with the
// same output file, or the child stays a zombie.
pid_t spawn_velmora(const std::vector<std::string>& args, const fs::path& output_file, const ChildOptions& opt) {
  const ChildArgv argv(velmora_bin_for(opt), args);
  int fd = ::open(output_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) throw std::runtime_error("test: cannot open " + output_file.string());
  pid_t pid = ::fork();
  if (pid < 0) throw std::runtime_error("test: fork failed");
  if (pid == 0) {
    child_exec(argv.bin(), argv.argv(), fd, opt);  // dup2 drops close-on-exec on 1 and 2
  }
  ::close(fd);
  return pid;
}

Outcome wait_child(pid_t pid, const fs::path& output_file) {
  Outcome o = reap(pid);
  o.output = read_file(output_file);
  return o;
}

Outcome run_velmora(const std::vector<std::string>& args, const ChildOptions& opt) {
  // The output goes through a pipe, so that a file-size limit of the child
  // never cuts it.
  const ChildArgv argv(velmora_bin_for(opt), args);
  int fds[2];
  // Close-on-exec keeps the write end out of programs that other threads start at the same time. A
  // copy held there would delay the end of file that the read loop waits for.
  if (::pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("test: pipe failed");
  pid_t pid = ::fork();
  if (pid < 0) throw std::runtime_error("test: fork failed");
  if (pid == 0) child_exec(argv.bin(), argv.argv(), fds[1], opt);
  ::close(fds[1]);
  std::string output;
  char buf[4096];
  // The pipe is drained before the child is reaped. Waiting first could hang both sides: a child
  // with more output than the pipe holds blocks in its write and never ends. A read of 0 means
  // that no process holds the write end any longer.
  for (;;) {
    ssize_t n = ::read(fds[0], buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    output.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fds[0]);
  Outcome o = reap(pid);
  o.output = std::move(output);
  return o;
}

Outcome run_within(const std::vector<std::string>& args, const fs::path& output, int seconds) {
  pid_t pid = spawn_velmora(args, output);
  for (int i = 0; i < seconds * 100; ++i) {
    int st = 0;
    if (::waitpid(pid, &st, WNOHANG) == pid) {
      Outcome o;
      o.exited = WIFEXITED(st);
      o.status = o.exited ? WEXITSTATUS(st) : -1;
      o.signal = WIFSIGNALED(st) ? WTERMSIG(st) : 0;
      o.output = read_file(output);
      return o;
    }
    ::usleep(10000);
  }
  ::kill(pid, SIGKILL);
  Outcome o = wait_child(pid, output);
  o.output = "the run did not end within " + std::to_string(seconds) + " s\n" + o.output;
  return o;
}

std::string describe(const Outcome& o) {
  std::string s = o.exited ? "exit " + std::to_string(o.status) : "signal " + std::to_string(o.signal);
  return s + ", output:\n" + o.output;
}

// --- data and plans -----------------------------------------------------------

DataSet generate_data(const fs::path& dir, const std::vector<std::string>& codes, int days, int minute_days,
                      int seed) {
  std::string list;
  for (const auto& c : codes) list += (list.empty() ? "" : ",") + c;
  Outcome o = run_velmora({"gen-data", "--out", dir.string(), "--codes", list, "--start", "2023-01-02", "--days",
                           std::to_string(days), "--minute-days", std::to_string(minute_days), "--seed",
                           std::to_string(seed)});
  if (!o.exited || o.status != 0) throw std::runtime_error("test: gen-data failed: " + describe(o));
  DataSet d;
  d.dir = dir;
  d.codes = codes;
  // The calendar comes from the first code's daily file, so codes must not be empty. The loop
  // skips the first row and takes the ten-character date of each later one.
  auto rows = lines_of(read_file(dir / "daily" / (codes.front() + ".csv")));
  for (std::size_t i = 1; i < rows.size(); ++i) d.calendar.push_back(rows[i].substr(0, 10));
  // The minute days are the tail of the calendar: with 320 dates and minute_days 3 they are
  // entries 317 to 319. There must be at least minute_days dates, or the range would start before
  // the calendar.
  d.minute_days.assign(d.calendar.end() - minute_days, d.calendar.end());
  return d;
}

// Finds the row by its date prefix and takes the fifth column. A date without a row throws, so a
// plan is not built on a made-up price.
double daily_close(const DataSet& data, const std::string& code, const std::string& date) {
  for (const auto& l : lines_of(read_file(data.dir / "daily" / (code + ".csv"))))
    if (l.compare(0, 10, date) == 0) return std::stod(split_csv(l).at(4));
  throw std::runtime_error("test: no daily bar of " + code + " on " + date);
}

// Writes one entry per line in the form that entry_codes checks, with no shares planned yet. The
// price range is set around the day's close: a close of 10 gives a base of 10, an upper price of
// 15 and a lower price of 6, each rounded to three decimals. Codes starting with 5 or 1 are taken
// as funds and get a grid amount of 1000 instead of 100.
std::string flat_plan(const DataSet& data, const std::string& day) {
  std::string out;
  for (const auto& code : data.codes) {
    const bool fund = code.rfind("5", 0) == 0 || code.rfind("1", 0) == 0;
    double c = daily_close(data, code, day);
    auto num = [](double x) { return double_text(round_double(x, 3)); };
    out += "\"" + code + "\":{\"name\":\"" + (fund ? "测试ETF" : "测试股票") +
           "\",\"planTotalShares\":0,\"minHoldPercent\":50,\"isAutoParam\":\"否\",\"basePrice\":" + num(c) +
           ",\"upPrice\":" + num(c * 1.5) + ",\"downPrice\":" + num(c * 0.6) +
           ",\"upGridRate\":0.005,\"downGridRate\":0.005,\"oneGridAmount\":" + (fund ? "1000" : "100") +
           ",\"firstBuyFlag\":\"自动买入\",\"firstBuyGrids\":4,\"planPositionAmount\":0,\"sellOnlyOneAtLoss\":\"否\"},\n";
  }
  return out;
}

// --- run files -------------------------------------------------------------------

std::optional<std::vector<FillRow>> read_trades(const fs::path& path, std::string& why) {
  auto ls = lines_of(read_file(path));
  if (ls.empty() || ls[0] != "time,code,side,shares,price,fee,order_id") {
    why = "no header";
    return std::nullopt;
  }
  std::vector<FillRow> out;
  for (std::size_t i = 1; i < ls.size(); ++i) {
    auto f = split_csv(ls[i]);
    // Shares must be plain digits, so a sign, a fraction or an empty field is refused before
    // std::stoll sees it. Price and fee stay text, so they can be compared exactly as written.
    if (f.size() != 7 || (f[2] != "buy" && f[2] != "sell") || f[3].empty() ||
        f[3].find_first_not_of("0123456789") != std::string::npos) {
      why = "line " + std::to_string(i + 1) + ": '" + ls[i] + "'";
      return std::nullopt;
    }
    out.push_back(FillRow{f[0], f[1], f[2], std::stoll(f[3]), f[4], f[5], f[6]});
  }
  return out;
}

std::vector<std::string> callback_failures(const std::string& host_log) {
  std::vector<std::string> out;
  for (const auto& l : lines_of(host_log)) {
    // The level word starts at column 20, after the time stamp. The length test comes first
    // because compare throws when its start lies past the end of the line.
    if (l.size() > 20 && l.compare(20, 6, "ERROR ") == 0 && contains(l, " failed: ")) out.push_back(l);
  }
  return out;
}


// --- record files ------------------------------------------------------------------

Loaded load_records(const fs::path& research, bool live) {
  // The strategy runs here inside the test process against a scripted host, and its loader fills
  // the global state behind g(). Two calls at once would mix their results, which is why the crash
  // test holds a mutex around this.
  velmora::testing::ScriptedHost host(live);
  host.bind();
  velmora::initialize(host.context);
  for (const std::string& name : {plan_file(live), system_file(live), std::string("velmora_public_param.tmp")}) {
    // A file that does not exist is not created empty for the host, so the loader can still tell a
    // missing file from an empty one.
    if (fs::exists(research / name)) host.write_file(name, read_file(research / name));
  }
  // Drops what initialize logged, so the log examined below holds only the loader's own messages.
  host.clear_log();
  velmora::read_param_file();
  Loaded out;
  out.param_is_ok = g().param_is_ok;
  out.security = g().security;
  out.log = host.log_texts();
  for (const auto& l : out.log) out.system_reset = out.system_reset || contains(l, "系统参数文件读取不到或错误");
  for (const auto& code : g().security) {
    // A code may lack a record in either table; it then simply has no entry in the result. Values
    // are turned into text, which lets tests compare fields without caring about their types.
    if (const Record* p = g().paramObj.find(code))
      for (const auto& [k, v] : *p) out.plans[code][k] = v.is_text() ? v.text() : repr_text(v);
    if (const Record* s = g().otherParamObj.find(code))
      for (const auto& [k, v] : *s) out.systems[code][k] = v.is_text() ? v.text() : repr_text(v);
  }
  return out;
}

// An empty text is valid and gives an empty list; nullopt is kept for a broken form, with the
// reason in why.
std::optional<std::vector<std::string>> entry_codes(const std::string& text, std::string& why) {
  std::vector<std::string> codes;
  if (!text.empty() && text.back() != '\n') {
    why = "the last line has no line feed";
    return std::nullopt;
  }
  for (const auto& l : lines_of(text)) {
    // "CODE":{...},
    auto close = l.find("\":{");
    if (l.size() < 8 || l[0] != '"' || close == std::string::npos || l.compare(l.size() - 2, 2, "},") != 0) {
      why = "not a whole entry line: '" + l + "'";
      return std::nullopt;
    }
    // For a six-digit code the closing quote is at index 7, so this takes the six characters from
    // index 1.
    codes.push_back(l.substr(1, close - 1));
  }
  return codes;
}

// The result follows the order of codes, not of the log, and names each listed code once however
// often its line appears.
std::vector<std::string> completed_codes(const std::string& host_log, const std::vector<std::string>& codes) {
  std::vector<std::string> out;
  for (const auto& c : codes)
    if (contains(host_log, c + " 计划完成")) out.push_back(c);
  return out;
}

std::string record_fault(const fs::path& research, bool live, const std::vector<std::string>& codes,
                         const std::vector<std::string>& completed) {
  const fs::path plan = research / plan_file(live), system = research / system_file(live);
  if (!fs::exists(plan)) return "the user plan file is gone";
  auto is_completed = [&](const std::string& c) {
    return std::find(completed.begin(), completed.end(), c) != completed.end();
  };
  std::string why;
  std::vector<std::string> plan_codes;
  for (const fs::path& p : {plan, system}) {
    // A missing system file is accepted, whereas a missing plan file was already refused above.
    if (!fs::exists(p)) continue;
    auto got = entry_codes(read_file(p), why);
    if (!got) return p.filename().string() + ": " + why;
    // The codes of the plan in order, each once; a missing one must be complete.
    std::size_t at = 0;
    // Walks the file and the planned codes side by side. With codes A and B, a file holding only B
    // passes if A is complete. A file holding B then A fails: after B the walk is at the end, so A
    // counts as unplanned or repeated. Each file is walked on its own, so a plan file that has
    // dropped a completed code may stand beside a system file that still has it.
    for (const auto& c : *got) {
      while (at < codes.size() && codes[at] != c) {
        if (!is_completed(codes[at])) return p.filename().string() + ": " + codes[at] + " is missing";
        ++at;
      }
      if (at == codes.size()) return p.filename().string() + ": an unplanned or repeated code " + c;
      ++at;
    }
    for (; at < codes.size(); ++at)
      if (!is_completed(codes[at])) return p.filename().string() + ": " + codes[at] + " is missing";
    if (p == plan) plan_codes = *got;
  }
  if (plan_codes.empty()) return "";  // every plan complete: nothing to load
  Loaded l = load_records(research, live);
  if (!l.param_is_ok) return "the loader refuses the user plan file";
  // The reset message counts only when there was a system file to use, as the loader may also
  // report one that is simply absent.
  if (fs::exists(system) && l.system_reset) return "the loader could not use the system file";
  // Compares the order as well as the codes, since both sides are vectors.
  if (l.security != plan_codes) return "the loader found other codes";
  return "";
}

// --- what planPositionAmount must be ------------------------------------------------

namespace {

// The blank-separated words of a host-log text.
std::vector<std::string> words(const std::string& s) {
  std::vector<std::string> out;
  std::stringstream ss(s);
  for (std::string w; ss >> w;) out.push_back(w);
  return out;
}

// Log words carry the punctuation that follows them, so "filled 7:" would give the id "7:" and
// miss the order stored under "7".
std::string trim_punct(std::string w) {
  while (!w.empty() && (w.back() == ':' || w.back() == ',')) w.pop_back();
  return w;
}

}  // namespace

Replay replay_positions(const std::string& host_log, bool live, const std::map<std::string, double>& start,
                        const std::map<std::string, std::int64_t>& holdings) {
  Replay r;
  r.planned = start;
  r.held = holdings;
  // An expiry line is read only for its id, so the side, code and shares of the order have to be
  // remembered from its acceptance.
  struct Open {
    std::string code;
    bool buy;
    std::int64_t shares;
  };
  std::map<std::string, Open> open;  // paper orders by id
  // Both reduce what can be sold: shares bought today become sellable on a later day, and shares
  // in an open sell order are already spoken for. Only the first is cleared on a new day; the
  // second goes down when an order fills or expires.
  std::map<std::string, std::int64_t> bought_today, frozen_sell;
  std::string day;
  for (const auto& line : lines_of(host_log)) {
    if (line.size() < 25 || line.compare(20, 5, "HOST ") != 0) continue;
    // The day starts out empty, which differs from the first line's date, so that line sets it.
    if (line.compare(0, 10, day) != 0) {
      day = line.substr(0, 10);
      bought_today.clear();
    }
    const std::string text = line.substr(25);
    auto w = words(text);
    if (text.rfind("ex-rights ", 0) == 0 && contains(text, ": shares ")) {
      // "ex-rights CODE: a A, b B: shares X -> Y, ..."
      std::string code = trim_punct(w.at(1));
      auto at = text.find(": shares ");
      auto arrow = text.find(" -> ", at);
      // Skips the four characters of the arrow, and std::stoll stops at the comma: "shares 1000 ->
      // 1200, ..." gives 1200. Only the held shares change; the planned amount is left as it was.
      r.held[code] = std::stoll(text.substr(arrow + 4));
    } else if (text.rfind("order ", 0) == 0 && contains(text, " accepted: ")) {
      // paper: "order OID accepted: buy|sell N CODE at P"
      Open o{w.at(5), w.at(3) == "buy", std::stoll(w.at(4))};
      if (!o.buy) {
        // Must be worked out before this order is added to the frozen shares. Holding 1000, with
        // 300 bought today and 200 frozen, leaves 500 sellable. A live sell of exactly 500 against
        // a planned 800 then lowers the plan to 500, and the fill later takes it to 0.
        std::int64_t sellable = r.held[o.code] - bought_today[o.code] - frozen_sell[o.code];
        if (live && o.shares == sellable && r.planned[o.code] > static_cast<double>(sellable)) {
          // The strategy lowered its plan to the sellable shares before ordering them.
          r.planned[o.code] = static_cast<double>(sellable);
          ++r.live_clips;
        }
        frozen_sell[o.code] += o.shares;
      }
      open[trim_punct(w.at(1))] = o;
    } else if (text.rfind("order ", 0) == 0 && contains(text, " expired unfilled")) {
      auto it = open.find(w.at(1));
      if (it != open.end()) {
        // An expired sell gives its shares back for later orders; an expired buy had frozen
        // nothing. An unknown id is passed over.
        if (!it->second.buy) frozen_sell[it->second.code] -= it->second.shares;
        open.erase(it);
      }
    } else if (text.rfind("filled ", 0) == 0) {
      // "filled OID: bought|sold N CODE at P, fee F, cash C"
      std::string id = trim_punct(w.at(1));
      bool buy = w.at(2) == "bought";
      std::int64_t n = std::stoll(w.at(3));
      std::string code = w.at(4);
      const auto booked = static_cast<double>(n);
      // A fill without a remembered order still moves the held and planned shares below; it just
      // has no frozen shares to release.
      auto it = open.find(id);
      if (it != open.end()) {
        if (!buy) frozen_sell[code] -= n;
        open.erase(it);
      }
      ++r.fills;
      // Held and planned shares move by the same amount on a fill, so they drift apart only
      // through their starting values, ex-rights changes and live clips.
      if (buy) {
        r.held[code] += n;
        bought_today[code] += n;
        r.planned[code] += booked;
      } else {
        r.held[code] -= n;
        r.planned[code] -= booked;
      }
    }
  }
  return r;
}

}  // namespace velmora::e2e
