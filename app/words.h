// The game's own words for what the toolkit reports: the toolkit says what happened, these say it
// to the player, in Russian like the rest of the game.
#pragma once

#include <string>
#include <vector>

#include "toolkit/browser/pane_words.h"
#include "toolkit/refusal.h"

namespace timbok {

// The error shown when the pane cannot open `address`.
std::string refusal_words(const std::string& address, const toolkit::Refusal& why);

// The line on stderr when the X server goes away under the game.
inline constexpr const char* kDisplayLostWords = "связь с графическим сервером X потеряна, игра закрыта";

// The browser pane's words, indexed by their kind (toolkit/browser/pane_words.h).
const toolkit::browser::PaneWords& pane_words();

// Why a file could not be written, for an errno value: the common ones in the game's words, the
// system's own text for the rest.
std::string errno_words(int error);
inline constexpr const char* kNotARegularFileWords = "это не обычный файл";

// The lines on stderr about the player's recording.
std::string record_open_words(const std::string& path, const std::string& why);
std::string record_write_words(const std::string& path, const std::string& why);

// The line on stderr where the game cannot reach any display server.
inline constexpr const char* kNoDisplayWords = "нет связи с графическим сервером, окну игры негде открыться";

// The line on stderr where the system has no font.
inline constexpr const char* kNoFontWords =
    "в системе не найдено ни одного шрифта, игре нечем писать (проверьте настройку fontconfig)";

// What screen readers hear of the field while it shows no text.
inline constexpr const char* kFieldDescription = "картинка, которую рисует программа";

}  // namespace timbok
