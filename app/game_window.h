// The desktop game window: the form of the game on a real GTK window, with its caption, its
// icons and its place on the screen.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "app/form1.h"
#include "toolkit/gtk/form_window.h"

namespace timbok {

class GameWindow {
public:
  GameWindow(std::string_view site_host, std::vector<std::string> module_dirs);
  TForm1& form1() { return m_form1; }
  toolkit::gtk::FormWindow& window() { return m_window; }

  // Folders for the web engine module, both found from the program's own path: the installed
  // library folder relative to the program's folder, then the program's folder itself.
  static std::vector<std::string> default_module_dirs();

private:
  TForm1 m_form1;
  toolkit::gtk::FormWindow m_window;
};

}  // namespace timbok
