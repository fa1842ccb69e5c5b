// The browser pane's engine: a WebKitGTK view behind a small C interface, built as a module
// that the window opens only when the pane is first used. WebKit's sandbox stays on.
#include <gtk/gtk.h>
#include <webkit/webkit.h>

#include <cstring>

extern "C" {

G_MODULE_EXPORT GtkWidget* timbok_webview_new(void) {
  GtkWidget* view = webkit_web_view_new();
  gtk_widget_set_hexpand(view, TRUE);
  gtk_widget_set_vexpand(view, TRUE);
  return view;
}

// Only secure addresses are opened; 0 when the address is refused.
G_MODULE_EXPORT int timbok_webview_load(GtkWidget* view, const char* address) {
  if (!WEBKIT_IS_WEB_VIEW(view) || !address) return 0;
  GUri* uri = g_uri_parse(address, G_URI_FLAGS_NONE, nullptr);
  bool ok = uri && std::strcmp(g_uri_get_scheme(uri), "https") == 0 && g_uri_get_host(uri) && *g_uri_get_host(uri);
  if (uri) g_uri_unref(uri);
  if (!ok) return 0;
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), address);
  return 1;
}

// Trusts one certificate for one host, for test servers on loopback; 0 on a bad certificate.
G_MODULE_EXPORT int timbok_webview_trust_certificate(GtkWidget* view, const char* host, const char* pem) {
  GError* error = nullptr;
  GTlsCertificate* cert = g_tls_certificate_new_from_pem(pem, -1, &error);
  if (!cert) {
    g_clear_error(&error);
    return 0;
  }
  WebKitNetworkSession* session = webkit_web_view_get_network_session(WEBKIT_WEB_VIEW(view));
  webkit_network_session_allow_tls_certificate_for_host(session, cert, host);
  g_object_unref(cert);
  return 1;
}

}
