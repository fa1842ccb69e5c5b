// The pane's only way out to the network: a proxy on loopback that the engine is told to use for
// every connection it makes. It opens a tunnel to the site's host and port and to nothing else;
// any other request (another host or port, plain http through the proxy, a head that does not
// end) is refused before a name is looked up or a connection made. Stylesheets, scripts,
// workers, sockets, beacons, reports, preloads and the engine's speculative connections all
// pass through it, so a page reaches the site or nothing. Plain GIO on the caller's main loop.
#pragma once

#include <gio/gio.h>

#include <memory>
#include <optional>
#include <string>

#include "toolkit/browser/site_policy.h"

namespace toolkit::browser {

// The target of a proxy request head ("CONNECT host:443 HTTP/1.1\r\n..."), when it is a CONNECT
// with a host and a port; the host in lower case, without the brackets of an IPv6 literal.
struct Tunnel {
  std::string host;
  int port = 0;
};
std::optional<Tunnel> tunnel_of(const std::string& head);

class SiteGate {
public:
  explicit SiteGate(Site site);
  ~SiteGate();
  SiteGate(const SiteGate&) = delete;
  SiteGate& operator=(const SiteGate&) = delete;

  // Listens on 127.0.0.1 at a port the kernel picks; false, with the reason, when it cannot.
  bool start(std::string& error);
  // "http://127.0.0.1:PORT", for the engine's proxy settings; empty before start().
  std::string address() const;
  // Why the last tunnel to the site could not be opened (a resolver, I/O or timeout error), so
  // the pane can name it: the engine only learns that the proxy failed. Null when none failed.
  const GError* last_failure() const;
  // Requests refused so far.
  int refused() const;

  struct Impl;

private:
  std::unique_ptr<Impl> m;
};

}  // namespace toolkit::browser
