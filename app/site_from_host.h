// The site's one value, from the host the build was configured with (or a test's --site).
#pragma once

#include <string_view>

#include "game/site.h"

namespace timbok {

// `configured` is HOST or HOST:PORT; the host itself was checked when the build was configured.
Site site_from(std::string_view configured);

}  // namespace timbok
