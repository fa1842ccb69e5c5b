// The pane's texts: why a page or the engine failed, and the page shown instead, in the words
// the host gave.
#include "toolkit/browser/pane_texts.h"

#include <glib.h>

#include <array>

#include "toolkit/browser/pane_words.h"

namespace toolkit::browser {
namespace {

// The single table behind the pane's texts, indexed by TimbokWebviewWord. It is built on the first
// call, and set_pane_words writes through the returned reference, without a lock.
std::array<std::string, TIMBOK_WORD_COUNT>& words() {
  // The position is the index, so these must stay in the enum's order. A missing last entry would
  // compile and give an empty string.
  static std::array<std::string, TIMBOK_WORD_COUNT> w = {
      "no network",
      "no such address on the network",
      "the server refuses the connection",
      "the server takes too long to answer",
      "the site's certificate did not pass the check, the connection is not secure",
      "the server answered without encryption, there is no secure connection",
      "no secure connection to the server could be made",
      "network error",
      "the web engine's sandbox cannot start on this computer",
      "the web engine crashed",
      "the web engine ran out of memory",
      "the web engine stopped",
      "en",
      "The page did not open",
      "Address",
      "Reason",
      "The site cannot open here",
      "Open in the browser",
      "The site says: ",
      "OK",
      "Cancel",
      "only {allowed} files may be open (ulimit -n), at least {needed} are needed",
  };
  return w;
}

// One pass over the bytes, so an ampersand it adds is not escaped again. Bytes of multi-byte UTF-8
// characters match no case and pass through unchanged.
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

void set_pane_words(const char* const* given) {
  // Reads one pointer per word, so a shorter array would be read past its end. A null entry keeps
  // the text already there.
  for (std::size_t i = 0; i < words().size(); ++i)
    if (given[i]) words()[i] = given[i];
}

// An index outside the table throws std::out_of_range; a negative one becomes a huge size_t and
// throws too.
const std::string& pane_word(int which) { return words().at(static_cast<std::size_t>(which)); }

// Relies on both enums having the same order: refused is 2, and TIMBOK_WORD_OFFLINE + 2 is
// TIMBOK_WORD_REFUSED.
std::string reason_text(LoadFailure why) { return pane_word(TIMBOK_WORD_OFFLINE + static_cast<int>(why)); }

std::string reason_text(EngineFailure why) { return pane_word(TIMBOK_WORD_NO_SANDBOX + static_cast<int>(why)); }

std::string failure_page_html(const std::string& address, LoadFailure why) {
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

std::string engine_failure_text(const std::string& address, EngineFailure why, const std::string& detail) {
  // Plain text, unlike the failure page: nothing is escaped here.
  std::string text = pane_word(TIMBOK_WORD_ADDRESS) + ": " + address + "\n" + pane_word(TIMBOK_WORD_REASON) + ": " + reason_text(why) + ".";
  if (!detail.empty()) text += "\n(" + detail + ")";
  return text;
}

std::string cut_text(const std::string& text, std::size_t limit) {
  const char* start = text.c_str();
  const char* end = start + text.size();
  const char* at = start;
  // Steps by whole characters, so none is split: "añb" with limit 2 stops after three bytes and
  // gives "añ…". With limit 3 the last step returns null, `at` becomes the end and the text comes
  // back whole.
  for (std::size_t n = 0; n < limit && at < end; ++n) {
    const char* next = g_utf8_find_next_char(at, end);
    at = next ? next : end;
  }
  if (at >= end) return text;
  return std::string(start, at) + "…";
}

}  // namespace toolkit::browser
