// The numbering of the pane's words, shared by the engine module, its host and the words' owner
// in app/; plain C, so the module's interface can carry them.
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
  TIMBOK_WORD_COUNT
};

}  // extern "C"
