// The window's fourteen controls and three timers in creation order, which is also their painting
// order: the window creates and lays them out (app/form1.cpp), the handlers work on them.
#pragma once

#include "toolkit/controls.h"
#include "toolkit/timers.h"

namespace timbok {

struct WindowControls {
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
};

}  // namespace timbok
