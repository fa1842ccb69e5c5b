// Keyboard focus in the game window: where start-up puts it, arrows, Tab, disabled and hidden
// controls, activation, Enter and Space on buttons.
#include <gtest/gtest.h>

#include "harness.h"

namespace timbok::testing {
namespace {

namespace keys = toolkit::keys;

// Each table row starts a fresh window, feeds its lines to Act one by one, and compares the name
// of whatever then holds the focus. No focused control reads as "form", meaning the window itself
// takes the keys. A separate test watches the hero's step as well, to show that the same arrow
// either moves the focus or steers, depending on who holds the focus.
std::string FocusName(const TForm1& w) { return w.form.focus() ? w.form.focus()->name() : "form"; }

struct FocusCase {
  const char* name;
  std::vector<std::string> actions;  // lines for Act: the driver's commands, "hide X", "disable X"
  const char* focus;
};

class FocusRules : public ::testing::TestWithParam<FocusCase> {};

TEST_P(FocusRules, MoveTheFocusAsTheWindowToolkitDoes) {
  TForm1 w(kHost);
  // The assertion stops at the first line that cannot be carried out, so a mistyped row fails here
  // instead of passing with the focus it started with.
  for (const std::string& a : GetParam().actions) ASSERT_TRUE(Act(w, a));
  EXPECT_EQ(FocusName(w), GetParam().focus);
}

// The rows describe one ring for the arrows: S1, S2, W, B, Bstop and round again. From W three
// downs give B, Bstop, S1; with S1 and S2 hidden and B disabled, a single up lands on Bstop.
INSTANTIATE_TEST_SUITE_P(
    Table, FocusRules,
    ::testing::Values(
        FocusCase{"StartUpRestsOnTheBrowserPane", {}, "W"},
        FocusCase{"RightGoesToTheStartButton", {Key(keys::right)}, "B"},
        FocusCase{"LeftReachesAMessageLineDespiteNoTabStop", {Key(keys::left)}, "S2"},
        FocusCase{"ArrowsWrapAround", {Key(keys::down), Key(keys::down), Key(keys::down)}, "S1"},
        FocusCase{"ArrowsSkipHiddenAndDisabled", {"hide S1", "hide S2", "disable B", Key(keys::up)}, "Bstop"},
        FocusCase{"TabSkipsMessageLines", {"tab", "tab", "tab"}, "W"},
        FocusCase{"BacktabWraps", {"backtab"}, "Bstop"},
        FocusCase{"StartPassesTheFocusToTheWindow", {"click B"}, "form"},
        FocusCase{"WindowTakesKeysAndTabTakesTheFirstTabStop", {"click B", Key(keys::left), "tab"}, "W"},
        FocusCase{"BacktabFromTheWindowTakesTheLast", {"click B", "backtab"}, "Bstop"},
        FocusCase{"ClickOnStopTakesTheFocus", {"click B", "click Bstop"}, "Bstop"},
        FocusCase{"DuringAnAttemptArrowsFromStopReachOnlyThePane", {"click B", "click Bstop", Key(keys::right)}, "W"},
        FocusCase{"ActivationWithTheWindowFocusedTakesTheFirstTabStop", {"click B", "activate"}, "W"},
        FocusCase{"ActivationKeepsAFocusedControl", {"click B", "click Bstop", "activate"}, "Bstop"},
        FocusCase{"HidingTheFocusedControlFocusesTheWindow", {Key(keys::left), "hide S2"}, "form"},
        FocusCase{"DisabledControlsCannotBeClicked", {"disable B", "click B"}, "W"},
        FocusCase{"EnterOnTheStartButtonClicksIt", {Key(keys::right), Key(keys::enter)}, "form"},
        FocusCase{"SpaceOnAMessageLineDoesNothing", {Key(keys::left), Key(keys::space)}, "S2"},
        FocusCase{"ClickOnThePaneTakesTheFocus", {"click B", "click W"}, "W"},
        FocusCase{"AloneTheFocusStays", {"hide S1", "hide S2", "disable B", "hide Bstop", Key(keys::right), Key(keys::left)}, "W"}),
    [](const auto& test) { return std::string(test.param.name); });

TEST(Focus, ArrowKeysReachTheGameOnlyWhileTheWindowHoldsTheFocus) {
  TForm1 w(kHost);
  w.form.key(keys::down);  // focus on the pane: moves the focus, the hero's step stays
  EXPECT_EQ(w.rules.state().hero.step, (TFigure::Step{0, 0}));
  w.form.click(w.B);
  w.form.key(keys::down);
  EXPECT_EQ(w.rules.state().hero.step, (TFigure::Step{0, -3}));
  w.form.click(w.Bstop);
  ASSERT_FALSE(w.T1.enabled());
  // Space on the focused stop button clicks it, as a mouse click does.
  w.form.key(keys::space);
  EXPECT_TRUE(w.T1.enabled());
  // The focus is on Bstop, so this up passes over B to W. Had it reached the game, dy would have
  // become 3.
  w.form.key(keys::up);
  EXPECT_EQ(w.rules.state().hero.step, (TFigure::Step{0, -3}));
  EXPECT_EQ(FocusName(w), "W");
}

}  // namespace
}  // namespace timbok::testing
