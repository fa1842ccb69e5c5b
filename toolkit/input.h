// One piece of outside input as the window hands it to a form: what a recording of a session
// keeps, and what Form::input carries out.
#pragma once

#include <utility>
#include <vector>

#include "toolkit/geometry.h"

namespace toolkit {

class Control;

struct Input {
  enum class Kind { click, key, tab, backtab, activate, uncover };
  Kind kind = Kind::activate;
  Control* control = nullptr;  // click: the control clicked
  int code = 0;                // key: the virtual-key code (toolkit/keys.h)
  std::vector<Rect> areas;     // uncover: what was uncovered, client coordinates

  static Input click(Control& c) { return {Kind::click, &c, 0, {}}; }
  static Input key(int code) { return {Kind::key, nullptr, code, {}}; }
  static Input tab(bool backwards) { return {backwards ? Kind::backtab : Kind::tab, nullptr, 0, {}}; }
  static Input activate() { return {Kind::activate, nullptr, 0, {}}; }
  static Input uncover(std::vector<Rect> areas) { return {Kind::uncover, nullptr, 0, std::move(areas)}; }
};

}  // namespace toolkit
