// Test builds only: trusts a loopback test server's certificate in the pane's own network
// session, and tells which page the pane shows. Kept out of the shipped module, which trusts
// what the system trusts.
#include <gtk/gtk.h>
#include <webkit/webkit.h>

#include <string>

namespace {

WebKitWebView* find_view(GtkWidget* w) {
  if (WEBKIT_IS_WEB_VIEW(w)) return WEBKIT_WEB_VIEW(w);
  for (GtkWidget* c = gtk_widget_get_first_child(w); c; c = gtk_widget_get_next_sibling(c))
    if (WebKitWebView* v = find_view(c)) return v;
  return nullptr;
}

}  // namespace

extern "C" G_MODULE_EXPORT int timbok_testing_trust(GtkWidget* content, const char* host, const char* pem) {
  WebKitWebView* view = find_view(content);
  if (!view) return 0;
  GError* error = nullptr;
  GTlsCertificate* cert = g_tls_certificate_new_from_pem(pem, -1, &error);
  if (!cert) {
    g_clear_error(&error);
    return 0;
  }
  webkit_network_session_allow_tls_certificate_for_host(webkit_web_view_get_network_session(view), cert, host);
  g_object_unref(cert);
  return 1;
}

// The texts of the pane's own message (heading, text, button), one a line; empty when the pane
// shows a page.
extern "C" G_MODULE_EXPORT const char* timbok_testing_message(GtkWidget* content) {
  static std::string text;
  text.clear();
  auto visit = [](auto& self, GtkWidget* w) -> void {
    if (WEBKIT_IS_WEB_VIEW(w)) return;
    if (GTK_IS_LABEL(w)) text += std::string(gtk_label_get_text(GTK_LABEL(w))) + "\n";
    for (GtkWidget* c = gtk_widget_get_first_child(w); c; c = gtk_widget_get_next_sibling(c)) self(self, c);
  };
  visit(visit, content);
  return text.c_str();
}

// Where the pane's own message has its button, in the window's coordinates; 0 when it has none.
extern "C" G_MODULE_EXPORT int timbok_testing_button(GtkWidget* content, int* x, int* y, int* w, int* h) {
  auto find = [](auto& self, GtkWidget* widget) -> GtkWidget* {
    if (GTK_IS_BUTTON(widget)) return widget;
    for (GtkWidget* c = gtk_widget_get_first_child(widget); c; c = gtk_widget_get_next_sibling(c))
      if (GtkWidget* b = self(self, c)) return b;
    return nullptr;
  };
  GtkWidget* button = find(find, content);
  graphene_rect_t r;
  if (!button || !gtk_widget_compute_bounds(button, GTK_WIDGET(gtk_widget_get_root(button)), &r)) return 0;
  *x = static_cast<int>(r.origin.x), *y = static_cast<int>(r.origin.y);
  *w = static_cast<int>(r.size.width), *h = static_cast<int>(r.size.height);
  return 1;
}

// The title of the page in the pane; empty when no page shows.
extern "C" G_MODULE_EXPORT const char* timbok_testing_title(GtkWidget* content) {
  WebKitWebView* view = find_view(content);
  const char* title = view ? webkit_web_view_get_title(view) : nullptr;
  return title ? title : "";
}
