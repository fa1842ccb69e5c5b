/*
 * Sorts a GLib error into the LoadFailure whose words the pane shows; the domain is compared
 * before the code, since a code's number means something only within its own domain.
 */
#include "toolkit/browser/load_failure.h"

#include <gio/gio.h>

namespace toolkit::browser {

LoadFailure load_failure_of(GQuark domain, int code) {
  if (domain == G_RESOLVER_ERROR) return LoadFailure::unknown_host;
  if (domain == G_TLS_ERROR) {
    switch (code) {
      case G_TLS_ERROR_BAD_CERTIFICATE:
      case G_TLS_ERROR_CERTIFICATE_REQUIRED: return LoadFailure::certificate;
      case G_TLS_ERROR_NOT_TLS: return LoadFailure::not_secure;
      // A failed handshake lands here, so a TLS error never ends as LoadFailure::other.
      default: return LoadFailure::secure_connection;
    }
  }
  if (domain == G_IO_ERROR) {
    switch (code) {
      case G_IO_ERROR_CONNECTION_REFUSED: return LoadFailure::refused;
      case G_IO_ERROR_TIMED_OUT: return LoadFailure::timed_out;
      case G_IO_ERROR_NETWORK_UNREACHABLE:
      case G_IO_ERROR_HOST_UNREACHABLE: return LoadFailure::offline;
      default: break;
    }
  }
  return LoadFailure::other;
}

}  // namespace toolkit::browser
