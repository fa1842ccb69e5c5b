// The pane's texts: why a page or the engine failed, and the page shown instead, in the words
// the host gave.
#include "toolkit/browser/pane_texts.h"

#include <glib.h>


#include "toolkit/browser/pane_words.h"

namespace toolkit::browser {
namespace {

// Plain English until the host gives its words.
const char* english(TimbokWebviewWord word) {
  switch (word) {
    case TIMBOK_WORD_OFFLINE: return "no network";
    case TIMBOK_WORD_UNKNOWN_HOST: return "no such address on the network";
    case TIMBOK_WORD_REFUSED: return "the server refuses the connection";
    case TIMBOK_WORD_TIMED_OUT: return "the server takes too long to answer";
    case TIMBOK_WORD_CERTIFICATE: return "the site's certificate did not pass the check, the connection is not secure";
    case TIMBOK_WORD_NOT_SECURE: return "the server answered without encryption, there is no secure connection";
    case TIMBOK_WORD_SECURE_CONNECTION: return "no secure connection to the server could be made";
    case TIMBOK_WORD_NETWORK: return "network error";
    case TIMBOK_WORD_NO_SANDBOX: return "the web engine's sandbox cannot start on this computer";
    case TIMBOK_WORD_CRASHED: return "the web engine crashed";
    case TIMBOK_WORD_OUT_OF_MEMORY: return "the web engine ran out of memory";
    case TIMBOK_WORD_STOPPED: return "the web engine stopped";
    case TIMBOK_WORD_LANGUAGE: return "en";
    case TIMBOK_WORD_PAGE_NOT_OPENED: return "The page did not open";
    case TIMBOK_WORD_ADDRESS: return "Address";
    case TIMBOK_WORD_REASON: return "Reason";
    case TIMBOK_WORD_ENGINE_FAILURE: return "The site cannot open here";
    case TIMBOK_WORD_OPEN_IN_BROWSER: return "Open in the browser";
    case TIMBOK_WORD_PAGE_SAYS: return "The site says: ";
    case TIMBOK_WORD_OK: return "OK";
    case TIMBOK_WORD_CANCEL: return "Cancel";
    case TIMBOK_WORD_FEW_FILES: return "only {allowed} files may be open (ulimit -n), at least {needed} are needed";
    case TIMBOK_WORD_RUNTIME_FULL: return "the session's runtime folder {folder} is full: the web engine has no room to start";
    // Named only to keep the switch complete without a default; it ends at the empty string below.
    case TIMBOK_WORD_COUNT: break;
  }
  return "";
}

// The one table behind set_pane_words and pane_word, filled with the English words at the first
// call and handed out by reference so that the host's words replace them in place.
PaneWords& words() {
  static PaneWords w = pane_words_from(english);
  return w;
}

// Both kinds of quote are replaced too, so the result fits inside an attribute as well as between
// tags. Each character is looked at once: "<" becomes "&lt;" and the new "&" is not escaped again.
std::string escape(const std::string& s) {
  std::string out;
  for (char c : s) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      default: out += c;
    }
  }
  return out;
}

}  // namespace

// Reads one entry for each word, so `given` must be that long; a null entry keeps the word already
// there.
void set_pane_words(const char* const* given) {
  for (std::size_t i = 0; i < words().size(); ++i)
    if (given[i]) words()[i] = given[i];
}

// A number outside the table makes at() throw, a negative one too, as the cast turns it into a
// huge index.
const std::string& pane_word(int which) { return words().at(static_cast<std::size_t>(which)); }

// Works by position: timed_out is 3, and 3 past TIMBOK_WORD_OFFLINE is TIMBOK_WORD_TIMED_OUT;
// `other`, the eighth, lands on TIMBOK_WORD_NETWORK. A reason added to one enum needs its place in
// the other.
std::string reason_text(LoadFailure why) { return pane_word(TIMBOK_WORD_OFFLINE + static_cast<int>(why)); }

std::string reason_text(EngineFailure why) { return pane_word(TIMBOK_WORD_NO_SANDBOX + static_cast<int>(why)); }

std::string failure_page_html(const std::string& address, LoadFailure why) {
  // Escaped here once, as it goes into both the title and the h1.
  const std::string heading = escape(pane_word(TIMBOK_WORD_PAGE_NOT_OPENED));
  std::string html =
      R"(<!doctype html><html lang=")" + escape(pane_word(TIMBOK_WORD_LANGUAGE)) + R"("><head><meta charset="utf-8"><title>)" +
      heading + ": " + escape(reason_text(why)) + "</title>"
      "<style>body{margin:40px;font:16px sans-serif;color:#202020;background:#fff}"
      "h1{font-size:22px;color:#c00000}</style></head><body>"
      "<h1>" + heading + "</h1><p>" + escape(pane_word(TIMBOK_WORD_ADDRESS)) + ": <b>" +
      escape(address) + "</b></p><p>" + escape(pane_word(TIMBOK_WORD_REASON)) + ": " + escape(reason_text(why)) + ".</p>";
  return html + "</body></html>";
}

// Plain text, so nothing is escaped here, unlike in failure_page_html.
std::string engine_failure_text(const std::string& address, EngineFailure why, const std::string& detail) {
  std::string text = pane_word(TIMBOK_WORD_ADDRESS) + ": " + address + "\n" + pane_word(TIMBOK_WORD_REASON) + ": " + reason_text(why) + ".";
  if (!detail.empty()) text += "\n(" + detail + ")";
  return text;
}

std::string cut_text(const std::string& text, std::size_t limit) {
  const char* start = text.c_str();
  const char* end = start + text.size();
  const char* at = start;
  for (std::size_t n = 0; n < limit && at < end; ++n) {
    // Steps by whole characters, so the cut never splits a multi-byte one; the result is null when
    // `end` is reached, which the next line turns back into `end`.
    const char* next = g_utf8_find_next_char(at, end);
    at = next ? next : end;
  }
  // A text of exactly `limit` characters comes back whole: with a limit of 3, "abc" stays and
  // "abcd" becomes "abc…".
  if (at >= end) return text;
  return std::string(start, at) + "…";
}

}  // namespace toolkit::browser
