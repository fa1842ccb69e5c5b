// Which addresses the browser pane shows: the pages of the makers' site over https, nothing else.
// Plain GLib, so the rules are tested without a web engine.
#pragma once

#include <optional>
#include <string>

namespace toolkit::browser {

struct Site {
  std::string host;  // lower case
  int port = 443;
};

// The site of an address such as "https://host.example/" or "https://127.0.0.1:8443/"; nothing
// when it is not an https address with a host.
std::optional<Site> site_of(const std::string& address);

// Whether `address` is a page of `site`: https, the same host and the same port.
bool on_site(const Site& site, const std::string& address);

enum class Verdict {
  show,             // load it in the pane
  open_externally,  // the player followed a link away from the site: the desktop's browser gets it
  drop,             // nothing happens
};

// What becomes of a navigation to `address`. Only web addresses go to the desktop's browser: a page
// must not be able to start the handler of an arbitrary scheme (file:, ssh:, …) with one click.
Verdict judge_navigation(const Site& site, const std::string& address, bool player_clicked);

}  // namespace toolkit::browser
