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

// A short page in place of the engine's own error page. `detail` (the network library's words,
// often English) is shown small under the reason; everything is escaped.
std::string failure_page_html(const std::string& address, LoadFailure why, const std::string& detail);

// The heading and the button of the message that replaces the pane when the engine is gone.
inline constexpr const char* kEngineFailureTitle = "Сайт не может открыться здесь";
inline constexpr const char* kOpenInBrowser = "Открыть в браузере";

// The message's text: the address, then the reason and any detail.
std::string engine_failure_text(const std::string& address, EngineFailure why, const std::string& detail);

}  // namespace toolkit::browser
