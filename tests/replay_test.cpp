// The replay driver: its commands, the shape of the dump, the field picture and its errors.
#include <gtest/gtest.h>

#include <cairo.h>

#include <filesystem>

#include "harness.h"

namespace timbok::testing {
namespace {

struct BadScript {
  const char* name;
  const char* script;
  int line;
  const char* says;
};

class DriverErrors : public ::testing::TestWithParam<BadScript> {};

TEST_P(DriverErrors, NameTheLineAndStopWithStatusTwo) {
  const BadScript& c = GetParam();
  ReplayResult r = Replay(c.script);
  EXPECT_EQ(r.status, 2);
  EXPECT_TRUE(r.errors.starts_with("line " + std::to_string(c.line) + ": ")) << r.errors;
  EXPECT_NE(r.errors.find(c.says), std::string::npos) << r.errors;
  EXPECT_EQ(std::count(r.errors.begin(), r.errors.end(), '\n'), 1) << "one line: " << r.errors;
  // Everything before the bad line was carried out: each script dumps once before it.
  ASSERT_EQ(r.dumps.size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(
    Table, DriverErrors,
    ::testing::Values(BadScript{"UnknownCommand", "dump\njump\n", 2, "unknown command"},
                      BadScript{"UnknownControl", "dump\nclick S1\n", 2, "no such control"},
                      BadScript{"MissingArgument", "dump\nwait\n", 2, "takes 1 argument"},
                      BadScript{"ExtraArgument", "dump\ndump now\n", 2, "takes 0 arguments"},
                      BadScript{"DoubleSpace", "dump\nkey  39\n", 2, "single spaces"},
                      BadScript{"TrailingSpace", "dump\ntab \n", 2, "single spaces"},
                      BadScript{"SignedNumber", "dump\nwait -5\n", 2, "plain decimal digits"},
                      BadScript{"KeyOutOfRange", "dump\nkey 256\n", 2, "out of range"},
                      BadScript{"WaitOutOfRange", "dump\nwait 1000000001\n", 2, "out of range"},
                      BadScript{"HugeNumber", "dump\nwait 99999999999999999999999\n", 2, "out of range"},
                      BadScript{"LeadingSpace", "dump\n wait 5\n", 2, "single spaces"},
                      BadScript{"CaseMatters", "dump\nDUMP\n", 2, "unknown command"},
                      BadScript{"NextOnADisabledTimer", "# nothing runs yet\n\ndump\nnext T1\n", 4, "disabled"},
                      BadScript{"NextOnAStoppedHero", "click B\ndump\nwait 7000\nnext T1\n", 4, "disabled"},
                      BadScript{"NextOnUnknownTimer", "dump\nnext T4\n", 2, "no such timer"},
                      BadScript{"PngWithoutPath", "dump\npng \n", 2, "needs a path"},
                      BadScript{"PngUnwritable", "dump\npng /nonexistent-dir/x.png\n", 2, "cannot write"}),
    [](const auto& test) { return std::string(test.param.name); });

TEST(Driver, NextFailsWhenTheTimerStopsBeforeItFires) {
  // The hero runs off to the right; the referee stops T1 on its fifth tick, before T1's own.
  ReplayResult r = Replay("click B\nkey 39\nwait 4999\ndump\nnext T1\nnext T1\n");
  EXPECT_EQ(r.status, 2);
  EXPECT_TRUE(r.errors.starts_with("line 6: ")) << r.errors;
  EXPECT_NE(r.errors.find("stopped before it fired"), std::string::npos) << r.errors;
}

TEST(Driver, DumpHasEveryKeyOfTheProtocol) {
  ReplayResult r = Replay("dump\n");
  ASSERT_EQ(r.status, 0);
  ASSERT_EQ(r.dumps.size(), 1u);
  const auto& d = r.dumps[0];
  for (const char* key : {"t", "hero", "foe1", "foe2", "crystal", "crystals", "level", "gold", "goal", "secs", "mins",
                          "secsPad", "minsPad", "strays", "randSeed", "T1", "T2", "T3", "captions", "visible",
                          "enabled", "W", "focus", "pen", "brush"})
    EXPECT_TRUE(d.contains(key)) << key;
  for (const char* f : {"hero", "foe1", "foe2"}) {
    EXPECT_EQ(d[f]["body"].size(), 6u);
    EXPECT_EQ(d[f]["eyes"].size(), 8u);
    EXPECT_EQ(d[f]["mouth"].size(), 8u);
    EXPECT_EQ(d[f]["step"].size(), 2u);
  }
  EXPECT_EQ(d["captions"].size(), 7u);
  EXPECT_EQ(d["visible"].size(), 4u);
  EXPECT_EQ(d["enabled"].size(), 2u);
}

TEST(Driver, SkipsBlankAndCommentLinesAndEndsWithStatusZero) {
  ReplayResult r = Replay("\n# a comment\n   \ndump\r\nwait 10\ndump");
  EXPECT_EQ(r.status, 0) << r.errors;
  ASSERT_EQ(r.dumps.size(), 2u);
  EXPECT_EQ(r.dumps[1]["t"], 10);
}

TEST(Driver, IntervalsAndSeedAreUnsigned) {
  ReplayResult r = Replay("click B\nwait 100000\ndump\n");
  ASSERT_EQ(r.status, 0);
  EXPECT_TRUE(r.dumps[0]["randSeed"].is_number_unsigned());
  EXPECT_TRUE(r.dumps[0]["T1"]["interval"].is_number_unsigned());
}

TEST(Driver, PngShowsTheFieldWithTheMessageLinesOverIt) {
  const auto dir = std::filesystem::temp_directory_path() / ("timbok-png-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const std::string before = (dir / "before.png").string(), after = (dir / "after.png").string();
  ReplayResult r = Replay("png " + before + "\nclick B\nwait 50\npng " + after + "\n");
  ASSERT_EQ(r.status, 0) << r.errors;

  auto pixel = [](const std::string& path, int x, int y) {
    cairo_surface_t* s = cairo_image_surface_create_from_png(path.c_str());
    EXPECT_EQ(cairo_surface_status(s), CAIRO_STATUS_SUCCESS);
    EXPECT_EQ(cairo_image_surface_get_width(s), 320);
    EXPECT_EQ(cairo_image_surface_get_height(s), 320);
    auto* row = reinterpret_cast<std::uint32_t*>(cairo_image_surface_get_data(s) + y * cairo_image_surface_get_stride(s));
    auto c = toolkit::Colour::from_pixel(row[x]);
    cairo_surface_destroy(s);
    return c;
  };
  // Before the start: the red instructions over a white field, the door at the right edge.
  int red = 0;
  for (int x = 34; x < 250; ++x)
    for (int y = 34; y < 47; ++y) red += pixel(before, x, y).r > 200 && pixel(before, x, y).g < 100;
  EXPECT_GT(red, 100);
  EXPECT_NE(pixel(before, 316, 225), toolkit::colours::white);
  // After the start and the first hero tick: the silver frame, the crystal at (60, 9), the hero.
  EXPECT_EQ(pixel(after, 1, 100), toolkit::colours::silver);
  EXPECT_EQ(pixel(after, 60, 9), toolkit::colours::green);
  EXPECT_EQ(pixel(after, 60, 13), toolkit::colours::black);
  EXPECT_EQ(pixel(after, 307, 210), toolkit::colours::black);  // the hero's left edge
  EXPECT_EQ(pixel(after, 100, 40), toolkit::colours::white);    // the instructions are gone
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace timbok::testing
