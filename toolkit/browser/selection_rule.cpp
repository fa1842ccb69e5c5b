/*
 * Judges from the times of the player's keys and presses whether the engine may write a selection
 * now. The key, press, motion and release handlers stamp the last copy key and the last selecting,
 * and may_write compares the stamps with the caller's time. Times must come from one clock that is
 * not negative, since -1 stands for not yet.
 */
#include "toolkit/browser/selection_rule.h"

#include <cmath>

namespace toolkit::browser {
namespace {

// GDK's key values (gdk/gdkkeysyms.h), for the keys that copy or select.
constexpr unsigned kKeyC = 0x063, kKeyUpperC = 0x043, kKeyX = 0x078, kKeyUpperX = 0x058, kKeyA = 0x061, kKeyUpperA = 0x041;
constexpr unsigned kKeyInsert = 0xff63, kKeyKpInsert = 0xff9e, kKeyDelete = 0xffff, kKeyKpDelete = 0xff9f;

// Home, the arrows, Page Up and Down, End; and the keypad's.
bool moves_caret(unsigned keyval) { return (keyval >= 0xff50 && keyval <= 0xff57) || (keyval >= 0xff95 && keyval <= 0xff9c); }

// A copy stamped 1000 with a grace of 1500 holds up to 2500 and fails at 2501; a stamp of -1 fails
// at once.
bool within(std::int64_t since, std::int64_t now, std::int64_t grace) { return since >= 0 && now >= since && now - since <= grace; }

}  // namespace

void SelectionRule::key_pressed(unsigned keyval, bool ctrl, bool shift, std::int64_t now_ms) {
  const bool copies = (ctrl && (keyval == kKeyC || keyval == kKeyUpperC || keyval == kKeyX || keyval == kKeyUpperX ||
                                keyval == kKeyInsert || keyval == kKeyKpInsert)) ||
                      (shift && !ctrl && (keyval == kKeyDelete || keyval == kKeyKpDelete));
  if (copies) m_copied_at = now_ms;
  const bool selects = (shift && moves_caret(keyval)) || (ctrl && (keyval == kKeyA || keyval == kKeyUpperA));
  if (selects) m_selected_at = now_ms;
}

void SelectionRule::button_pressed(unsigned button, double x, double y, std::int64_t now_ms) {
  const bool again = m_last_press_at >= 0 && now_ms - m_last_press_at <= kMultiClickMs &&
                     std::hypot(x - m_last_press_x, y - m_last_press_y) <= kMultiClickDistance;
  // Counted from the press before, not the first: presses at 0, 300 and 600 on one spot give 1, 2,
  // 3.
  m_presses = again ? m_presses + 1 : 1;
  m_last_press_at = now_ms, m_last_press_x = x, m_last_press_y = y;
  const int n_press = m_presses;
  if (button != 1) return;
  m_held = true;
  m_press_x = x;
  m_press_y = y;
  m_selecting = n_press >= 2;  // a word or a line
  if (m_selecting) m_selected_at = now_ms;
}

void SelectionRule::pointer_moved(double x, double y, bool button1_held, std::int64_t now_ms) {
  if (!m_held || !button1_held) return;
  // Measured from the press, so slow motion adds up; exactly 3 is still a click.
  if (!m_selecting && std::hypot(x - m_press_x, y - m_press_y) > kDragDistance) m_selecting = true;
  if (m_selecting) m_selected_at = now_ms;
}

void SelectionRule::button_released(unsigned button, std::int64_t now_ms) {
  if (button != 1 || !m_held) return;
  m_held = false;
  if (m_selecting) m_selected_at = now_ms;
  m_selecting = false;
}

bool SelectionRule::may_write(Board board, std::int64_t now_ms) const {
  if (board == Board::clipboard) return within(m_copied_at, now_ms, kCopyGraceMs);
  // A drag still held has no time limit; its release stamps the time anew, which starts the 700
  // ms.
  return (m_held && m_selecting) || within(m_selected_at, now_ms, kSelectGraceMs);
}

}  // namespace toolkit::browser
