// The browser pane's web engine, loaded the first time the pane navigates, so that start-up
// pays nothing for it. The engine lives in a module of ours opened by absolute path only.
#pragma once

#include <gmodule.h>
#include <gtkmm.h>

#include <string>
#include <vector>

#include "toolkit/form.h"

namespace toolkit::gtk {

class WebPane : public BrowserEngine {
public:
  WebPane(Gtk::Box& box, std::vector<std::string> module_dirs);
  ~WebPane() override;
  bool navigate(const std::string& address) override;
  // The widget that takes the keyboard focus for the pane.
  Gtk::Widget& focus_widget();
  bool loaded() const { return m_view != nullptr; }
  // For test builds: trust this PEM certificate for `host` (a loopback test server).
  void trust_certificate(const std::string& host, const std::string& pem);

private:
  bool load_module();
  Gtk::Box& m_box;
  std::vector<std::string> m_dirs;
  GModule* m_module = nullptr;
  GtkWidget* (*m_new)() = nullptr;
  int (*m_load)(GtkWidget*, const char*) = nullptr;
  int (*m_trust)(GtkWidget*, const char*, const char*) = nullptr;
  GtkWidget* m_view = nullptr;
  std::vector<std::pair<std::string, std::string>> m_trusted;
};

}  // namespace toolkit::gtk
