// Loading the web engine module and putting its view into the pane.
#include "toolkit/gtk/web_pane.h"

#include <cstdio>

namespace toolkit::gtk {

WebPane::WebPane(Gtk::Box& box, std::vector<std::string> module_dirs) : m_box(box), m_dirs(std::move(module_dirs)) {}

WebPane::~WebPane() {
  // The view belongs to the box; the module stays loaded for the life of the process, since
  // WebKit keeps threads of its own running.
  if (m_module) g_module_make_resident(m_module);
}

bool WebPane::load_module() {
  if (m_module) return true;
  for (const std::string& dir : m_dirs) {
    if (!g_path_is_absolute(dir.c_str())) continue;  // never a search through the library path
    gchar* path = g_build_filename(dir.c_str(), "libtimbok-webview.so", nullptr);
    if (g_file_test(path, G_FILE_TEST_IS_REGULAR)) m_module = g_module_open(path, G_MODULE_BIND_LOCAL);
    if (!m_module && g_file_test(path, G_FILE_TEST_EXISTS)) std::fprintf(stderr, "timbok: %s\n", g_module_error());
    g_free(path);
    if (m_module) break;
  }
  if (!m_module) return false;
  bool ok = g_module_symbol(m_module, "timbok_webview_new", reinterpret_cast<gpointer*>(&m_new)) &&
            g_module_symbol(m_module, "timbok_webview_load", reinterpret_cast<gpointer*>(&m_load)) &&
            g_module_symbol(m_module, "timbok_webview_trust_certificate", reinterpret_cast<gpointer*>(&m_trust));
  if (!ok) {
    g_module_close(m_module);
    m_module = nullptr;
  }
  return ok;
}

bool WebPane::navigate(const std::string& address) {
  if (!load_module()) return false;
  if (!m_view) {
    m_view = m_new();
    for (const auto& [host, pem] : m_trusted) m_trust(m_view, host.c_str(), pem.c_str());
    gtk_box_append(m_box.gobj(), m_view);
  }
  return m_load(m_view, address.c_str()) != 0;
}

Gtk::Widget& WebPane::focus_widget() {
  if (m_view) return *Glib::wrap(m_view);
  return m_box;
}

void WebPane::trust_certificate(const std::string& host, const std::string& pem) {
  m_trusted.emplace_back(host, pem);
  if (m_view && m_trust) m_trust(m_view, host.c_str(), pem.c_str());
}

}  // namespace toolkit::gtk
