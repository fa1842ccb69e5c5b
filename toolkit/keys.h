// Virtual-key codes, the desktop platform's numbering: what Form::key and the game's key handler
// take, and what the GTK binding turns keys into. Letters and digits are their capitals' codes.
#pragma once

namespace toolkit::keys {

inline constexpr int backspace = 8;
inline constexpr int tab = 9;
inline constexpr int enter = 13;
inline constexpr int escape = 27;
inline constexpr int space = 32;
inline constexpr int left = 37;
inline constexpr int up = 38;
inline constexpr int right = 39;
inline constexpr int down = 40;
inline constexpr int q = 'Q';
inline constexpr int w = 'W';

}  // namespace toolkit::keys
