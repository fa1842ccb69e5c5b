// Played scenarios: each file in scenarios/ is a replay script whose "#=" lines give keys that
// the dump just before them must hold.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "harness.h"

namespace timbok::testing {
namespace {

// Turns each replay script in the scenario directory into a test case of its own. The sorted file
// names become the parameters, and each test replays a whole script once, then walks the same text
// again to pair its expectations with the dumps that came back.
std::vector<std::string> ScenarioFiles() {
  std::vector<std::string> files;
  for (const auto& entry : std::filesystem::directory_iterator(TIMBOK_SCENARIO_DIR))
    if (entry.path().extension() == ".replay") files.push_back(entry.path().filename().string());
  // Directory iteration has no specified order; sorting keeps the test order stable.
  std::sort(files.begin(), files.end());
  return files;
}

class Scenario : public ::testing::TestWithParam<std::string> {};

TEST_P(Scenario, EveryDumpHoldsWhatTheScriptExpects) {
  std::ifstream file(std::string(TIMBOK_SCENARIO_DIR) + "/" + GetParam());
  ASSERT_TRUE(file) << GetParam();
  std::stringstream text;
  text << file.rdbuf();

  ReplayResult result = Replay(text.str());
  ASSERT_EQ(result.status, 0) << result.errors;

  std::istringstream lines(text.str());
  int dumps = 0, line_number = 0, checks = 0;
  for (std::string line; std::getline(lines, line);) {
    ++line_number;
    // Counts only lines that are exactly "dump", so after the second one an expectation is checked
    // against result.dumps[1].
    if (line == "dump") ++dumps;
    if (!line.starts_with("#= ")) continue;
    ASSERT_GT(dumps, 0) << "expectation before any dump at line " << line_number;
    // Keeps the index below in range if the replay returned fewer dumps than the script asked for.
    ASSERT_LE(dumps, static_cast<int>(result.dumps.size()));
    EXPECT_TRUE(Contains(result.dumps[static_cast<std::size_t>(dumps - 1)], nlohmann::json::parse(line.substr(3))))
        << GetParam() << ":" << line_number;
    ++checks;
  }
  EXPECT_GT(checks, 0) << "a scenario without expectations checks nothing";
}

INSTANTIATE_TEST_SUITE_P(Scenarios, Scenario, ::testing::ValuesIn(ScenarioFiles()),
                         [](const auto& test) {
                           // Test names may not hold dots or hyphens: "a-b.replay" becomes "a_b".
                           // Files that differ only after the first dot would clash.
                           std::string name = test.param.substr(0, test.param.find('.'));
                           std::replace(name.begin(), name.end(), '-', '_');
                           return name;
                         });

}  // namespace
}  // namespace timbok::testing
