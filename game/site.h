// The makers' web site as the game knows it: worked out once from the configured host (app/site_from_host.h)
// and read from there by the rules, the browser pane and the window's accessible names.
#pragma once

#include <string>

namespace timbok {

struct Site {
  std::string host;       // a name or an IPv4 address, as configured
  std::string authority;  // the host, with ":PORT" where one was given
  std::string url;        // https://AUTHORITY/, the site's front page
};

}  // namespace timbok
