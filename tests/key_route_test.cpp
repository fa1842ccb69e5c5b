// Where a key press goes, decided in one place for the window and the driver: closing chords,
// Tab with and without Shift, the page's keys while the pane shows one, and the focus rules.
#include <gtest/gtest.h>

#include "app/form1.h"
#include "toolkit/keys.h"

namespace timbok {
namespace {

using toolkit::Form;
using toolkit::Input;
namespace keys = toolkit::keys;
using Kind = Form::KeyRoute::Kind;

struct RouteCase {
  const char* name;
  Form::KeyStroke press;
  bool focus_on_pane;  // else the window itself holds the focus
  bool page_shown;
  Kind kind;
  Input::Kind input = Input::Kind::activate;  // for Kind::input
  int code = 0;
};

void PrintTo(const RouteCase& c, std::ostream* os) { *os << c.name; }

class KeyRouting : public ::testing::TestWithParam<RouteCase> {};

TEST_P(KeyRouting, SendsEachStrokeWhereItBelongs) {
  const RouteCase& c = GetParam();
  TForm1 w("timbok.example");
  if (c.focus_on_pane)
    w.form.click(w.W);
  else
    w.B.set_enabled(false), w.W.set_visible(false), w.Bstop.set_visible(false);  // nothing else can hold it
  ASSERT_EQ(w.form.focus() == &w.W, c.focus_on_pane);
  const Form::KeyRoute r = w.form.route_key(c.press, c.page_shown);
  EXPECT_EQ(r.kind, c.kind);
  if (c.kind == Kind::input) {
    EXPECT_EQ(r.input.kind, c.input);
    EXPECT_EQ(r.input.code, c.code);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, KeyRouting,
    ::testing::Values(
        RouteCase{"CtrlQCloses", {keys::q, false, true}, false, false, Kind::close},
        RouteCase{"CtrlShiftWClosesOverAPage", {keys::w, true, true}, true, true, Kind::close},
        RouteCase{"QAloneIsAKey", {keys::q, false, false}, false, false, Kind::input, Input::Kind::key, keys::q},
        RouteCase{"CtrlLeftIsTheArrow", {keys::left, false, true}, false, false, Kind::input, Input::Kind::key, keys::left},
        RouteCase{"TabMovesOn", {keys::tab, false, false}, true, true, Kind::input, Input::Kind::tab},
        RouteCase{"ShiftTabMovesBack", {keys::tab, true, false}, false, false, Kind::input, Input::Kind::backtab},
        RouteCase{"ThePageGetsLetters", {'A', false, false}, true, true, Kind::to_page},
        RouteCase{"ThePageGetsEnter", {keys::enter, false, false}, true, true, Kind::to_page},
        RouteCase{"ThePageGetsKeysWithoutACode", {0, false, false}, true, true, Kind::to_page},
        RouteCase{"ArrowsStayWithTheFormOverAPage", {keys::down, false, false}, true, true, Kind::input, Input::Kind::key, keys::down},
        RouteCase{"NoPageNoPageKeys", {keys::enter, false, false}, true, false, Kind::input, Input::Kind::key, keys::enter},
        RouteCase{"AKeyWithoutACodeIsNothing", {0, false, false}, false, false, Kind::nothing},
        RouteCase{"ThePageOnlyWithTheFocus", {'A', false, false}, false, true, Kind::input, Input::Kind::key, 'A'}),
    [](const auto& test) { return std::string(test.param.name); });

// The route carried out: an arrow with the window's focus steers the hero, a Tab moves the focus.
TEST(KeyRouting, WhatTheRouteSaysIsWhatTheFormDoes) {
  TForm1 w("timbok.example");
  w.form.click(w.B);  // the start: the focus passes to the window
  ASSERT_EQ(w.form.focus(), nullptr);
  w.form.input(w.form.route_key({keys::up}, false).input);
  EXPECT_EQ(w.rules.state().hero.step.dy, 3);
  w.form.input(w.form.route_key({keys::tab, true}, false).input);
  EXPECT_NE(w.form.focus(), nullptr);
}

}  // namespace
}  // namespace timbok
