// The game's own words for what the toolkit reports: the toolkit says what happened, these say it
// to the player, in Russian like the rest of the game.
#pragma once

#include <string>
#include <vector>

#include "toolkit/browser/pane_words.h"
#include "toolkit/controls.h"

namespace timbok {

// The error shown when the pane cannot open `address`.
std::string refusal_words(const std::string& address, const toolkit::Refusal& why);

// The line on stderr when the X server goes away under the game.
inline constexpr const char* kDisplayLostWords = "связь с графическим сервером X потеряна, игра закрыта";

// The browser pane's words, indexed by their kind (toolkit/browser/pane_words.h).
const toolkit::browser::PaneWords& pane_words();

// What screen readers hear of the field while it shows no text.
inline constexpr const char* kFieldDescription = "картинка, которую рисует программа";

}  // namespace timbok
