// Helpers shared by the tests: a game window with its state as JSON, script runs, and lines of
// the driver's script carried out one at a time.
#pragma once

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "app/form1.h"
#include "toolkit/keys.h"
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

// A key press as a line of the driver's script, named by its toolkit::keys constant.
inline std::string Key(int code) { return "key " + std::to_string(code); }

// Carries out one line on `w` as the driver does (run_line), or one of two settings that no
// input reaches: "hide X" and "disable X" for any control X of the window. Fails on a line that
// is neither, so a table with a typo cannot pass by doing nothing.
inline ::testing::AssertionResult Act(TForm1& w, std::string_view line) {
  for (const std::string_view verb : {"hide ", "disable "}) {
    if (!line.starts_with(verb)) continue;
    toolkit::Control* c = w.form.find(line.substr(verb.size()));
    if (!c) return ::testing::AssertionFailure() << "'" << line << "': no such control";
    if (verb == "hide ") c->set_visible(false);
    else c->set_enabled(false);
    return ::testing::AssertionSuccess();
  }
  std::ostringstream out;
  if (auto bad = run_line(w, line, out)) return ::testing::AssertionFailure() << "'" << line << "': " << *bad;
  return ::testing::AssertionSuccess();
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
