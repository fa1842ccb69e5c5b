// The handlers, each doing its steps in order; the order of the random draws is part of the game.
#include "game/rules.h"

#include <algorithm>
#include <cctype>
#include <charconv>

#include "game/figures.h"
#include "game/levels.h"
#include "game/score.h"
#include "toolkit/keys.h"

namespace timbok {
namespace {

using toolkit::colours::white;

std::string decimal(std::int64_t v) { return std::to_string(v); }

void append(std::string& to, std::string_view part) { to += part; }
void append(std::string& to, std::int64_t number) {
  char digits[24];
  const auto end = std::to_chars(digits, digits + sizeof digits, number).ptr;
  to.append(digits, end);
}

}  // namespace

template <typename... Parts>
std::string_view Rules::caption(const Parts&... parts) {
  m_caption.clear();
  (append(m_caption, parts), ...);
  return m_caption;
}

Rules::Rules(const WindowControls& controls, const Site& site) : m_c(controls), m_site(site) {}

void Rules::add_gold(std::int64_t delta) { m_state.gold = saturating_add(m_state.gold, delta); }

void Rules::show_gold() { m_c.gold1.set_caption(caption(m_state.gold)); }

bool Rules::hero_in_burrow() const {
  const auto& b = m_state.hero.body;
  return b.cx > kBurrowEntry && b.cy > kBurrowTop && b.cy < kBurrowBottom;
}

void Rules::FormCreate() {
  auto& s = m_state;
  s.level = 0;
  s.goal = kFirstGoal;
  m_c.Lev1.set_caption("ур." + decimal(s.level));
  s.crystals = 0;
  s.gold = 0;
  s.secs = 1;
  s.mins = 0;
  // assign(1, '0') rather than = "0": GCC 12 warns falsely (-Wrestrict) on that at -O3
  s.secsPad.assign(1, '0');
  s.minsPad.assign(1, '0');
}

void Rules::BClick() {
  auto& s = m_state;
  s.hero.mouth = start_mouth(Face::hero);
  s.foe1.mouth = start_mouth(Face::foe1);
  s.foe2.mouth = start_mouth(Face::foe2);

  m_c.B.set_enabled(false);  // the focus passes to the window, which then gets the arrow keys

  // Painted with the colours as they stand; the wipe covers both but for the block by the door.
  field().Ellipse(s.hero.body.x1, s.hero.body.y1, s.hero.body.x2, s.hero.body.y2);
  field().Ellipse(s.foe1.body.x1, s.foe1.body.y1, s.foe1.body.x2, s.foe1.body.y2);
  wipe_field(field());

  s.hero.body = start_body(Face::hero);
  s.foe1.body = start_body(Face::foe1);
  s.foe2.body = start_body(Face::foe2);

  // A hero stopped at the end of the last attempt must not stay stopped in this one.
  if (m_c.T1.interval() == 0)
    m_c.T1.set_interval(static_cast<std::uint32_t>(kHeroFirstInterval - kHeroSpeedUp * s.level));
  m_c.T1.set_enabled(true);
  m_c.T2.set_enabled(true);
  m_c.T3.set_enabled(true);

  s.hero.step = {-kHeroStep, 0};
  s.hero.eyes = start_eyes(Face::hero);
  s.foe1.eyes = start_eyes(Face::foe1);
  s.foe2.eyes = start_eyes(Face::foe2);

  place_first_crystal(field(), s.crystal, m_random);

  // These captions wait for the time-out.
  m_c.S1.set_caption("ну как, собрал?");
  m_c.S1.set_visible(false);
  m_c.S2.set_caption("но неуспел забежать в норку");
  m_c.S2.set_visible(false);

  s.crystals = 0;
  s.secs = 1;
  s.mins = 0;
  s.secsPad.assign(1, '0');
  s.minsPad.assign(1, '0');

  if (m_c.B.caption() == kToTheSiteCaption) {
    m_c.B.set_visible(false);
    m_c.Bstop.set_visible(false);
    m_c.W.set_height(kSiteHeight);
    m_c.W.set_width(kSiteWidth);
    m_c.W.navigate(m_site.url);  // a refusal ends the handler here
  }

  show_gold();
  s.strays = 0;
}

void Rules::BstopClick() {
  const bool run = !m_c.T1.enabled();
  m_c.T1.set_enabled(run);
  m_c.T2.set_enabled(run);
  m_c.T3.set_enabled(run);
}

void Rules::FormKeyDown(int key) {
  auto& step = m_state.hero.step;
  switch (key) {
    case toolkit::keys::down: step = {0, -kHeroStep}; break;
    case toolkit::keys::up: step = {0, kHeroStep}; break;
    case toolkit::keys::left: step = {-kHeroStep, 0}; break;
    case toolkit::keys::right: step = {kHeroStep, 0}; break;
    default: break;
  }
}

void Rules::T1Timer() {
  auto& s = m_state;
  // Faster with every level and crystal; at the limit the hero stops instead of waiting weeks.
  const std::int64_t interval =
      kHeroFirstInterval - kHeroSpeedUp * std::int64_t{s.level} - kHeroSpeedUp * std::int64_t{s.crystals};
  m_c.T1.set_interval(static_cast<std::uint32_t>(std::max<std::int64_t>(interval, 0)));

  EraseFigure(field(), s.hero);
  MoveFigure(s.hero);
  DrawFigure(field(), s.hero);

  show_gold();
  if (touches(s.crystal, s.hero.body.cx, s.hero.body.cy)) {
    add_gold(kCrystalGold);
    RespawnCrystal(field(), s.crystal, m_random);
    s.crystals += 1;
  }
  m_c.ll.set_caption(caption("кристалы:", std::int64_t{s.crystals}, "/", std::int64_t{s.goal}));
}

void Rules::T3Timer() {
  auto& s = m_state;
  s.foe1.step.dx = kPursuerStep * (m_random.RandomInt(3) - 1);
  s.foe1.step.dy = kPursuerStep * (m_random.RandomInt(3) - 1);
  EraseFigure(field(), s.foe1);
  MoveFigure(s.foe1);
  DrawFigure(field(), s.foe1);

  if (s.crystals > kSecondPursuerAfter) {
    // Drifts left and down the screen, each axis that way two times in three.
    s.foe2.step.dx = m_random.RandomInt(3) - 1 == 1 ? kPursuerStep : -kPursuerStep;
    s.foe2.step.dy = m_random.RandomInt(3) - 1 == 1 ? kPursuerStep : -kPursuerStep;
    EraseFigure(field(), s.foe2);
    MoveFigure(s.foe2);
    DrawFigure(field(), s.foe2);
  }

  if (s.crystals > kSecondPursuerAfter && bumps(s.hero, s.foe2.body.cx, s.foe2.body.cy)) add_gold(-kBumpPenalty);
  if (bumps(s.hero, s.foe1.body.cx, s.foe1.body.cy)) {
    add_gold(-kBumpPenalty);
    show_gold();
  }
  // An unmoved foe2 still takes a crystal that comes near its place.
  for (const TFigure* thief : {&s.foe1, &s.foe2}) {
    if (touches(s.crystal, thief->body.cx, thief->body.cy)) {
      add_gold(-kTheftPenalty);
      show_gold();
      RespawnCrystal(field(), s.crystal, m_random);
    }
  }
}

void Rules::T2Timer() {
  auto& s = m_state;
  m_c.ta.set_caption(caption(s.minsPad, std::int64_t{s.mins}, " : ", s.secsPad, std::int64_t{s.secs}));

  s.secs += 1;
  if (s.secs >= kSecondsPerMinute) {
    s.mins += 1;
    s.secsPad.assign(1, '0');
    s.secs = 0;
  }
  if (s.secs > 9) s.secsPad.clear();
  if (s.mins > 9) s.minsPad.clear();

  const auto& hero = s.hero.body;
  if (hero.x2 > kFieldSize) s.strays += 1;

  // Left the field: the right edge outside the burrow opening, or any other edge.
  if ((hero.x2 >= kFieldSize && (hero.cy < kBurrowTop || hero.cy > kBurrowBottom)) || hero.y2 >= kFieldSize ||
      hero.y1 <= 0 || hero.x1 <= 0 || s.strays >= kStraysAllowed) {
    ClearField(field());
    m_c.B.set_enabled(true);
    add_gold(-kLeftFieldPenalty);
    m_c.T1.set_enabled(false);
    m_c.T2.set_enabled(false);
    field().TextOut(kLeftFieldTextX, kLeftFieldTextY, "Ты вышел за рамки, прощай..");
  }

  // The sixtieth tick; the test matches this one moment only.
  if (s.mins == 1 && s.secs == 1) {
    m_c.S1.set_visible(true);
    m_c.S2.set_visible(true);
    m_c.T1.set_enabled(false);
    m_c.T2.set_enabled(false);
    m_c.B.set_caption("собирать");
    field().set_pen(white);
    m_c.B.set_enabled(true);
    ClearField(field());
    s.gold -= half_of_score(s.gold);
  }

  for (const LevelRow& row : kLevelRows)
    if (s.level == row.level && s.crystals >= row.crystals && (row.last || hero_in_burrow())) finish_level(row);
}

void Rules::finish_level(const LevelRow& row) {
  auto& s = m_state;
  ClearField(field());
  m_c.T1.set_enabled(false);
  m_c.T2.set_enabled(false);
  m_c.S1.set_visible(true);
  m_c.S2.set_visible(row.last);
  s.level += 1;
  if (row.last) {
    std::string host = m_site.authority;
    std::transform(host.begin(), host.end(), host.begin(), [](unsigned char ch) { return static_cast<char>(std::toupper(ch)); });
    m_c.S2.set_caption(host);
    m_c.S1.set_caption(row.message_before);
  } else {
    m_c.S1.set_caption(row.message_before + decimal(s.level) + row.message_after);
  }
  m_c.Lev1.set_caption("ур." + decimal(s.level));
  if (row.time_bonus) add_gold((kSecondsPerMinute - std::int64_t{s.secs}) * kBonusPerSecondLeft);
  show_gold();
  m_c.B.set_caption(row.last ? kToTheSiteCaption : "дальше");
  m_c.B.set_enabled(true);
  // The player reads the last message before going on to the site: the pane gets ready meanwhile.
  if (row.last) m_c.W.prepare();
  s.goal = row.goal;
}

}  // namespace timbok
