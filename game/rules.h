// What the buttons, the keys and the three timers do to the game: the window's event handlers.
#pragma once

#include <string>

#include "game/random.h"
#include "game/state.h"
#include "toolkit/form.h"

namespace timbok {

// The controls the handlers work on, owned by the window.
struct Controls {
  toolkit::Label& ta;
  toolkit::Label& ll;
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
  toolkit::Canvas& field;
};

class Rules {
public:
  // `site_host` is the makers' web site, a plain host name.
  Rules(const Controls& controls, std::string site_host);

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
  const std::string& site_host() const { return m_site_host; }

private:
  bool HeroInBurrow() const;
  void AddGold(std::int64_t delta);
  void ShowGold();

  Controls m_c;
  std::string m_site_host;
  TGameState m_state;
  TRandom m_random;
};

}  // namespace timbok
