// Keyboard focus in the game window: where start-up puts it, arrows, Tab, disabled and hidden
// controls, activation, Enter and Space on buttons.
#include <gtest/gtest.h>

#include "harness.h"

namespace timbok::testing {
namespace {

std::string FocusName(const TForm1& w) { return w.form.focus() ? w.form.focus()->name() : "form"; }

struct FocusCase {
  const char* name;
  std::vector<std::string> actions;  // "key N", "tab", "backtab", "activate", "click X", "hide X", "disable X"
  const char* focus;
};

class FocusRules : public ::testing::TestWithParam<FocusCase> {};

TEST_P(FocusRules, MoveTheFocusAsTheWindowToolkitDoes) {
  TForm1 w(kHost);
  for (const std::string& a : GetParam().actions) {
    auto arg = a.substr(a.find(' ') + 1);
    if (a.starts_with("key ")) w.form.key(std::stoi(arg));
    else if (a == "tab") w.form.tab(false);
    else if (a == "backtab") w.form.tab(true);
    else if (a == "activate") w.form.activate();
    else if (a.starts_with("click ")) w.form.click(*w.form.find(arg));
    else if (a.starts_with("hide ")) w.form.find(arg)->set_visible(false);
    else if (a.starts_with("disable ")) w.form.find(arg)->set_enabled(false);
    else FAIL() << a;
  }
  EXPECT_EQ(FocusName(w), GetParam().focus);
}

INSTANTIATE_TEST_SUITE_P(
    Table, FocusRules,
    ::testing::Values(
        FocusCase{"StartUpRestsOnTheBrowserPane", {}, "W"},
        FocusCase{"RightGoesToTheStartButton", {"key 39"}, "B"},
        FocusCase{"LeftReachesAMessageLineDespiteNoTabStop", {"key 37"}, "S2"},
        FocusCase{"ArrowsWrapAround", {"key 40", "key 40", "key 40"}, "S1"},
        FocusCase{"ArrowsSkipHiddenAndDisabled", {"hide S1", "hide S2", "disable B", "key 38"}, "Bstop"},
        FocusCase{"TabSkipsMessageLines", {"tab", "tab", "tab"}, "W"},
        FocusCase{"BacktabWraps", {"backtab"}, "Bstop"},
        FocusCase{"StartPassesTheFocusToTheWindow", {"click B"}, "form"},
        FocusCase{"WindowTakesKeysAndTabTakesTheFirstTabStop", {"click B", "key 37", "tab"}, "W"},
        FocusCase{"BacktabFromTheWindowTakesTheLast", {"click B", "backtab"}, "Bstop"},
        FocusCase{"ClickOnStopTakesTheFocus", {"click B", "click Bstop"}, "Bstop"},
        FocusCase{"DuringAnAttemptArrowsFromStopReachOnlyThePane", {"click B", "click Bstop", "key 39"}, "W"},
        FocusCase{"ActivationWithTheWindowFocusedTakesTheFirstTabStop", {"click B", "activate"}, "W"},
        FocusCase{"ActivationKeepsAFocusedControl", {"click B", "click Bstop", "activate"}, "Bstop"},
        FocusCase{"HidingTheFocusedControlFocusesTheWindow", {"key 37", "hide S2"}, "form"},
        FocusCase{"DisabledControlsCannotBeClicked", {"disable B", "click B"}, "W"},
        FocusCase{"EnterOnTheStartButtonClicksIt", {"key 39", "key 13"}, "form"},
        FocusCase{"SpaceOnAMessageLineDoesNothing", {"key 37", "key 32"}, "S2"},
        FocusCase{"ClickOnThePaneTakesTheFocus", {"click B", "click W"}, "W"},
        FocusCase{"AloneTheFocusStays", {"hide S1", "hide S2", "disable B", "hide Bstop", "key 39", "key 37"}, "W"}),
    [](const auto& test) { return std::string(test.param.name); });

TEST(Focus, ArrowKeysReachTheGameOnlyWhileTheWindowHoldsTheFocus) {
  TForm1 w(kHost);
  w.form.key(40);  // focus on the pane: moves the focus, the hero's step stays
  EXPECT_EQ(w.rules.state().hero.step, (TFigure::Step{0, 0}));
  w.form.click(w.B);
  w.form.key(40);
  EXPECT_EQ(w.rules.state().hero.step, (TFigure::Step{0, -3}));
  w.form.click(w.Bstop);
  ASSERT_FALSE(w.T1.enabled());
  // Space on the focused stop button clicks it, as a mouse click does.
  w.form.key(32);
  EXPECT_TRUE(w.T1.enabled());
  w.form.key(38);
  EXPECT_EQ(w.rules.state().hero.step, (TFigure::Step{0, -3}));
  EXPECT_EQ(FocusName(w), "W");
}

}  // namespace
}  // namespace timbok::testing
