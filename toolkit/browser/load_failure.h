// Why a page did not load, from the network library's error: a plain rule over GLib's error
// domains and codes, so that a headless test can hold it to its table.
#pragma once

#include <glib.h>

#include "toolkit/browser/pane_texts.h"

namespace toolkit::browser {

// Only a certificate is a certificate error: a server speaking plain http on the https port is
// not, nor is a handshake that fails. Whatever the rule does not know is LoadFailure::other.
LoadFailure load_failure_of(GQuark domain, int code);

}  // namespace toolkit::browser
