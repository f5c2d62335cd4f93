// A generated data set shared by the fault and bad-input tests, and research
// directories that a first one-day backtest has set up (both record files
// saved in the strategy's own form).
#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "e2e/e2e_support.hpp"

namespace velmora::e2e {

class DayFixture : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    tmp_ = std::make_unique<TempDir>();
    data_ = std::make_unique<DataSet>(generate_data(tmp_->path / "data", {kEtf, kStock}, 260, 4, 3));
  }
  static void TearDownTestSuite() {
    data_.reset();
    tmp_.reset();
  }

  const DataSet& data() const { return *data_; }
  // The last day before the minute bars: a load and the save after the close,
  // no bar, so no trade.
  const std::string& quiet_day() const {
    return data_->calendar.at(data_->calendar.size() - data_->minute_days.size() - 1);
  }
  // The k-th day with minute bars.
  const std::string& day(int k) const { return data_->minute_days.at(static_cast<std::size_t>(k)); }

  std::vector<std::string> backtest_args(const fs::path& research, const std::string& start, const std::string& end,
                                         const fs::path& data_dir = {}) const {
    return {"backtest", "--data", (data_dir.empty() ? data_->dir : data_dir).string(), "--research",
            research.string(), "--start", start, "--end", end, "--no-progress"};
  }

  // A research directory after a first backtest day: the plan and system files
  // saved by the strategy.
  fs::path prepared(const std::string& name) {
    fs::path r = tmp_->path / name;
    fs::create_directories(r);
    write_file(r / plan_file(false), flat_plan(*data_, data_->calendar.at(data_->calendar.size() - 5)));
    Outcome o = run_velmora(backtest_args(r, day(0), day(0)));
    EXPECT_TRUE(o.exited && o.status == 0) << describe(o);
    EXPECT_FALSE(read_file(r / system_file(false)).empty());
    return r;
  }

  // A copy of the data set to break.
  fs::path data_copy(const std::string& name) {
    fs::path d = tmp_->path / name;
    fs::remove_all(d);
    fs::copy(data_->dir, d, fs::copy_options::recursive);
    return d;
  }

  // Names of the research directory's temporary save files.
  static std::vector<std::string> temporary_files(const fs::path& research) {
    std::vector<std::string> out;
    for (auto& e : fs::directory_iterator(research))
      if (e.path().filename().string().find(".tmp-") != std::string::npos) out.push_back(e.path().filename());
    return out;
  }

  static std::unique_ptr<TempDir> tmp_;
  static std::unique_ptr<DataSet> data_;
};

inline std::unique_ptr<TempDir> DayFixture::tmp_;
inline std::unique_ptr<DataSet> DayFixture::data_;

// The two record files of a research directory, as bytes.
struct RecordTexts {
  std::string plan, system;
  bool operator==(const RecordTexts&) const = default;
};
inline RecordTexts record_texts(const fs::path& research, bool live = false) {
  return {read_file(research / plan_file(live)), read_file(research / system_file(live))};
}

}  // namespace velmora::e2e
