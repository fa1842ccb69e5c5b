// Caption, icons and place on the screen of the game window, and where its web engine is found.
#include "app/game_window.h"

#include "app/webview_digest.h"

#include <glib.h>

#include <vector>

#include "assets/pictures.h"
#include "app/words.h"
#include "toolkit/gtk/display_loss.h"
#include "toolkit/gtk/web_pane.h"
#include "toolkit/gtk/x11_placement.h"

#ifndef TIMBOK_MODULE_DIR_FROM_BINDIR
#error "TIMBOK_MODULE_DIR_FROM_BINDIR must be defined by the build"
#endif

namespace timbok {

std::vector<std::string> GameWindow::default_module_dirs() {
  // Both folders hang off the program's real place, never off a path fixed at build time, so a
  // copy installed under DESTDIR or elsewhere loads its own module and not another one.
  std::vector<std::string> dirs;
  gchar* exe = g_file_read_link("/proc/self/exe", nullptr);
  if (!exe || !g_path_is_absolute(exe)) {
    g_free(exe);
    return dirs;
  }
  gchar* bindir = g_path_get_dirname(exe);
  gchar* installed = g_build_filename(bindir, TIMBOK_MODULE_DIR_FROM_BINDIR, nullptr);
  // Folding ".." by name is safe: the path from /proc/self/exe holds no symbolic links.
  gchar* canonical = g_canonicalize_filename(installed, nullptr);
  dirs.emplace_back(canonical);
  if (dirs.back() != bindir) dirs.emplace_back(bindir);  // the build tree keeps the module beside the program
  g_free(canonical);
  g_free(installed);
  g_free(bindir);
  g_free(exe);
  return dirs;
}

GameWindow::GameWindow(std::string_view site_host, std::vector<std::string> module_dirs)
    : m_form1(site_host), m_window(m_form1.form, std::move(module_dirs)) {
  m_window.set_title(TForm1::kCaption);
  // The caption-bar face and the program's smiling face: the window manager picks by size.
  toolkit::gtk::set_icons(m_window, TIMBOK_APP_ID, [] {
    return std::vector<cairo_surface_t*>{assets::load_picture("window-icon.png"), assets::load_picture("timbok.png")};
  });
  toolkit::gtk::place_at(m_window, TForm1::kPosition);
  toolkit::gtk::say_when_the_display_is_lost(m_window.get_display()->gobj(), kDisplayLostWords);
  if (toolkit::gtk::WebPane* pane = m_window.web_pane()) {
    pane->set_words(pane_words());
    pane->expect_module_digest(kWebviewModuleDigest);
  }
}

}  // namespace timbok
