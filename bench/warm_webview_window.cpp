// The warm yardstick for the pane: a gtkmm window whose WebKitGTK engine is loaded at start (the
// program links it) and whose session and view are made on the first click into the window,
// loading one page, as the game's pane is. The game's own settings (no session bus unless one is known, GTK's cairo
// renderer, GL off, the engine drawing without GL where GDK has none), an ephemeral session, the
// given certificate trusted for the page's host, as the game's --trust does. Against it the
// pane's click pays for nothing the bare engine would not.
// Usage: timbok_warm_webview_window URL [CERT.pem HOST]
#include <gtkmm.h>
#include <webkit/webkit.h>

#include <cstdio>

#include "toolkit/gtk/renderer.h"
#include "toolkit/gtk/session_check.h"

int main(int argc, char** argv) {
  if (argc != 2 && argc != 4) {
    std::fprintf(stderr, "usage: %s URL [CERT.pem HOST]\n", argv[0]);
    return 2;
  }
  toolkit::gtk::stay_without_session_bus_unless_known();
  toolkit::gtk::prefer_cairo_renderer();
  g_setenv("GSETTINGS_BACKEND", "memory", TRUE);  // as the pane's engine starts
  const char* url = argv[1];
  const char* cert_file = argc == 4 ? argv[2] : nullptr;
  const char* host = argc == 4 ? argv[3] : nullptr;
  auto app = Gtk::Application::create("org.timbok.WarmWebView", Gio::Application::Flags::NON_UNIQUE);
  std::unique_ptr<Gtk::Window> window;
  app->signal_activate().connect([&] {
    window = std::make_unique<Gtk::Window>();
    window->set_default_size(800, 600);
    auto click = Gtk::GestureClick::create();
    click->signal_pressed().connect([&, click = click.get()](int, double, double) {
      click->set_propagation_phase(Gtk::PropagationPhase::NONE);  // one view
      WebKitNetworkSession* session = webkit_network_session_new_ephemeral();
      if (cert_file) {
        GError* error = nullptr;
        if (GTlsCertificate* cert = g_tls_certificate_new_from_file(cert_file, &error)) {
          webkit_network_session_allow_tls_certificate_for_host(session, cert, host);
          g_object_unref(cert);
        } else {
          std::fprintf(stderr, "%s\n", error->message);
          g_error_free(error);
        }
      }
      WebKitSettings* settings = webkit_settings_new();
      if (!gdk_display_prepare_gl(window->get_display()->gobj(), nullptr))
        webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
      GtkWidget* view = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "network-session", session, "settings", settings, nullptr));
      g_object_unref(settings);
      g_object_unref(session);
      gtk_window_set_child(window->gobj(), view);
      webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), url);
    });
    window->add_controller(click);
    app->add_window(*window);
    window->present();
  });
  return app->run(0, nullptr);
}
