// The browser pane's own texts, shown where the site cannot be, in the words the host gives
// (set_pane_words, in the order of TimbokWebviewWord); until it gives them, plain English.
#pragma once

#include <cstddef>
#include <string>

namespace toolkit::browser {

// Why a page did not load.
enum class LoadFailure { offline, unknown_host, refused, timed_out, certificate, not_secure, secure_connection, other };

// Why the web engine cannot show anything at all.
enum class EngineFailure { no_sandbox, crashed, out_of_memory, stopped };

std::string reason_text(LoadFailure why);
std::string reason_text(EngineFailure why);

// A short page in place of the engine's own error page, in the game's words alone: the address
// and the reason (the network library's own message, often English, is not shown). Escaped.
std::string failure_page_html(const std::string& address, LoadFailure why);

// The pane's words; `words` holds TIMBOK_WORD_COUNT strings.
void set_pane_words(const char* const* words);
// One of them (a TimbokWebviewWord).
const std::string& pane_word(int which);

// A page's own dialogs (alert, confirm, prompt) show under the page with the page's texts cut to
// kPageTextLimit characters: a page's text of megabytes would take the window seconds to lay out.
inline constexpr std::size_t kPageTextLimit = 300;
// A select list's options are cut shorter: one line each.
inline constexpr std::size_t kOptionTextLimit = 120;

// `text` (UTF-8) cut to at most `limit` characters, with "…" in place of what was cut. Reads no
// more of `text` than it keeps.
std::string cut_text(const std::string& text, std::size_t limit = kPageTextLimit);

// The message's text: the address, then the reason and any detail.
std::string engine_failure_text(const std::string& address, EngineFailure why, const std::string& detail);

}  // namespace toolkit::browser
