// The yardstick for the pane: a bare WebKitGTK window loading one page, started with the game's
// own settings (no session bus unless one is known, GTK's cairo renderer, GL off, the engine
// drawing without GL where GDK has none) and an ephemeral session, as the pane's. It trusts the
// given certificate for the page's host, as the game's --trust does.
// Usage: timbok_bare_webview_window URL [CERT.pem HOST]
#include <gtk/gtk.h>
#include <webkit/webkit.h>

#include <cstdio>

#include "toolkit/gtk/renderer.h"
#include "toolkit/gtk/session_check.h"

namespace {

struct Page {
  const char* url;
  const char* cert;
  const char* host;
};

void activate(GtkApplication* app, gpointer data) {
  const auto* page = static_cast<const Page*>(data);
  GtkWidget* window = gtk_application_window_new(app);
  gtk_window_set_default_size(GTK_WINDOW(window), 800, 600);
  WebKitNetworkSession* session = webkit_network_session_new_ephemeral();
  if (page->cert) {
    GError* error = nullptr;
    GTlsCertificate* cert = g_tls_certificate_new_from_file(page->cert, &error);
    if (cert) {
      webkit_network_session_allow_tls_certificate_for_host(session, cert, page->host);
      g_object_unref(cert);
    } else {
      std::fprintf(stderr, "%s\n", error->message);
      g_error_free(error);
    }
  }
  WebKitSettings* settings = webkit_settings_new();
  if (!gdk_display_prepare_gl(gtk_widget_get_display(window), nullptr))
    webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  GtkWidget* view = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "network-session", session, "settings", settings, nullptr));
  g_object_unref(settings);
  g_object_unref(session);
  gtk_window_set_child(GTK_WINDOW(window), view);
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), page->url);
  gtk_window_present(GTK_WINDOW(window));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2 && argc != 4) {
    std::fprintf(stderr, "usage: %s URL [CERT.pem HOST]\n", argv[0]);
    return 2;
  }
  toolkit::gtk::stay_without_session_bus_unless_known();
  toolkit::gtk::prefer_cairo_renderer();
  g_setenv("GSETTINGS_BACKEND", "memory", TRUE);  // as the pane's engine starts
  Page page{argv[1], argc == 4 ? argv[2] : nullptr, argc == 4 ? argv[3] : nullptr};
  GtkApplication* app = gtk_application_new("org.timbok.BareWebView", G_APPLICATION_NON_UNIQUE);
  g_signal_connect(app, "activate", G_CALLBACK(activate), &page);
  const int status = g_application_run(G_APPLICATION(app), 0, nullptr);
  g_object_unref(app);
  return status;
}
