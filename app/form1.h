// The main window's layout: its fourteen controls and three timers in creation order, wired to
// the game's handlers. Shared by the desktop program and the replay driver.
#pragma once

#include <string>

#include "game/rules.h"
#include "game/window_controls.h"
#include "toolkit/form.h"

namespace timbok {

// The form comes first, so that it exists when the controls are added to it.
struct TForm1Base {
  toolkit::Form form;
};

// The controls (ta, PB, B, T1, ...) come from WindowControls in game/window_controls.h, their one
// list.
class TForm1 : public TForm1Base, public WindowControls {
public:
  // Builds the window, runs FormCreate, paints the field for the first time and activates it.
  // `site_host` is HOST or HOST:PORT of the makers' web site.
  explicit TForm1(std::string_view site_host);

  const Site site;  // the one value the rules and the pane read
  Rules rules;

  static constexpr const char* kCaption = "тимбок";
  static constexpr const char* kApplicationTitle = "тимбоки атакуют";
  static constexpr toolkit::Point kPosition{195, 120};
};

}  // namespace timbok
