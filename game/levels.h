// The level table and the game's other numbers: the timers' pace, the faces' steps, the field and
// the burrow, the score. The rules and the window's layout both take them from here.
#pragma once

#include <cstdint>

namespace timbok {

// Timer intervals in milliseconds. The hero's timer starts at kHeroFirstInterval and is
// kHeroSpeedUp shorter for every level and every crystal.
inline constexpr std::int32_t kHeroFirstInterval = 50;
inline constexpr std::int32_t kHeroSpeedUp = 2;
inline constexpr std::int32_t kRefereeInterval = 1000;  // the clock's second
inline constexpr std::int32_t kPursuersInterval = 500;

// Pixels per move, on either axis.
inline constexpr std::int32_t kHeroStep = 3;
inline constexpr std::int32_t kPursuerStep = 6;

// foe2 walks, and costs for bumps, only while the hero holds more crystals than this.
inline constexpr std::int32_t kSecondPursuerAfter = 5;

// The field is a square; the burrow is the opening in its right edge, kBurrowTop < cy < kBurrowBottom.
// The hero is in it once its centre is past kBurrowEntry.
inline constexpr std::int32_t kFieldSize = 320;
inline constexpr std::int32_t kBurrowTop = 200;
inline constexpr std::int32_t kBurrowBottom = 230;
inline constexpr std::int32_t kBurrowEntry = 300;

// The last pixel of a side: the field's frame is drawn there.
inline constexpr std::int32_t kFieldLast = kFieldSize - 1;
// A wipe spares the band of the message lines, kMessagesTop ≤ y < kMessagesBottom; the first
// wipe of an attempt also spares the burrow's column, x ≥ kBurrowColumn.
inline constexpr std::int32_t kMessagesTop = 190;
inline constexpr std::int32_t kMessagesBottom = 235;
inline constexpr std::int32_t kBurrowColumn = 310;

// A crystal lies within kCrystalSpread of kCrystalMargin from the field's top-left corner (the
// first one of an attempt without the margin), so its corner is at most kCrystalFarthest.
inline constexpr std::int32_t kCrystalSpread = 300;
inline constexpr std::int32_t kCrystalMargin = 10;
inline constexpr std::int32_t kCrystalFarthest = kCrystalSpread + kCrystalMargin - 1;
// How near a point must come to take the crystal (sideways, above, below its corner), and to
// bump the hero (any way from its centre).
inline constexpr std::int32_t kCrystalReachSideways = 14;
inline constexpr std::int32_t kCrystalReachAbove = 12;
inline constexpr std::int32_t kCrystalReachBelow = 16;
inline constexpr std::int32_t kBumpReach = 20;

// The caption of the start button when the last level is behind: its press opens the site.
inline constexpr const char* kToTheSiteCaption = "на сайт";

// The crystals the first level asks for, before any row of the table has set the goal.
inline constexpr std::int32_t kFirstGoal = 5;
// The referee's ticks with the hero's right edge past the field that end the attempt.
inline constexpr std::int32_t kStraysAllowed = 5;
// The clock's seconds to the minute; the time bonus pays for each one left of the first minute.
inline constexpr std::int32_t kSecondsPerMinute = 60;
// Where the field says the hero left it, its top-left corner.
inline constexpr std::int32_t kLeftFieldTextX = 40;
inline constexpr std::int32_t kLeftFieldTextY = 52;
// The site's pane, which the window grows to hold.
inline constexpr std::int32_t kSiteWidth = 800;
inline constexpr std::int32_t kSiteHeight = 600;

// Score.
inline constexpr std::int32_t kCrystalGold = 100;
inline constexpr std::int32_t kBumpPenalty = 500;  // per pursuers tick on the hero
inline constexpr std::int32_t kTheftPenalty = 200;
inline constexpr std::int32_t kLeftFieldPenalty = 1000;
inline constexpr std::int32_t kBonusPerSecondLeft = 10;

struct LevelRow {
  std::int32_t level;
  std::int32_t crystals;
  const char* message_before;  // S1 says this, the new level, then message_after
  const char* message_after;
  std::int32_t goal;
  bool time_bonus;
  bool last;  // the final win: won anywhere, not only in the burrow; the level is not named, S2
              // names the site and B leads there
};

// Tested in this order, each on the level the row before may have just set.
inline constexpr LevelRow kLevelRows[] = {
    {1, 8, "МОЛОДЕЦ, следующий ", "-й уровень", 12, true, false},
    {0, 5, "ТАК ДЕРЖАТЬ, следуй на ", "-й уровень", 8, false, false},
    {2, 12, "ОТЛИЧНО, дальше на ", "-й уровень", 15, false, false},
    {3, 15, "ИДЕАЛЬНО, продвигайся на ", "-й уровень", 17, false, false},
    {4, 17, "ЗДОРОВО, попробуй ", "-й уровень...", 20, false, false},
    {5, 20, "КРУТО!! жми на старт и ПОСЕТИ САЙТ: ", "", 1000, false, true},
};

}  // namespace timbok
