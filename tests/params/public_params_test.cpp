// The public parameter file: the quote levels, the default text and every way
// the file can be unusable.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdint>
#include <filesystem>

#include "core/error.hpp"
#include "lifecycle/callbacks.hpp"
#include "params/public_params.hpp"
#include "state/state.hpp"
#include "support/scripted_host.hpp"

namespace velmora {
namespace {

// Relative to the host's research directory: write_file and read_file take the bare name, while
// messages and std::filesystem calls need host.research() in front of it.
const std::string kFile = "velmora_public_param.tmp";
// Spelled out here instead of taken from kDefaultPublicText, so that a change to the constant is
// noticed. Files written by earlier runs hold exactly this text.
const std::string kDefault = "{\"buyPriceLevel\":\"卖二价\",\"sellPriceLevel\":\"买二价\"}";

TEST(PublicParamFile, DefaultTextIs58BytesWithoutALineFeed) {
  EXPECT_EQ(std::string(kDefaultPublicText), kDefault);
  // The size counts UTF-8 bytes: each level is three characters of three bytes, so 9 bytes, or 11
  // with its quotes.
  EXPECT_EQ(kDefault.size(), 58u);
}

TEST(PublicParamFile, FirstStartWritesTheDefaultsAndTheNextMorningReadsThem) {
  // Live and backtest runs share one file name here, unlike the record files, whose names gain a
  // test_ prefix when the host is not live.
  for (bool live : {true, false}) {
    testing::ScriptedHost host(live);
    host.bind();
    initialize(host.context);
    // The log comparisons are exact, so whatever initialize logged has to go first.
    host.clear_log();
    read_public_param_file();
    EXPECT_EQ(host.read_file(kFile), kDefault);
    // The call that creates the file logs the creation and not the levels. The levels line appears
    // when a later call finds the file and reads it.
    EXPECT_EQ(host.log_texts(), (std::vector<std::string>{"公共配置配置文件已生成：" + host.research() + kFile}));
    EXPECT_EQ(g().buyPriceLevel, "卖二价");
    EXPECT_EQ(g().sellPriceLevel, "买二价");
    host.clear_log();
    read_public_param_file();
    EXPECT_EQ(host.log_texts(), (std::vector<std::string>{"公共参数，买入价格：卖二价，卖出价格：买二价"}));
  }
}

// A file counts as usable when both levels can be read as texts. Their content is not checked
// against a list of known levels, so even "" and "whatever" reach g() as they stand.
TEST(PublicParamFile, UsableFilesAreReadAndNeverRewritten) {
  struct Case {
    const char* what;
    std::string text;
    std::string buy, sell;
  } cases[] = {
      {"plain", "{\"buyPriceLevel\":\"卖一价\",\"sellPriceLevel\":\"买一价\"}", "卖一价", "买一价"},
      {"members in another order with extras and blanks",
       "{\n  \"x\": [1, 2],\n  \"sellPriceLevel\": \"买三价\",\n  \"buyPriceLevel\": \"卖五价\"\n}\n", "卖五价", "买三价"},
      {"full-width quotation marks, comma and colon", "{“buyPriceLevel”：“卖一价”，“sellPriceLevel”：“买一价”}",
       "卖一价", "买一价"},
      {"trailing comma, line feed and note", "{\"buyPriceLevel\":\"卖一价\",\"sellPriceLevel\":\"买一价\"},\nnote",
       "卖一价", "买一价"},
      {"levels that name nothing, or the other side, are kept",
       "{\"buyPriceLevel\":\"买一价\",\"sellPriceLevel\":\"whatever\"}", "买一价", "whatever"},
      {"empty texts", "{\"buyPriceLevel\":\"\",\"sellPriceLevel\":\"\"}", "", ""},
      {"a name given twice: the later counts",
       "{\"buyPriceLevel\":\"卖一价\",\"sellPriceLevel\":\"买一价\",\"sellPriceLevel\":\"买四价\"}", "卖一价", "买四价"},
      {"CRLF line ends", "{\r\n\"buyPriceLevel\":\"卖一价\",\r\n\"sellPriceLevel\":\"买一价\"\r\n}\r\n", "卖一价",
       "买一价"},
  };
  for (const auto& c : cases) {
    testing::ScriptedHost host(true);
    host.bind();
    initialize(host.context);
    host.clear_log();
    host.write_file(kFile, c.text);
    read_public_param_file();
    EXPECT_EQ(g().buyPriceLevel, c.buy) << c.what;
    EXPECT_EQ(g().sellPriceLevel, c.sell) << c.what;
    EXPECT_EQ(host.log_texts(), (std::vector<std::string>{"公共参数，买入价格：" + c.buy + "，卖出价格：" + c.sell}))
        << c.what;
    // Cleaning up full-width signs, CRLF line ends and trailing notes concerns the text in memory;
    // the file keeps the user's bytes.
    EXPECT_EQ(host.read_file(kFile), c.text) << c.what;
  }
}

// One bad member spoils the whole file. With only {"buyPriceLevel":"卖一价"} present, the buy level
// becomes 卖二价 like the default, and the good 卖一价 survives in the copy alone.
TEST(PublicParamFile, UnusableFilesAreReplacedAndBothLevelsTakeTheirDefaults) {
  struct Case {
    const char* what;
    std::string text;
  } cases[] = {
      {"empty file", ""},
      {"only the buy level", "{\"buyPriceLevel\":\"卖一价\"}"},
      {"only the sell level", "{\"sellPriceLevel\":\"买一价\"}"},
      {"a number", "{\"buyPriceLevel\":1,\"sellPriceLevel\":\"买一价\"}"},
      {"null", "{\"buyPriceLevel\":\"卖一价\",\"sellPriceLevel\":null}"},
      {"true", "{\"buyPriceLevel\":true,\"sellPriceLevel\":\"买一价\"}"},
      {"an array", "{\"buyPriceLevel\":[\"卖一价\"],\"sellPriceLevel\":\"买一价\"}"},
      {"an object", "{\"buyPriceLevel\":{},\"sellPriceLevel\":\"买一价\"}"},
      {"a note before the opening brace", "levels: {\"buyPriceLevel\":\"卖一价\",\"sellPriceLevel\":\"买一价\"}"},
      {"a closing brace in a note behind it", "{\"buyPriceLevel\":\"卖一价\",\"sellPriceLevel\":\"买一价\"} note }"},
      {"no closing brace", "{\"buyPriceLevel\":\"卖一价\",\"sellPriceLevel\":\"买一价\""},
      {"a byte-order mark", "\xEF\xBB\xBF{\"buyPriceLevel\":\"卖一价\",\"sellPriceLevel\":\"买一价\"}"},
      {"not UTF-8", "{\"buyPriceLevel\":\"\xff\",\"sellPriceLevel\":\"买一价\"}"},
      {"not an object", "[\"卖一价\", \"买一价\"]"},
      {"single quotes", "{'buyPriceLevel':'卖一价','sellPriceLevel':'买一价'}"},
      {"a comma after the last member", "{\"buyPriceLevel\":\"卖一价\",\"sellPriceLevel\":\"买一价\",}"},
  };
  // Each case starts with its own host and initialize, so the copy's name is free again and
  // carries no number.
  for (const auto& c : cases) {
    testing::ScriptedHost host(true);
    host.bind();
    initialize(host.context);
    host.clear_log();
    host.write_file(kFile, c.text);
    read_public_param_file();
    EXPECT_EQ(g().buyPriceLevel, "卖二价") << c.what;
    EXPECT_EQ(g().sellPriceLevel, "买二价") << c.what;
    EXPECT_EQ(host.read_file(kFile), kDefault) << c.what;
    // What the user had is kept beside the file, byte for byte.
    const std::string copy = kFile + ".bad-20240305-093102";
    EXPECT_EQ(host.read_file(copy), c.text) << c.what;
    // The order of the two lines matters: the copy is reported before the new file, since the
    // user's text must be kept before the defaults take its place.
    EXPECT_EQ(host.log_texts(), (std::vector<std::string>{"公共参数文件已备份到：" + host.research() + copy,
                                                          "公共配置配置文件已生成：" + host.research() + kFile}))
        << c.what;
  }
}

// A second replacement within one second keeps the first copy, and a file
// that is no regular file (a FIFO, a device) or is too large is a read
// failure at once: the FIFO or device cannot be copied, so the error passes
// to the caller before the file is touched.
TEST(PublicParamFile, CopiesNeverOverwriteEachOtherAndNothingWaitsOnAFile) {
  testing::ScriptedHost host(true);
  host.bind();
  initialize(host.context);
  const std::string copy = host.research() + kFile + ".bad-20240305-093102";
  host.write_file(kFile, "first");
  read_public_param_file();
  host.write_file(kFile, "second");
  host.clear_log();
  read_public_param_file();
  EXPECT_EQ(host.read_file(kFile + ".bad-20240305-093102"), "first");
  EXPECT_EQ(host.read_file(kFile + ".bad-20240305-093102-2"), "second");
  EXPECT_EQ(host.log_texts().front(), "公共参数文件已备份到：" + copy + "-2");

  const std::string path = host.research() + kFile;
  for (const char* what : {"fifo", "device"}) {
    const std::string kind = std::string(what) == "fifo" ? "a FIFO" : "a character device";
    std::filesystem::remove(path);
    if (std::string(what) == "fifo") {
      ASSERT_EQ(::mkfifo(path.c_str(), 0644), 0);
    } else {
      std::filesystem::create_symlink("/dev/zero", path);
    }
    host.clear_log();
    try {
      read_public_param_file();
      ADD_FAILURE() << what << ": no error";
    } catch (const IoError& e) {
      EXPECT_EQ(std::string(e.what()), "OSError: cannot keep a copy of " + path + ": it is " + kind + ", not a regular file") << what;
    }
    EXPECT_TRUE(host.log_texts().empty()) << what;
  }

  // Too large: read as a failure, copied, replaced.
  std::filesystem::remove(path);
  host.write_file(kFile, "x");
  std::filesystem::resize_file(path, (std::uintmax_t{64} << 20) + 1);
  host.clear_log();
  read_public_param_file();
  EXPECT_EQ(host.read_file(kFile), kDefault);
  EXPECT_EQ(std::filesystem::file_size(copy + "-3"), (std::uintmax_t{64} << 20) + 1);
}

// When the file cannot be read, the fallback is to write the defaults. These two blocks make the
// fallback fail as well, and the caller must then get the error instead of silently running on.
TEST(PublicParamFile, FailureOfTheFailurePathPassesToTheCaller) {
  {
    testing::ScriptedHost host(true);
    host.bind();
    initialize(host.context);
    host.write_file(kFile, kDefault);
    host.clear_log();
    // The reader's host call fails, and so does the default writer's.
    host.fail_operation = "get_research_path";
    // No call is let through first. The failure has to outlast one call, because the reader and
    // the default writer each ask for the path.
    host.fail_skip_calls = 0;
    EXPECT_THROW(read_public_param_file(), Error);
  }
  {
    testing::ScriptedHost host(true);
    host.bind();
    initialize(host.context);
    host.clear_log();
    // A directory of that name can be neither read as a file nor copied as one, so the attempt
    // ends with an error and without a log line.
    std::filesystem::create_directory(host.research() + kFile);
    EXPECT_THROW(read_public_param_file(), Error);
    EXPECT_TRUE(host.log_texts().empty());
  }
}

}  // namespace
}  // namespace velmora
