// The main window's layout: its seventeen controls in creation order, wired to the game's
// handlers. Shared by the desktop program and the replay driver.
#pragma once

#include <string>

#include "game/rules.h"
#include "toolkit/form.h"

namespace timbok {

class TForm1 {
public:
  // Builds the window, runs FormCreate, paints the field for the first time and activates it.
  explicit TForm1(std::string site_host);

  toolkit::Form form;

  toolkit::Picture& Image2;
  toolkit::Picture& Image4;
  toolkit::Picture& Image3;
  toolkit::Label& ta;
  toolkit::PaintBox& PB;
  toolkit::Label& ll;
  toolkit::Picture& Image1;
  toolkit::Label& Lev1;
  toolkit::Label& gold1;
  toolkit::StaticText& S1;
  toolkit::StaticText& S2;
  toolkit::BrowserPane& W;
  toolkit::Button& B;
  toolkit::Button& Bstop;
  toolkit::Timer& T1;
  toolkit::Timer& T2;
  toolkit::Timer& T3;

  Rules rules;

  static constexpr const char* kCaption = "тимбок";
  static constexpr const char* kApplicationTitle = "тимбоки атакуют";
  static constexpr toolkit::Point kPosition{195, 120};
};

}  // namespace timbok
