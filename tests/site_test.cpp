// The site's one value: host, authority and front page from the configured HOST[:PORT], and the
// pane and the rules reading that same value.
#include <gtest/gtest.h>

#include "app/form1.h"
#include "app/site.h"

namespace timbok {
namespace {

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
  struct Recording : toolkit::BrowserEngine {
    std::string site, address;
    std::string navigate(const std::string& s, const std::string& a) override { return site = s, address = a, ""; }
  } engine;
  w.W.set_engine(&engine);
  w.B.set_caption("на сайт");
  w.form.click(w.B);
  EXPECT_EQ(engine.site, "https://127.0.0.1:8443/");
  EXPECT_EQ(engine.address, "https://127.0.0.1:8443/");
  EXPECT_EQ(w.W.address(), "https://127.0.0.1:8443/");
}

}  // namespace
}  // namespace timbok
