// Loading the web engine module and putting its content into the pane.
#include "toolkit/gtk/web_pane.h"

#include "toolkit/gtk/module_file.h"

namespace toolkit::gtk {

namespace {
constexpr const char* kModuleName = "libtimbok-webview.so";
}

WebPane::WebPane(Gtk::Box& box, std::vector<std::string> module_dirs) : m_box(box), m_dirs(std::move(module_dirs)) {}

WebPane::~WebPane() {
  m_prepare_soon.disconnect();
  // The content belongs to the box; the module stays loaded for the life of the process, since
  // WebKit keeps threads of its own running.
  if (m_module) g_module_make_resident(m_module);
}

Refusal WebPane::load_module() {
  if (m_module) return {};
  Refusal failure;
  for (const std::string& dir : m_dirs) {
    if (!g_path_is_absolute(dir.c_str())) continue;  // never a search through the library path
    gchar* path = g_build_filename(dir.c_str(), kModuleName, nullptr);
    if (g_file_test(path, G_FILE_TEST_EXISTS) && !g_file_test(path, G_FILE_TEST_IS_REGULAR)) {
      // There, but nothing to map: a folder, a pipe (opening it would wait), a device.
      failure = {Refusal::Why::engine_not_a_file, path};
    } else if (g_file_test(path, G_FILE_TEST_IS_REGULAR)) {
      // Checked before it is mapped: a file cut short would kill the game with SIGBUS.
      if (const Refusal::Why problem = module_file_problem(path); problem != Refusal::Why::none) {
        failure = {problem, path};
      } else if (!m_digest.empty() && loaded_digest(path) != m_digest) {
        // Mapped, a damaged module kills the game (SIGTRAP, SIGSEGV) before it can say anything.
        failure = {Refusal::Why::engine_damaged, path};
      } else {
        m_module = g_module_open(path, G_MODULE_BIND_LOCAL);
        if (!m_module) failure = {Refusal::Why::engine_not_loaded, g_module_error()};
      }
    }
    g_free(path);
    if (m_module) break;
  }
  if (!m_module) return failure ? failure : Refusal{Refusal::Why::engine_missing, kModuleName};
  // The version first: a module of another build may give the same names other meanings.
  decltype(&timbok_webview_interface_version) version = nullptr;
  decltype(&timbok_webview_set_words) give_words = nullptr;
  auto find = [this](const char* name, auto& function) {
    return g_module_symbol(m_module, name, reinterpret_cast<gpointer*>(&function)) != FALSE;
  };
  const bool ok = find("timbok_webview_interface_version", version) && version() == TIMBOK_WEBVIEW_INTERFACE_VERSION &&
                  find("timbok_webview_prepare", m_prepare) && find("timbok_webview_new", m_new) &&
                  find("timbok_webview_load", m_load) && find("timbok_webview_focus_widget", m_focus) &&
                  find("timbok_webview_set_words", give_words);
  if (!ok) {
    g_module_close(m_module);
    m_module = nullptr;
    return {Refusal::Why::engine_other_version, kModuleName};
  }
  std::array<const char*, TIMBOK_WORD_COUNT> words{};
  for (std::size_t i = 0; i < words.size(); ++i) words[i] = m_words[i].empty() ? nullptr : m_words[i].c_str();
  give_words(words.data());
  return {};
}

void WebPane::prepare() {
  if (m_module || m_prepare_soon.connected()) return;
  // A module that cannot load says so at the first navigation, not here.
  m_prepare_soon = Glib::signal_idle().connect(
      [this] {
        if (!load_module()) m_prepare();
        return false;
      },
      Glib::PRIORITY_LOW);
}

Refusal WebPane::navigate(const std::string& site, const std::string& address) {
  if (Refusal why = load_module()) return why;
  m_prepare_soon.disconnect();
  if (!m_content) {
    int refusal = TIMBOK_WEBVIEW_TAKEN;
    m_content = m_new(site.c_str(), &refusal);
    if (!m_content) return {refusal == TIMBOK_WEBVIEW_OFF_SITE ? Refusal::Why::off_site : Refusal::Why::site_not_secure, {}};
    gtk_box_append(m_box.gobj(), m_content);
    if (on_created) on_created(m_content);
  }
  if (m_load(m_content, address.c_str()) != TIMBOK_WEBVIEW_TAKEN) return {Refusal::Why::off_site, {}};
  return {};
}

Gtk::Widget& WebPane::focus_widget() {
  if (m_content) return *Glib::wrap(m_focus(m_content));
  return m_box;
}

}  // namespace toolkit::gtk
