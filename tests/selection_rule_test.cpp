// Which writes of the desktop's selections the pane lets through: only what the player asked for.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "toolkit/browser/selection_rule.h"

namespace toolkit::browser {
namespace {

using Board = SelectionRule::Board;

// GDK's key values used below.
constexpr unsigned kC = 0x063, kUpperC = 0x043, kX = 0x078, kV = 0x076, kA = 0x061, kInsert = 0xff63, kDelete = 0xffff,
                   kLeft = 0xff51, kEnd = 0xff57, kLetterQ = 0x071;

// One row of the table: events fed to a fresh rule, then one moment at which both boards are asked
// about. Rows are filled by position, so the two adjacent bools at the end are easy to swap
// without the compiler noticing.
struct Case {
  const char* name;
  std::function<void(SelectionRule&)> player;  // what the player did, up to time 1000 ms
  // On the same clock as the event times, not a delay after them: the last row's key comes at 1000
  // and its write at 999, so the write must be refused.
  std::int64_t write_at;                      // when the engine writes
  bool clipboard, primary;                    // what may be written then
};

// Rows work in near pairs, where one changed detail (a modifier, a button, a distance, one
// millisecond) flips the answer. No row expects both boards to be open at once, so each permission
// is also checked not to leak to the other board.
TEST(SelectionRule, OnlyThePlayersCopyAndSelectingMayWrite) {
  const Case cases[] = {
      {"nothing at all: a script's write", [](SelectionRule&) {}, 1000, false, false},
      {"a plain click: the page's handler copies", [](SelectionRule& r) {
         // Press and release at the same point with no motion between: a single click opens
         // neither board.
         r.button_pressed(1, 10, 10, 900);
         r.button_released(1, 950);
       }, 1000, false, false},
      {"Ctrl+C", [](SelectionRule& r) { r.key_pressed(kC, true, false, 1000); }, 1100, true, false},
      {"Ctrl+Shift+C as Shift gives it", [](SelectionRule& r) { r.key_pressed(kUpperC, true, true, 1000); }, 1100, true, false},
      {"Ctrl+X", [](SelectionRule& r) { r.key_pressed(kX, true, false, 1000); }, 1100, true, false},
      {"Ctrl+Insert", [](SelectionRule& r) { r.key_pressed(kInsert, true, false, 1000); }, 1100, true, false},
      {"Shift+Delete", [](SelectionRule& r) { r.key_pressed(kDelete, false, true, 1000); }, 1100, true, false},
      {"Ctrl+C long ago", [](SelectionRule& r) { r.key_pressed(kC, true, false, 1000); },
       1000 + SelectionRule::kCopyGraceMs + 1, false, false},
      {"Ctrl+V pastes, it does not copy", [](SelectionRule& r) { r.key_pressed(kV, true, false, 1000); }, 1100, false, false},
      {"C alone is typing", [](SelectionRule& r) { r.key_pressed(kC, false, false, 1000); }, 1100, false, false},
      {"a drag selects", [](SelectionRule& r) {
         r.button_pressed(1, 10, 10, 900);
         // 30 across and 2 down from the press, with the button still held when the write comes at
         // 1000.
         r.pointer_moved(40, 12, true, 950);
       }, 1000, false, true},
      {"a drag, released a moment ago", [](SelectionRule& r) {
         r.button_pressed(1, 10, 10, 900);
         r.pointer_moved(40, 12, true, 950);
         // The grace time counts from this release, and its last millisecond still allows the
         // write; the next row asks one millisecond later and is refused.
         r.button_released(1, 1000);
       }, 1000 + SelectionRule::kSelectGraceMs, false, true},
      {"a drag, released long ago", [](SelectionRule& r) {
         r.button_pressed(1, 10, 10, 900);
         r.pointer_moved(40, 12, true, 950);
         r.button_released(1, 1000);
       }, 1000 + SelectionRule::kSelectGraceMs + 1, false, false},
      {"a tremble is no drag", [](SelectionRule& r) {
         // Only 2 across and 1 down from the press, too little to count as a drag even with the
         // button held.
         r.button_pressed(1, 10, 10, 900);
         r.pointer_moved(12, 11, true, 950);
       }, 1000, false, false},
      {"motion with no button held", [](SelectionRule& r) { r.pointer_moved(400, 300, false, 950); }, 1000, false, false},
      {"the middle button's drag", [](SelectionRule& r) {
         // The same path and times as the accepted drag; only the button number differs.
         r.button_pressed(2, 10, 10, 900);
         r.pointer_moved(40, 12, true, 950);
       }, 1000, false, false},
      {"a double click selects a word", [](SelectionRule& r) {
         r.button_pressed(1, 10, 10, 800);
         r.button_released(1, 850);
         // 200 ms after the first press and 2 by 1 away from it; the second press is enough,
         // without its release.
         r.button_pressed(1, 12, 11, 1000);
       }, 1100, false, true},
      {"two clicks too far apart in time", [](SelectionRule& r) {
         // One millisecond more than the limit before the second press. The release at 700 follows
         // this press only while kMultiClickMs is at least 299.
         r.button_pressed(1, 10, 10, 1000 - SelectionRule::kMultiClickMs - 1);
         r.button_released(1, 700);
         r.button_pressed(1, 10, 10, 1000);
       }, 1100, false, false},
      {"two clicks too far apart on the page", [](SelectionRule& r) {
         r.button_pressed(1, 10, 10, 800);
         r.button_released(1, 850);
         // The time between presses is the 200 ms accepted above, so the distance, one past the
         // limit, alone decides.
         r.button_pressed(1, 10 + SelectionRule::kMultiClickDistance + 1, 10, 1000);
       }, 1100, false, false},
      {"Shift+Left", [](SelectionRule& r) { r.key_pressed(kLeft, false, true, 1000); }, 1100, false, true},
      {"Shift+End", [](SelectionRule& r) { r.key_pressed(kEnd, false, true, 1000); }, 1100, false, true},
      {"Shift with a letter is typing", [](SelectionRule& r) { r.key_pressed(kLetterQ, false, true, 1000); }, 1100, false, false},
      {"Ctrl+A", [](SelectionRule& r) { r.key_pressed(kA, true, false, 1000); }, 1100, false, true},
      {"a write from before the player's key", [](SelectionRule& r) { r.key_pressed(kC, true, false, 1000); }, 999, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // New for each row, so that no click, drag or key of an earlier row can count in this one.
    SelectionRule rule;
    c.player(rule);
    EXPECT_EQ(rule.may_write(Board::clipboard, c.write_at), c.clipboard);
    EXPECT_EQ(rule.may_write(Board::primary, c.write_at), c.primary);
  }
}

}  // namespace
}  // namespace toolkit::browser
