// What the buttons, the keys and the three timers do to the game: the window's event handlers.
#pragma once

#include <string>

#include "game/site.h"
#include "game/random.h"
#include "game/state.h"
#include "game/window_controls.h"

namespace timbok {

struct LevelRow;  // a row of the level table, in game/levels.h

class Rules {
public:
  // `site` is the makers' web site, where the game leads at the very end: the window's one value,
  // which outlives the rules.
  Rules(const WindowControls& controls, const Site& site);

  void FormCreate();
  void BClick();
  void BstopClick();
  void FormKeyDown(int key);
  void T1Timer();
  void T2Timer();
  void T3Timer();

  const TGameState& state() const { return m_state; }
  TGameState& state() { return m_state; }
  const TRandom& random() const { return m_random; }
  TRandom& random() { return m_random; }

private:
  toolkit::Canvas& field() { return m_c.PB.canvas(); }
  bool hero_in_burrow() const;
  void add_gold(std::int64_t delta);
  void show_gold();
  // A caption the ticks set again and again, mostly as it was: built in one kept buffer, so an
  // unchanged one costs no allocation. Valid until the next call.
  template <typename... Parts>
  std::string_view caption(const Parts&... parts);
  std::string m_caption;
  void finish_level(const LevelRow& row);

  WindowControls m_c;
  const Site& m_site;
  TGameState m_state;
  TRandom m_random;
};

}  // namespace timbok
