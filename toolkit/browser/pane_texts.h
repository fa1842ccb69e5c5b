// The browser pane's own words, shown where the site cannot be: Russian, like the rest of the game.
#pragma once

#include <string>

namespace toolkit::browser {

// Why a page did not load.
enum class LoadFailure { offline, unknown_host, refused, timed_out, certificate, other };

// Why the web engine cannot show anything at all.
enum class EngineFailure { no_sandbox, crashed, out_of_memory, stopped };

std::string reason_text(LoadFailure why);
std::string reason_text(EngineFailure why);

// A short page in place of the engine's own error page, in the game's words alone: the address
// and the reason (the network library's own message, often English, is not shown). Escaped.
std::string failure_page_html(const std::string& address, LoadFailure why);

// The heading and the button of the message that replaces the pane when the engine is gone.
inline constexpr const char* kEngineFailureTitle = "Сайт не может открыться здесь";
inline constexpr const char* kOpenInBrowser = "Открыть в браузере";

// The message's text: the address, then the reason and any detail.
std::string engine_failure_text(const std::string& address, EngineFailure why, const std::string& detail);

}  // namespace toolkit::browser
