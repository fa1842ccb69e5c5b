// The handlers, each doing its steps in order; the order of the random draws is part of the game.
#include "game/rules.h"

#include <algorithm>
#include <cctype>

#include "game/figures.h"
#include "game/score.h"

namespace timbok {
namespace {

using toolkit::colours::white;

constexpr int kLeft = 37, kUp = 38, kRight = 39, kDown = 40;

std::string Num(std::int64_t v) { return std::to_string(v); }

struct LevelRow {
  std::int32_t level;
  std::int32_t crystals;
  const char* message_before;
  const char* message_after;
  std::int32_t goal;
  bool time_bonus;
};

// Tested in this order, each on the level the row before may have just set.
constexpr LevelRow kLevelRows[] = {
    {1, 8, "МОЛОДЕЦ, следующий ", "-й уровень", 12, true},
    {0, 5, "ТАК ДЕРЖАТЬ, следуй на ", "-й уровень", 8, false},
    {2, 12, "ОТЛИЧНО, дальше на ", "-й уровень", 15, false},
    {3, 15, "ИДЕАЛЬНО, продвигайся на ", "-й уровень", 17, false},
    {4, 17, "ЗДОРОВО, попробуй ", "-й уровень...", 20, false},
};

}  // namespace

Rules::Rules(const Controls& controls, std::string site_host) : m_c(controls), m_site_host(std::move(site_host)) {}

void Rules::AddGold(std::int64_t delta) { m_state.gold = saturating_add(m_state.gold, delta); }

void Rules::ShowGold() { m_c.gold1.set_caption(Num(m_state.gold)); }

bool Rules::HeroInBurrow() const {
  const auto& b = m_state.hero.body;
  return b.cx > 300 && b.cy > 200 && b.cy < 230;
}

void Rules::FormCreate() {
  auto& s = m_state;
  s.level = 0;
  s.goal = 5;
  m_c.Lev1.set_caption("ур." + Num(s.level));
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
  s.hero.mouth = StartMouth(Face::hero);
  s.foe1.mouth = StartMouth(Face::foe1);
  s.foe2.mouth = StartMouth(Face::foe2);

  m_c.B.set_enabled(false);  // the focus passes to the window, which then gets the arrow keys

  // Painted with the colours as they stand; the wipe covers both but for the block by the door.
  m_c.field.Ellipse(s.hero.body.x1, s.hero.body.y1, s.hero.body.x2, s.hero.body.y2);
  m_c.field.Ellipse(s.foe1.body.x1, s.foe1.body.y1, s.foe1.body.x2, s.foe1.body.y2);
  WipeField(m_c.field);

  s.hero.body = StartBody(Face::hero);
  s.foe1.body = StartBody(Face::foe1);
  s.foe2.body = StartBody(Face::foe2);

  // A hero stopped at the end of the last attempt must not stay stopped in this one.
  if (m_c.T1.interval() == 0) m_c.T1.set_interval(static_cast<std::uint32_t>(50 - 2 * s.level));
  m_c.T1.set_enabled(true);
  m_c.T2.set_enabled(true);
  m_c.T3.set_enabled(true);

  s.hero.step = {-3, 0};
  StartEyes(Face::hero, s.hero);
  StartEyes(Face::foe1, s.foe1);
  StartEyes(Face::foe2, s.foe2);

  PlaceFirstCrystal(m_c.field, s.crystal, m_random);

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

  if (m_c.B.caption() == "на сайт") {
    m_c.B.set_visible(false);
    m_c.Bstop.set_visible(false);
    m_c.W.set_height(600);
    m_c.W.set_width(800);
    m_c.W.navigate("https://" + m_site_host + "/");  // a refusal ends the handler here
  }

  ShowGold();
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
    case kDown: step = {0, -3}; break;
    case kUp: step = {0, 3}; break;
    case kLeft: step = {-3, 0}; break;
    case kRight: step = {3, 0}; break;
    default: break;
  }
}

void Rules::T1Timer() {
  auto& s = m_state;
  // Faster with every level and crystal; at the limit the hero stops instead of waiting weeks.
  const std::int64_t interval = 50 - 2 * std::int64_t{s.level} - 2 * std::int64_t{s.crystals};
  m_c.T1.set_interval(static_cast<std::uint32_t>(std::max<std::int64_t>(interval, 0)));

  EraseFigure(m_c.field, s.hero);
  MoveFigure(s.hero);
  DrawFigure(m_c.field, s.hero);

  ShowGold();
  if (Touches(s.crystal, s.hero.body.cx, s.hero.body.cy)) {
    AddGold(100);
    RespawnCrystal(m_c.field, s.crystal, m_random);
    s.crystals += 1;
  }
  m_c.ll.set_caption("кристалы:" + Num(s.crystals) + "/" + Num(s.goal));
}

void Rules::T3Timer() {
  auto& s = m_state;
  s.foe1.step.dx = 6 * (m_random.RandomInt(3) - 1);
  s.foe1.step.dy = 6 * (m_random.RandomInt(3) - 1);
  EraseFigure(m_c.field, s.foe1);
  MoveFigure(s.foe1);
  DrawFigure(m_c.field, s.foe1);

  if (s.crystals > 5) {
    // Drifts left and down the screen, each axis that way two times in three.
    s.foe2.step.dx = m_random.RandomInt(3) - 1 == 1 ? 6 : -6;
    s.foe2.step.dy = m_random.RandomInt(3) - 1 == 1 ? 6 : -6;
    EraseFigure(m_c.field, s.foe2);
    MoveFigure(s.foe2);
    DrawFigure(m_c.field, s.foe2);
  }

  if (s.crystals > 5 && Bumps(s.hero, s.foe2.body.cx, s.foe2.body.cy)) AddGold(-500);
  if (Bumps(s.hero, s.foe1.body.cx, s.foe1.body.cy)) {
    AddGold(-500);
    ShowGold();
  }
  // An unmoved foe2 still takes a crystal that comes near its place.
  for (const TFigure* thief : {&s.foe1, &s.foe2}) {
    if (Touches(s.crystal, thief->body.cx, thief->body.cy)) {
      AddGold(-200);
      ShowGold();
      RespawnCrystal(m_c.field, s.crystal, m_random);
    }
  }
}

void Rules::T2Timer() {
  auto& s = m_state;
  m_c.ta.set_caption(s.minsPad + Num(s.mins) + " : " + s.secsPad + Num(s.secs));

  s.secs += 1;
  if (s.secs >= 60) {
    s.mins += 1;
    s.secsPad.assign(1, '0');
    s.secs = 0;
  }
  if (s.secs > 9) s.secsPad.clear();
  if (s.mins > 9) s.minsPad.clear();

  const auto& hero = s.hero.body;
  if (hero.x2 > 320) s.strays += 1;

  // Left the field: the right edge outside the burrow opening, or any other edge.
  if ((hero.x2 >= 320 && (hero.cy < 200 || hero.cy > 230)) || hero.y2 >= 320 || hero.y1 <= 0 || hero.x1 <= 0 ||
      s.strays >= 5) {
    ClearField(m_c.field);
    m_c.B.set_enabled(true);
    AddGold(-1000);
    m_c.T1.set_enabled(false);
    m_c.T2.set_enabled(false);
    m_c.field.TextOut(40, 52, "Ты вышел за рамки, прощай..");
  }

  // The sixtieth tick; the test matches this one moment only.
  if (s.mins == 1 && s.secs == 1) {
    m_c.S1.set_visible(true);
    m_c.S2.set_visible(true);
    m_c.T1.set_enabled(false);
    m_c.T2.set_enabled(false);
    m_c.B.set_caption("собирать");
    m_c.field.set_pen(white);
    m_c.B.set_enabled(true);
    ClearField(m_c.field);
    s.gold -= half_of_score(s.gold);
  }

  for (const LevelRow& row : kLevelRows) {
    if (s.level != row.level || s.crystals < row.crystals || !HeroInBurrow()) continue;
    ClearField(m_c.field);
    m_c.T1.set_enabled(false);
    m_c.T2.set_enabled(false);
    m_c.S1.set_visible(true);
    m_c.S2.set_visible(false);
    s.level += 1;
    m_c.S1.set_caption(row.message_before + Num(s.level) + row.message_after);
    m_c.Lev1.set_caption("ур." + Num(s.level));
    if (row.time_bonus) AddGold((60 - std::int64_t{s.secs}) * 10);
    ShowGold();
    m_c.B.set_caption("дальше");
    m_c.B.set_enabled(true);
    s.goal = row.goal;
  }

  // The final win needs no burrow.
  if (s.level == 5 && s.crystals >= 20) {
    ClearField(m_c.field);
    m_c.T1.set_enabled(false);
    m_c.T2.set_enabled(false);
    m_c.S1.set_visible(true);
    m_c.S2.set_visible(true);
    s.level += 1;
    std::string host = m_site_host;
    std::transform(host.begin(), host.end(), host.begin(), [](unsigned char ch) { return static_cast<char>(std::toupper(ch)); });
    m_c.S2.set_caption(host);
    m_c.S1.set_caption("КРУТО!! жми на старт и ПОСЕТИ САЙТ: ");
    m_c.Lev1.set_caption("ур." + Num(s.level));
    ShowGold();
    m_c.B.set_caption("на сайт");
    m_c.B.set_enabled(true);
    s.goal = 1000;
  }
}

}  // namespace timbok
