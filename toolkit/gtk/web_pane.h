// The browser pane's web engine, loaded the first time the pane navigates, so that start-up
// pays nothing for it. The engine lives in a module of ours opened by absolute path only.
#pragma once

#include <gmodule.h>
#include <gtkmm.h>

#include <functional>
#include <string>
#include <vector>

#include "toolkit/browser/webview_interface.h"
#include "toolkit/controls.h"

namespace toolkit::gtk {

class WebPane : public BrowserEngine {
public:
  WebPane(Gtk::Box& box, std::vector<std::string> module_dirs);
  ~WebPane() override;
  // The view is made for `site` at the first navigation; it shows the site's pages only.
  Refusal navigate(const std::string& site, const std::string& address) override;
  // Loads the module and lets it ready itself, once the window is idle (what is on screen is drawn
  // first); no web process starts until the first navigation.
  void prepare() override;
  // The widget that takes the keyboard focus for the pane.
  Gtk::Widget& focus_widget();
  bool loaded() const { return m_content != nullptr; }
  // The pane's words (TIMBOK_WORD_COUNT of them, in that order), handed to the module once it loads.
  void set_words(const toolkit::browser::PaneWords& words) { m_words = words; }
  // The digest (module_file.h) of the only module to load; empty: any whole one.
  void expect_module_digest(std::string digest) { m_digest = std::move(digest); }
  // Called once with the engine's widget, after it is made and before its first page loads.
  std::function<void(GtkWidget*)> on_created;

private:
  Refusal load_module();
  Gtk::Box& m_box;
  std::vector<std::string> m_dirs;
  GModule* m_module = nullptr;
  decltype(&timbok_webview_prepare) m_prepare = nullptr;
  std::string m_digest;
  toolkit::browser::PaneWords m_words;  // empty strings: the module's own
  decltype(&timbok_webview_new) m_new = nullptr;
  decltype(&timbok_webview_load) m_load = nullptr;
  decltype(&timbok_webview_focus_widget) m_focus = nullptr;
  GtkWidget* m_content = nullptr;
  sigc::connection m_prepare_soon;
};

}  // namespace toolkit::gtk
