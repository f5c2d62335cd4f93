#include "params/sample_plan.hpp"

#include "core/text_file.hpp"
#include "core/value.hpp"
#include "host/binding.hpp"
#include "params/record_format.hpp"

namespace velmora {

// Entry lines without outer braces, each ending in a comma. sellOnlyOneAtLoss is left out, which
// the required fields allow.
const char* const kSamplePlanText =
    "\"512880.SS\":{\"name\":\"证券ETF\",\"planTotalShares\":0,\"minHoldPercent\":0,\"isAutoParam\":\"否\",\"basePrice\":9999,\"upPrice\":1,\"downPrice\":0.84,\"upGridRate\":0.01,\"downGridRate\":0.008,\"oneGridAmount\":1000,\"firstBuyFlag\":\"手工填写\",\"firstBuyGrids\":2,\"planPositionAmount\":2000},\n"
    "\"512660.SS\":{\"name\":\"军工ETF\",\"planTotalShares\":0,\"minHoldPercent\":0,\"isAutoParam\":\"否\",\"basePrice\":9999,\"upPrice\":1.3,\"downPrice\":1.041,\"upGridRate\":0.01,\"downGridRate\":0.008,\"oneGridAmount\":1000,\"firstBuyFlag\":\"手工填写\",\"firstBuyGrids\":3,\"planPositionAmount\":3000},\n";


void writeDefaultConfigFile() {
  std::string logFile = user_plan_path();
  write_text_file(logFile, kSamplePlanText, FileUse::AppendThroughLink);
  // The day is not traded: an error entry.
  host::log().error("样例配置文件已生成，请修改" + logFile + "后，重启策略！");
}

}  // namespace velmora
