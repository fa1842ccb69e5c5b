// Who may write the desktop's selections from the pane: the player, never the page.
//
// The engine writes the CLIPBOARD when a page copies (a script may, in any handler of a click)
// and PRIMARY whenever the page's selection changes (a script may, without any gesture). Only
// what follows the player's own copy keys may reach the CLIPBOARD, and PRIMARY only what the
// player selects: a drag, a double or triple click, Shift with a key that moves the caret, or
// Ctrl+A.
#pragma once

#include <cstdint>

namespace toolkit::browser {

class SelectionRule {
public:
  enum class Board { clipboard, primary };

  // How long after the player's copy key the engine may write the CLIPBOARD, and after the end
  // of the player's selecting, PRIMARY: the web process answers a key within this time.
  static constexpr std::int64_t kCopyGraceMs = 1500;
  static constexpr std::int64_t kSelectGraceMs = 700;
  // A press followed by more than this much motion is a drag that selects.
  static constexpr double kDragDistance = 3;
  // Presses this soon after the last and this near it are counted as one double (or triple)
  // click, as GTK counts them.
  static constexpr std::int64_t kMultiClickMs = 400;
  static constexpr double kMultiClickDistance = 5;

  // Key names as GDK's key values, so the rule needs no GDK.
  void key_pressed(unsigned keyval, bool ctrl, bool shift, std::int64_t now_ms);
  void button_pressed(unsigned button, double x, double y, std::int64_t now_ms);
  void pointer_moved(double x, double y, bool button1_held, std::int64_t now_ms);
  void button_released(unsigned button, std::int64_t now_ms);

  bool may_write(Board board, std::int64_t now_ms) const;

private:
  std::int64_t m_copied_at = -1;     // the player's last copy key
  std::int64_t m_selected_at = -1;   // the player's last selecting, or its end
  bool m_held = false;               // button 1 down
  bool m_selecting = false;          // ...and selecting
  double m_press_x = 0, m_press_y = 0;
  std::int64_t m_last_press_at = -1;  // any button's, for counting clicks
  double m_last_press_x = 0, m_last_press_y = 0;
  int m_presses = 0;                  // of the click going on: 2 for a double click
};

}  // namespace toolkit::browser
