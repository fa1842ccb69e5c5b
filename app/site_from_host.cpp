// The site's host, port and front page, worked out once.
#include "app/site_from_host.h"

#include <algorithm>
#include <cctype>
#include <string>

namespace timbok {

Site site_from(std::string_view configured) {
  Site site;
  site.authority = std::string(configured);
  site.host = site.authority;
  // A port is the digits after the last colon; the host has none of its own (no IPv6 here).
  if (const auto colon = configured.rfind(':'); colon != std::string_view::npos && colon + 1 < configured.size()) {
    const std::string_view port = configured.substr(colon + 1);
    if (std::all_of(port.begin(), port.end(), [](unsigned char c) { return std::isdigit(c) != 0; }))
      site.host = std::string(configured.substr(0, colon));
  }
  site.url = "https://" + site.authority + "/";
  return site;
}

}  // namespace timbok
