// Addresses taken apart with GLib's GUri, and each navigation of the pane judged against the site.
#include "toolkit/browser/site_policy.h"

#include <glib.h>

namespace toolkit::browser {
namespace {

struct Parsed {
  std::string scheme, host;
  int port = -1;
};

std::optional<Parsed> parse(const std::string& address) {
  GUri* uri = g_uri_parse(address.c_str(), G_URI_FLAGS_NONE, nullptr);
  if (!uri) return std::nullopt;
  Parsed p;
  gchar* scheme = g_ascii_strdown(g_uri_get_scheme(uri), -1);
  p.scheme = scheme;
  g_free(scheme);
  if (const char* host = g_uri_get_host(uri)) {
    gchar* lower = g_ascii_strdown(host, -1);
    p.host = lower;
    g_free(lower);
  }
  p.port = g_uri_get_port(uri);
  g_uri_unref(uri);
  return p;
}

int default_port(const std::string& scheme) { return scheme == "https" ? 443 : scheme == "http" ? 80 : -1; }

}  // namespace

std::optional<Site> site_of(const std::string& address) {
  auto p = parse(address);
  if (!p || p->scheme != "https" || p->host.empty()) return std::nullopt;
  return Site{p->host, p->port < 0 ? 443 : p->port};
}

bool on_site(const Site& site, const std::string& address) {
  auto s = site_of(address);
  return s && s->host == site.host && s->port == site.port;
}

Verdict judge_navigation(const Site& site, const std::string& address, bool player_clicked) {
  // An empty frame fetches nothing and takes the origin of the page that made it.
  if (on_site(site, address) || address == "about:blank" || address == "about:srcdoc") return Verdict::show;
  if (!player_clicked) return Verdict::drop;
  auto p = parse(address);
  if (p && default_port(p->scheme) > 0 && !p->host.empty()) return Verdict::open_externally;
  return Verdict::drop;
}

}  // namespace toolkit::browser
