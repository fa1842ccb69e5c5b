// The numbering of the pane's words, shared by the engine module, its host and the words' owner
// in app/; plain C, so the module's interface can carry them, with a table type for C++.
#pragma once

extern "C" {

// The words the pane shows, which the host gives (timbok_webview_set_words): the module reports
// what happened in them and knows no language of its own.
enum TimbokWebviewWord {
  // Why a page did not load, in the order of toolkit::browser::LoadFailure.
  TIMBOK_WORD_OFFLINE, TIMBOK_WORD_UNKNOWN_HOST, TIMBOK_WORD_REFUSED, TIMBOK_WORD_TIMED_OUT,
  TIMBOK_WORD_CERTIFICATE, TIMBOK_WORD_NOT_SECURE, TIMBOK_WORD_SECURE_CONNECTION, TIMBOK_WORD_NETWORK,
  // Why the engine shows nothing, in the order of toolkit::browser::EngineFailure.
  TIMBOK_WORD_NO_SANDBOX, TIMBOK_WORD_CRASHED, TIMBOK_WORD_OUT_OF_MEMORY, TIMBOK_WORD_STOPPED,
  TIMBOK_WORD_LANGUAGE,           // the failure page's lang attribute
  TIMBOK_WORD_PAGE_NOT_OPENED,    // the failure page's heading
  TIMBOK_WORD_ADDRESS,            // "Address" before the address
  TIMBOK_WORD_REASON,             // "Reason" before the reason
  TIMBOK_WORD_ENGINE_FAILURE,     // the heading of the message in place of the engine
  TIMBOK_WORD_OPEN_IN_BROWSER,    // its button
  TIMBOK_WORD_PAGE_SAYS,          // before a page's own dialog text
  TIMBOK_WORD_OK,
  TIMBOK_WORD_CANCEL,
  TIMBOK_WORD_FEW_FILES,          // too low an open-file limit: {allowed} and {needed} filled in
  TIMBOK_WORD_RUNTIME_FULL,       // no room in the runtime folder: {folder} filled in
  TIMBOK_WORD_COUNT
};

}  // extern "C"

#ifdef __cplusplus
#include <array>
#include <string>

namespace toolkit::browser {

// Every word of the pane, indexed by its kind.
using PaneWords = std::array<std::string, TIMBOK_WORD_COUNT>;

// The table of `word_of`, a function that switches over every kind without a default: the
// compiler then names any kind that has no words.
template <class WordOf>
PaneWords pane_words_from(WordOf word_of) {
  PaneWords words;
  for (int i = 0; i < TIMBOK_WORD_COUNT; ++i) words[static_cast<std::size_t>(i)] = word_of(static_cast<TimbokWebviewWord>(i));
  return words;
}

}  // namespace toolkit::browser
#endif
