// The browser pane's rules and words, without a web engine.
#include <gtest/gtest.h>

#include <algorithm>

#include <set>
#include <vector>

#include "app/words.h"
#include <gio/gio.h>

#include "toolkit/browser/load_failure.h"
#include "toolkit/browser/pane_texts.h"
#include "toolkit/browser/pane_words.h"
#include "toolkit/browser/site_policy.h"

namespace toolkit::browser {
namespace {

// The expected host is lower case although the address has a capital T, so later host comparisons
// can ignore case. A missing port comes back as 443, the https default, and an explicit 8443 is
// kept.
TEST(SitePolicy, TheSiteIsAnHttpsAddressWithAHost) {
  EXPECT_EQ(site_of("https://Timbok.Example/")->host, "timbok.example");
  EXPECT_EQ(site_of("https://timbok.example/")->port, 443);
  EXPECT_EQ(site_of("https://127.0.0.1:8443/")->port, 8443);
  // Each entry lacks something different: https as the scheme, any scheme at all, a host between
  // the slashes, or the whole text. The result must then test false, so callers have to check it
  // before reading host or port.
  for (const char* bad : {"http://timbok.example/", "timbok.example", "file:///etc/passwd", "https:///x", "", "https://"})
    EXPECT_FALSE(site_of(bad)) << bad;
}

// One address can get two verdicts, because a clicked link may go to the external browser while a
// scripted navigation may not. The table holds both expectations side by side.
TEST(SitePolicy, OnlyPagesOfTheSiteShowAndOnlyClickedWebLinksLeaveForTheBrowser) {
  const Site site = *site_of("https://timbok.example/");
  struct Case {
    const char* address;
    Verdict scripted, clicked;
  };
  // The rows pin a match on scheme, whole host and port together. Port 443 written out equals the
  // default and shows, while 8443 is another place. A prefix test would wrongly accept
  // timbok.example.evil.example, a substring test would accept the site's address inside a query,
  // and in the "@" row the host is what follows the sign. Clicking opens only http and https
  // addresses outside; file, data, javascript and ssh are dropped either way.
  const Case cases[] = {
      {"https://timbok.example/", Verdict::show, Verdict::show},
      {"https://TIMBOK.example/news?id=3#top", Verdict::show, Verdict::show},
      {"https://timbok.example:443/a", Verdict::show, Verdict::show},
      {"https://timbok.example:8443/a", Verdict::drop, Verdict::open_externally},
      {"http://timbok.example/", Verdict::drop, Verdict::open_externally},
      {"https://other.example/", Verdict::drop, Verdict::open_externally},
      {"https://timbok.example.evil.example/", Verdict::drop, Verdict::open_externally},
      {"https://evil.example/?https://timbok.example/", Verdict::drop, Verdict::open_externally},
      {"https://timbok.example@evil.example/", Verdict::drop, Verdict::open_externally},
      {"file:///home/player/notes.txt", Verdict::drop, Verdict::drop},
      {"data:text/html,<b>x</b>", Verdict::drop, Verdict::drop},
      {"javascript:alert(1)", Verdict::drop, Verdict::drop},
      {"ssh://timbok.example/", Verdict::drop, Verdict::drop},
      {"about:blank", Verdict::show, Verdict::show},
      {"about:srcdoc", Verdict::show, Verdict::show},
      {"about:config", Verdict::drop, Verdict::drop},
      {"not an address", Verdict::drop, Verdict::drop},
  };
  for (const Case& c : cases) {
    // The last argument says whether the player clicked: false must give the scripted verdict,
    // true the clicked one.
    EXPECT_EQ(judge_navigation(site, c.address, false), c.scripted) << c.address;
    EXPECT_EQ(judge_navigation(site, c.address, true), c.clicked) << c.address;
  }
}

// The game's own words, as the window hands them to the pane's module.
void UseTheGamesWords() {
  // Only a bare pointer to the first element is handed over, with no length, so the number of
  // words must match TIMBOK_WORD_COUNT; a test below checks that.
  std::vector<const char*> words;
  for (const std::string& w : timbok::pane_words()) words.push_back(w.c_str());
  toolkit::browser::set_pane_words(words.data());
}

TEST(LoadFailure, EachNetworkErrorHasItsReason) {
  // GLib numbers its error domains at run time, so the table is const and not constexpr. Codes are
  // unique only within a domain, which is why each row needs both values.
  const struct {
    GQuark domain;
    int code;
    LoadFailure why;
  } cases[] = {
      {G_RESOLVER_ERROR, G_RESOLVER_ERROR_NOT_FOUND, LoadFailure::unknown_host},
      {G_RESOLVER_ERROR, G_RESOLVER_ERROR_TEMPORARY_FAILURE, LoadFailure::unknown_host},
      {G_TLS_ERROR, G_TLS_ERROR_BAD_CERTIFICATE, LoadFailure::certificate},
      {G_TLS_ERROR, G_TLS_ERROR_CERTIFICATE_REQUIRED, LoadFailure::certificate},
      {G_TLS_ERROR, G_TLS_ERROR_NOT_TLS, LoadFailure::not_secure},
      // A handshake that fails is no certificate's fault.
      {G_TLS_ERROR, G_TLS_ERROR_MISC, LoadFailure::secure_connection},
      {G_TLS_ERROR, G_TLS_ERROR_HANDSHAKE, LoadFailure::secure_connection},
      {G_TLS_ERROR, G_TLS_ERROR_EOF, LoadFailure::secure_connection},
      {G_IO_ERROR, G_IO_ERROR_CONNECTION_REFUSED, LoadFailure::refused},
      {G_IO_ERROR, G_IO_ERROR_TIMED_OUT, LoadFailure::timed_out},
      {G_IO_ERROR, G_IO_ERROR_NETWORK_UNREACHABLE, LoadFailure::offline},
      {G_IO_ERROR, G_IO_ERROR_HOST_UNREACHABLE, LoadFailure::offline},
      {G_IO_ERROR, G_IO_ERROR_FAILED, LoadFailure::other},
      {G_IO_ERROR, G_IO_ERROR_BROKEN_PIPE, LoadFailure::other},
      {g_quark_from_static_string("some-other-domain"), 1, LoadFailure::other},
  };
  for (const auto& c : cases) {
    // Names the domain and code in any failure of this pass, since the bare enum values would not
    // tell which row failed.
    SCOPED_TRACE(std::string(g_quark_to_string(c.domain)) + " " + std::to_string(c.code));
    EXPECT_EQ(load_failure_of(c.domain, c.code), c.why);
  }
}

TEST(PaneTexts, TheGameGivesAWordForEverySlot) {
  // A slot added without a word, or words without a slot, stops the test here.
  ASSERT_EQ(timbok::pane_words().size(), static_cast<std::size_t>(TIMBOK_WORD_COUNT));
  for (const std::string& w : timbok::pane_words()) EXPECT_FALSE(w.empty());
}

TEST(PaneTexts, TheFailurePageNamesAddressAndReasonAndEscapesThem) {
  UseTheGamesWords();
  // The address carries markup on purpose: its escaped form must appear in the page, and no raw
  // "<script" may.
  const std::string html = failure_page_html("https://timbok.example/<script>", LoadFailure::unknown_host);
  EXPECT_NE(html.find("https://timbok.example/&lt;script&gt;"), std::string::npos);
  EXPECT_NE(html.find(reason_text(LoadFailure::unknown_host)), std::string::npos);
  EXPECT_EQ(html.find("<script"), std::string::npos);
}

// What the page shows, without its markup, style and the address it names.
std::string ShownText(std::string html, const std::string& address) {
  // Style rules are full of Latin letters and would spoil the letter count. The erase stops before
  // "</style>", which the loop below drops as a tag. The page must contain a style block, or erase
  // throws on the npos position.
  html.erase(html.find("<style>"), html.find("</style>") - html.find("<style>"));
  std::string text;
  bool in_tag = false;
  for (char c : html) {
    // The order of the three tests leaves out both brackets: "<" sets the flag before the append,
    // ">" clears it after. So "<b>x</b>" gives "x".
    if (c == '<') in_tag = true;
    if (!in_tag) text += c;
    if (c == '>') in_tag = false;
  }
  // Removes every occurrence, as the page may name the address more than once. The address must
  // not be empty: an empty string is found at 0 each time and the loop would not end.
  for (std::size_t at; (at = text.find(address)) != std::string::npos;) text.erase(at, address.size());
  return text;
}

TEST(PaneTexts, TheFailurePageIsInRussianAloneForEveryReason) {
  UseTheGamesWords();
  const std::string address = "https://timbok.example/";
  for (auto why : {LoadFailure::offline, LoadFailure::unknown_host, LoadFailure::refused, LoadFailure::timed_out,
                   LoadFailure::certificate, LoadFailure::not_secure, LoadFailure::secure_connection, LoadFailure::other}) {
    const std::string text = ShownText(failure_page_html(address, why), address);
    // Finding the reason first proves that the text was not stripped to nothing, which would pass
    // the letter count below. That count goes byte by byte, which works because UTF-8 Cyrillic has
    // no bytes in the ASCII range.
    EXPECT_NE(text.find(reason_text(why)), std::string::npos) << text;
    // Not one Latin letter: no engine or network library words in it.
    EXPECT_EQ(std::count_if(text.begin(), text.end(), [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }), 0)
        << text;
  }
}

TEST(PaneTexts, EveryReasonHasWordsOfItsOwn) {
  UseTheGamesWords();
  // insert reports false for a text already present. The one set serves both loops, so an engine
  // failure may not share its words with a load failure either.
  std::set<std::string> seen;
  for (auto why : {LoadFailure::offline, LoadFailure::unknown_host, LoadFailure::refused, LoadFailure::timed_out,
                   LoadFailure::certificate, LoadFailure::not_secure, LoadFailure::secure_connection, LoadFailure::other})
    EXPECT_TRUE(seen.insert(reason_text(why)).second);
  for (auto why : {EngineFailure::no_sandbox, EngineFailure::crashed, EngineFailure::out_of_memory, EngineFailure::stopped})
    EXPECT_TRUE(seen.insert(reason_text(why)).second);
  // The engine's own detail is quoted in this text, unlike on the load failure page, which must
  // stay free of Latin letters.
  const std::string text = engine_failure_text("https://timbok.example/", EngineFailure::no_sandbox, "bwrap: Failed to make / slave");
  EXPECT_NE(text.find("https://timbok.example/"), std::string::npos);
  EXPECT_NE(text.find(reason_text(EngineFailure::no_sandbox)), std::string::npos);
  EXPECT_NE(text.find("Failed to make / slave"), std::string::npos);
}

TEST(PaneTexts, APagesTextIsCutToWholeCharactersWithAnEllipsis) {
  struct Case {
    std::string text;
    std::size_t limit;
    std::string cut;
  };
  // The limit counts characters, not bytes, and the ellipsis comes on top of it. With limit 4 the
  // first Russian text keeps 8 bytes; "ёж" is 4 bytes but 2 characters, so limit 2 leaves it
  // whole. A text exactly at the limit gets no ellipsis.
  const Case cases[] = {
      {"", 5, ""},
      {"short", 5, "short"},
      {"longer", 5, "longe…"},
      {"ёжики в тумане", 4, "ёжик…"},    // two bytes a letter: never half a letter
      {"ёж", 2, "ёж"},
      {std::string(16 << 20, 'A'), 300, std::string(300, 'A') + "…"},
  };
  // The label is cut to 20 bytes so that a failure in the 16 MiB row does not print its whole
  // input.
  for (const Case& c : cases) EXPECT_EQ(cut_text(c.text, c.limit), c.cut) << c.text.substr(0, 20);
}

}  // namespace
}  // namespace toolkit::browser
