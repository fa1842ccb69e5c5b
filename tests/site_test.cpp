// The site's one value: host, authority and front page from the configured HOST[:PORT], and the
// pane and the rules reading that same value.
#include <gtest/gtest.h>

#include "app/form1.h"
#include "app/site_from_host.h"
#include "app/words.h"

namespace timbok {
namespace {

// `configured` doubles as the expected authority, so the table has no column for it.
struct SiteCase {
  const char* configured;
  const char* host;
  const char* url;
};

class SiteFrom : public ::testing::TestWithParam<SiteCase> {};

TEST_P(SiteFrom, SplitsTheHostFromItsPort) {
  const SiteCase& c = GetParam();
  const Site site = site_from(c.configured);
  EXPECT_EQ(site.host, c.host);
  EXPECT_EQ(site.authority, c.configured);
  EXPECT_EQ(site.url, c.url);
}

INSTANTIATE_TEST_SUITE_P(Table, SiteFrom,
                         ::testing::Values(SiteCase{"timbok.example", "timbok.example", "https://timbok.example/"},
                                           SiteCase{"127.0.0.1:8443", "127.0.0.1", "https://127.0.0.1:8443/"},
                                           SiteCase{"xn--80ak6aa92e.example:1", "xn--80ak6aa92e.example", "https://xn--80ak6aa92e.example:1/"}));

TEST(Site, TheWindowHandsTheSameValueToThePaneAndTheRules) {
  TForm1 w("127.0.0.1:8443");
  EXPECT_EQ(w.site.url, "https://127.0.0.1:8443/");
  EXPECT_EQ(w.W.site_host(), "127.0.0.1");
  // Keeps both arguments of the last navigate, so the test can compare the site and the address
  // the pane passes on without loading a page.
  struct Recording : toolkit::BrowserEngine {
    std::string site, address;
    toolkit::Refusal navigate(const std::string& s, const std::string& a) override { return site = s, address = a, toolkit::Refusal{}; }
  } engine;
  w.W.set_engine(&engine);
  // The window starts with another caption on this button; setting this one by hand makes the
  // click open the site without a game being played first.
  w.B.set_caption("на сайт");
  w.form.click(w.B);
  EXPECT_EQ(engine.site, "https://127.0.0.1:8443/");
  EXPECT_EQ(engine.address, "https://127.0.0.1:8443/");
  EXPECT_EQ(w.W.address(), "https://127.0.0.1:8443/");
}

// Every reason the toolkit can report has the game's own words, with the detail where it names one.
TEST(Site, EveryRefusalIsSaidInTheGamesWords) {
  using Why = toolkit::Refusal::Why;
  // Walks the enumerators by number, so a reason added before engine_missing or after off_site is
  // not covered until these bounds change.
  for (int i = static_cast<int>(Why::engine_missing); i <= static_cast<int>(Why::off_site); ++i) {
    const toolkit::Refusal r{static_cast<Why>(i), "DETAIL"};
    const std::string said = refusal_words("https://timbok.example/", r);
    SCOPED_TRACE(said);
    EXPECT_EQ(said.rfind("Не удалось открыть https://timbok.example/: ", 0), 0u);
    // These words would mean that a reason has no text of its own.
    EXPECT_EQ(said.find("причина неизвестна"), std::string::npos);
    const bool names_it = r.why == Why::engine_missing || r.why == Why::engine_not_a_file || r.why == Why::engine_not_loaded ||
                          r.why == Why::engine_other_version;
    // Compared both ways: the four reasons above must show the detail, and the others must leave
    // it out.
    EXPECT_EQ(said.find("DETAIL") != std::string::npos, names_it);
  }
}

}  // namespace
}  // namespace timbok
