// Helpers shared by the tests: a game window with its state as JSON, and script runs.
#pragma once

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "app/form1.h"
#include "tools/replay/replay.h"

namespace timbok::testing {

inline constexpr const char* kHost = "timbok.example";

inline nlohmann::json Dump(const TForm1& w) { return nlohmann::json::parse(dump_state(w)); }

struct ReplayResult {
  int status = 0;
  std::vector<nlohmann::json> dumps;
  std::string errors;
};

inline ReplayResult Replay(const std::string& script) {
  std::istringstream in(script);
  std::ostringstream out, err;
  ReplayResult r;
  r.status = run_replay(in, out, err, kHost);
  std::istringstream lines(out.str());
  for (std::string line; std::getline(lines, line);) r.dumps.push_back(nlohmann::json::parse(line));
  r.errors = err.str();
  return r;
}

// Every key of `expected` has the same value in `actual`, recursively for objects.
inline ::testing::AssertionResult Contains(const nlohmann::json& actual, const nlohmann::json& expected,
                                           const std::string& path = "") {
  if (expected.is_object()) {
    if (!actual.is_object()) return ::testing::AssertionFailure() << path << " is not an object: " << actual.dump();
    for (auto& [key, value] : expected.items()) {
      if (!actual.contains(key)) return ::testing::AssertionFailure() << path << "/" << key << " is missing";
      auto r = Contains(actual[key], value, path + "/" + key);
      if (!r) return r;
    }
    return ::testing::AssertionSuccess();
  }
  if (actual != expected)
    return ::testing::AssertionFailure() << path << " is " << actual.dump() << ", expected " << expected.dump();
  return ::testing::AssertionSuccess();
}

}  // namespace timbok::testing
