// Field repaints: which changes repaint the field, what a repainted area shows, and the brush.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "harness.h"
#include "toolkit/form.h"

namespace toolkit {
namespace {

class RepaintTest : public ::testing::Test {
protected:
  RepaintTest() {
    cairo_t* cr = cairo_create(door);
    cairo_set_source_rgb(cr, 0.5, 0.25, 0);
    cairo_paint(cr);
    cairo_destroy(cr);
    // The window's first painting.
    form.invalidate(field.bounds());
    form.flush();
  }
  ~RepaintTest() override { cairo_surface_destroy(door); }

  cairo_surface_t* door = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 4, 4);
  Form form;
  Label& edge = form.add<Label>("edge", Point{95, 10}, Label::Style{{"Liberation Sans", 13, true}, colours::black, colours::white});
  PaintBox& field = form.add<PaintBox>("field", Rect{0, 0, 100, 100}, Font{"Liberation Sans", 16, true, true}, colours::red);
  Label& outside = form.add<Label>("outside", Point{110, 10}, Label::Style{{"Liberation Sans", 11}, colours::black, colours::white});
  Picture& picture = form.add<Picture>("picture", Rect{90, 50, 20, 20}, door, true);
  StaticText& line = form.add<StaticText>("line", Point{10, 45}, StaticText::Style{{"Liberation Sans", 11, true}, colours::red, colours::white}, "abc");

  Canvas& canvas() { return field.canvas(); }
  void Blacken() {
    canvas().set_brush(colours::black);
    canvas().fill({0, 0, 100, 100}, colours::black);
  }
};

TEST_F(RepaintTest, ClockLikeLabelOverTheEdgeRepaintsItsPartAndWhitensTheBrush) {
  Blacken();
  form.dispatch([&] { edge.set_caption("00 : 01"); });
  EXPECT_EQ(canvas().brush(), colours::white);
  EXPECT_EQ(canvas().pixel(99, edge.bounds().bottom() - 1), colours::white);  // the label's white box
  EXPECT_EQ(canvas().pixel(94, 12), colours::black);                             // left of it: untouched
  EXPECT_EQ(canvas().pixel(99, 60), colours::black);                             // below it: untouched
}

TEST_F(RepaintTest, ChangesOutsideTheFieldLeaveTheBrushAlone) {
  Blacken();
  form.dispatch([&] { outside.set_caption("12345"); });
  EXPECT_EQ(canvas().brush(), colours::black);
}

// The clock's every tick: the new caption has the old one's size, and the label still repaints
// its box on the field.
TEST_F(RepaintTest, WindowlessLabelChangingCaptionAtTheSameSizeRepaintsItsBox) {
  form.dispatch([&] { edge.set_caption("00 : 01"); });
  const Rect before = edge.bounds();
  Blacken();
  form.dispatch([&] { edge.set_caption("00 : 02"); });
  ASSERT_EQ(edge.bounds(), before);
  EXPECT_EQ(canvas().brush(), colours::white);
  EXPECT_EQ(canvas().pixel(99, before.bottom() - 1), colours::white);
  EXPECT_EQ(canvas().pixel(94, before.bottom() - 1), colours::black);
}

TEST_F(RepaintTest, SameCaptionChangesNothing) {
  form.dispatch([&] { edge.set_caption("x"); });
  Blacken();
  form.dispatch([&] { edge.set_caption("x"); });
  EXPECT_EQ(canvas().brush(), colours::black);
}

TEST_F(RepaintTest, HidingAWindowedControlShowsWhiteWithTheWindowlessControlsOverIt) {
  form.dispatch([&] { line.set_caption("a much longer line reaching the picture"); });
  Blacken();
  form.dispatch([&] { line.set_visible(false); });
  const Rect b = line.bounds();
  EXPECT_EQ(canvas().brush(), colours::white);
  EXPECT_EQ(canvas().pixel(b.x + 1, b.y + 1), colours::white);
  EXPECT_EQ(canvas().pixel(b.x - 1, b.y + 1), colours::black);
  // The picture is painted again over the repainted part only.
  ASSERT_GT(b.right(), 91);
  ASSERT_GT(b.bottom(), 51);
  EXPECT_EQ(canvas().pixel(91, 51), (Colour{128, 64, 0}));
  EXPECT_EQ(canvas().pixel(91, 69), colours::black);
}

TEST_F(RepaintTest, RepaintWaitsForTheHandlerToReturn) {
  Blacken();
  form.dispatch([&] {
    line.set_visible(false);
    // Drawing after the hide, inside the handler, is overwritten by the repaint that follows.
    canvas().set_pen(colours::black);
    canvas().Rectangle(10, 45, 20, 55);
    EXPECT_EQ(canvas().pixel(11, 46), colours::black);
  });
  EXPECT_EQ(canvas().pixel(11, 46), colours::white);
}

TEST_F(RepaintTest, VisibleWindowedControlsCoverTheFieldAndDrawingThereIsLost) {
  canvas().set_pen(colours::red);
  canvas().set_brush(colours::black);
  canvas().Rectangle(0, 0, 100, 100);
  const Rect b = line.bounds();
  EXPECT_EQ(canvas().pixel(b.x + 1, b.y + 1), colours::white);
  EXPECT_EQ(canvas().pixel(b.x - 1, b.y + 1), colours::black);
  EXPECT_EQ(canvas().pixel(0, 0), colours::red);
}

TEST_F(RepaintTest, WindowedControlChangingCaptionAtTheSameSizeRepaintsOnlyItself) {
  ASSERT_EQ(measure_text(line.style().font, "abc").w, measure_text(line.style().font, "cab").w);
  canvas().set_brush(colours::black);
  form.dispatch([&] { line.set_caption("cab"); });
  EXPECT_EQ(canvas().brush(), colours::black);
  form.dispatch([&] { line.set_caption("cab and more"); });  // resized: the field repaints
  EXPECT_EQ(canvas().brush(), colours::white);
}

TEST_F(RepaintTest, ClientAreaIsTheBoundingBoxOfTheVisibleControls) {
  const Size before = form.client_size();
  EXPECT_EQ(before.w, std::max(outside.bounds().right(), picture.bounds().right()));
  EXPECT_EQ(before.h, 100);
  outside.set_caption("a very long caption that runs far to the right");
  EXPECT_EQ(form.client_size().w, outside.bounds().right());
  outside.set_visible(false);
  EXPECT_EQ(form.client_size().w, std::max(picture.bounds().right(), edge.bounds().right()));
}

struct UncoverCase {
  const char* name;
  std::optional<Rect> area;  // none: the whole window
  std::vector<Point> white;  // repainted
  std::vector<Point> black;  // left as the game drew it
  Colour brush;
};

void PrintTo(const UncoverCase& c, std::ostream* os) { *os << c.name; }

class Uncover : public RepaintTest, public ::testing::WithParamInterface<UncoverCase> {};

TEST_P(Uncover, RepaintsOnlyWhatShowsOfTheField) {
  const UncoverCase& c = GetParam();
  Blacken();
  canvas().set_pen(colours::red);
  canvas().set_font(Font{"Liberation Serif", 9}, colours::black);
  const Font before = canvas().font();
  if (c.area) form.uncover(*c.area); else form.uncover();
  for (Point p : c.white) EXPECT_EQ(canvas().pixel(p.x, p.y), colours::white) << p.x << "," << p.y;
  for (Point p : c.black) EXPECT_EQ(canvas().pixel(p.x, p.y), colours::black) << p.x << "," << p.y;
  EXPECT_EQ(canvas().brush(), c.brush);
  EXPECT_EQ(canvas().pen(), colours::red);  // a repaint leaves the pen alone
  EXPECT_EQ(canvas().font(), c.brush == colours::white ? field.font() : before);
}

// The message line `line` covers 10..(10 + its width) x 45..62; the picture sits over 90..99 x 50..69.
INSTANTIATE_TEST_SUITE_P(
    Table, Uncover,
    ::testing::Values(
        UncoverCase{"WholeWindow", std::nullopt, {{1, 1}, {50, 90}, {99, 99}, {9, 50}}, {{11, 46}}, colours::white},
        UncoverCase{"Corner", Rect{0, 0, 20, 20}, {{0, 0}, {19, 19}}, {{20, 20}, {50, 50}}, colours::white},
        UncoverCase{"OutsideTheField", Rect{100, 0, 60, 100}, {}, {{99, 0}, {99, 99}, {0, 0}}, colours::black},
        UncoverCase{"UnderTheMessageLineOnly", Rect{12, 47, 10, 10}, {}, {{12, 47}, {21, 56}}, colours::black},
        UncoverCase{"AcrossTheMessageLine", Rect{5, 40, 10, 30}, {{5, 40}, {9, 50}, {12, 69}}, {{11, 46}, {4, 50}},
                    colours::white}),
    [](const auto& test) { return std::string(test.param.name); });

struct AroundCase {
  const char* name;
  Rect area;  // meets the message line; left of the picture and the edge label
};

void PrintTo(const AroundCase& c, std::ostream* os) { *os << c.name; }

class UncoverAround : public RepaintTest, public ::testing::WithParamInterface<AroundCase> {};

// An area uncovered around a windowed control: every pixel of it is repainted but those under
// the control, whichever sides of the control the area reaches, and nothing outside it.
TEST_P(UncoverAround, RepaintsAllOfTheAreaButWhatTheControlCovers) {
  const Rect area = GetParam().area;
  const Rect under = line.bounds();
  ASSERT_FALSE(area.intersect(under).empty());
  ASSERT_LT(area.right(), picture.bounds().x);
  Blacken();
  form.uncover(area);
  int wrong = 0, white = 0;
  for (int y = 0; y < 100; ++y)
    for (int x = 0; x < 100; ++x) {
      const bool repainted = area.contains(x, y) && !under.contains(x, y);
      wrong += canvas().pixel(x, y) != (repainted ? colours::white : colours::black);
      white += repainted;
    }
  EXPECT_EQ(wrong, 0) << "of " << white << " pixels to repaint around " << under.x << "," << under.y << " "
                      << under.w << "x" << under.h;
  EXPECT_EQ(canvas().brush(), colours::white);
}

INSTANTIATE_TEST_SUITE_P(
    Table, UncoverAround,
    ::testing::Values(AroundCase{"OnEverySide", Rect{0, 35, 80, 40}}, AroundCase{"OverItsRightEnd", Rect{20, 40, 60, 10}},
                      AroundCase{"OverItsLeftEnd", Rect{0, 50, 15, 30}}, AroundCase{"WithinItsRows", Rect{2, 48, 70, 8}},
                      AroundCase{"FromItsTopDown", Rect{15, 45, 60, 40}}),
    [](const auto& test) { return std::string(test.param.name); });

TEST_F(RepaintTest, UncoverPaintsTheWindowlessControlsAgainOverTheRepaintedPart) {
  Blacken();
  form.uncover(Rect{80, 0, 20, 60});  // the label's field part and the picture's top rows
  EXPECT_EQ(canvas().pixel(99, edge.bounds().bottom() - 1), colours::white);
  EXPECT_EQ(canvas().pixel(91, 51), (Colour{128, 64, 0}));
  EXPECT_EQ(canvas().pixel(91, 61), colours::black);  // the picture below the area: not repainted
}

TEST_F(RepaintTest, UncoverUnderAControlCoveringTheWholeFieldChangesNothing) {
  auto& pane = form.add<BrowserPane>("pane", Rect{0, 0, 25, 1});
  form.dispatch([&] { pane.set_width(800), pane.set_height(600); });
  Blacken();
  canvas().set_pen(colours::red);
  canvas().Rectangle(0, 0, 100, 100);  // lost under the pane
  form.uncover();
  form.uncover(Rect{0, 0, 100, 100});
  EXPECT_EQ(canvas().brush(), colours::black);
  int changed = 0;
  for (int y = 0; y < 100; ++y)
    for (int x = 0; x < 100; ++x) changed += canvas().pixel(x, y) != colours::black;
  EXPECT_EQ(changed, 0);
}

}  // namespace
}  // namespace toolkit

namespace timbok::testing {
namespace {

namespace keys = toolkit::keys;
using toolkit::Canvas;
using toolkit::Colour;
using toolkit::colours::black;
using toolkit::colours::white;

// A control's own pixels at (x, y) in window coordinates, white where it is transparent.
Colour Painted(const toolkit::Control& c, int x, int y) {
  const toolkit::Rect& b = c.bounds();
  cairo_surface_t* img = cairo_image_surface_create(CAIRO_FORMAT_RGB24, b.w, b.h);
  cairo_t* cr = cairo_create(img);
  cairo_set_source_rgb(cr, 1, 1, 1);
  cairo_paint(cr);
  c.paint(cr);
  cairo_destroy(cr);
  cairo_surface_flush(img);
  auto* row = reinterpret_cast<std::uint32_t*>(cairo_image_surface_get_data(img) + (y - b.y) * cairo_image_surface_get_stride(img));
  Colour p = Colour::from_pixel(row[x - b.x]);
  cairo_surface_destroy(img);
  return p;
}

class GameUncover : public ::testing::Test {
protected:
  TForm1 w{kHost};
  Canvas& canvas() { return w.PB.canvas(); }

  // An attempt lost by leaving the field hides the message lines, so the next start repaints
  // nothing and leaves the first crystal's black brush behind.
  void StartWithABlackBrush() {
    w.form.click(w.B);
    w.form.key(keys::right);
    w.form.clock().advance_to(5000);
    ASSERT_FALSE(w.T2.enabled());
    w.form.click(w.B);
    ASSERT_EQ(canvas().brush(), black);
    ASSERT_EQ(canvas().pixel(1, 100), toolkit::colours::silver);  // the new attempt's frame
  }
};

TEST_F(GameUncover, FieldIsWhiteAgainButForTheClockAndTheDoorAndTheBrushTurnsWhite) {
  ASSERT_NO_FATAL_FAILURE(StartWithABlackBrush());
  const toolkit::Control* focus = w.form.focus();
  const auto due = w.form.clock().next_due();
  w.form.uncover();
  EXPECT_EQ(canvas().brush(), white);
  EXPECT_EQ(canvas().pen(), toolkit::colours::green);
  EXPECT_EQ(w.form.focus(), focus);
  EXPECT_EQ(w.form.clock().next_due(), due);
  EXPECT_EQ(w.form.clock().now(), 5000u);

  const toolkit::Rect clock = w.ta.bounds(), door = w.Image1.bounds(), strip = w.W.bounds();
  ASSERT_EQ(clock.x, 317);
  int wrong = 0, drawn = 0;
  for (int y = 0; y < 320; ++y)
    for (int x = 0; x < 320; ++x) {
      if (strip.contains(x, y)) continue;  // under the browser pane's strip: not shown, not repainted
      // Later controls are painted over earlier ones: the door over the clock label.
      Colour want = door.contains(x, y) ? Painted(w.Image1, x, y) : clock.contains(x, y) ? Painted(w.ta, x, y) : white;
      wrong += canvas().pixel(x, y) != want;
      drawn += want != white;
    }
  EXPECT_EQ(wrong, 0);
  EXPECT_GT(drawn, 100);  // the door's and the clock's columns are not blank
}

// The top row uncovered beside the browser pane's strip, as a window moved off the window's top
// edge leaves it: the field shows right of the strip, so it is repainted and the brush turns
// white; the strip alone is no part of the field that shows.
TEST_F(GameUncover, TheTopRowBesideThePaneStripIsRepainted) {
  const toolkit::Rect strip = w.W.bounds();
  ASSERT_EQ(strip.y, 0);
  ASSERT_EQ(strip.h, 1);
  ASSERT_NO_FATAL_FAILURE(StartWithABlackBrush());
  w.form.uncover(strip);
  EXPECT_EQ(canvas().brush(), black) << "nothing of the field shows under the strip";
  w.form.uncover(toolkit::Rect{strip.x, 0, strip.w + 75, 1});
  EXPECT_EQ(canvas().brush(), white);
}

// The first pursuer tick of an attempt started just before it erases foe1's start place with
// the brush: a black disc without a repaint since the start, white after one.
TEST_F(GameUncover, DecidesTheColourOfTheFirstEraseAfterTheStart) {
  for (bool uncover : {false, true}) {
    TForm1 g{kHost};
    g.form.click(g.B);
    g.form.key(keys::right);
    g.form.clock().advance_to(5460);  // lost at 5000; the pursuers tick next at 5500, the hero at 5510
    g.form.click(g.B);
    ASSERT_EQ(g.PB.canvas().brush(), black);
    if (uncover) g.form.uncover();
    ASSERT_TRUE(g.form.clock().run_until(g.T3));
    ASSERT_EQ(g.rules.state().foe1.body.x1, 106) << "foe1 moved off its start place";
    // Inside the old disc, outside its eyes and mouth and the new disc.
    EXPECT_EQ(g.PB.canvas().pixel(103, 110), uncover ? white : black) << "uncover " << uncover;
  }
}

TEST_F(GameUncover, FullSizePaneHidesTheFieldAndUncoverChangesNothing) {
  auto& s = w.rules.state();
  s.level = 5;
  w.form.click(w.B);
  s.hero.body = {140, 200, 160, 220, 150, 210};
  s.hero.step = {0, 0};
  s.crystal.x = 5000;
  s.crystal.y = 5000;
  s.crystals = 20;
  ASSERT_TRUE(w.form.clock().run_until(w.T2));
  w.form.click(w.B);  // to the site: the pane fills the window
  ASSERT_EQ(w.W.bounds(), (toolkit::Rect{0, 0, 800, 600}));
  canvas().set_brush(black);
  std::vector<Colour> before;
  for (int y = 0; y < 320; ++y)
    for (int x = 0; x < 320; ++x) before.push_back(canvas().pixel(x, y));
  const toolkit::Font font = canvas().font();

  w.form.uncover();
  EXPECT_EQ(canvas().brush(), black);
  EXPECT_EQ(canvas().font(), font);
  int changed = 0;
  for (int y = 0; y < 320; ++y)
    for (int x = 0; x < 320; ++x) changed += canvas().pixel(x, y) != before[static_cast<std::size_t>(y * 320 + x)];
  EXPECT_EQ(changed, 0);
}

}  // namespace
}  // namespace timbok::testing

namespace toolkit {
namespace {

// The labels' kept pixels are the pixels painted afresh: the same texts again, other texts of
// the same size, one text in two styles, an empty caption.
TEST(LookCache, KeptLabelsShowWhatAFreshPaintShows) {
  const std::vector<std::pair<int, std::string>> steps = {
      {0, "00 : 01"}, {0, "00 : 02"}, {1, "00 : 01"}, {0, "00 : 01"}, {1, "кристалы:0/5"},
      {0, ""},        {0, "00 : 59"}, {1, "00 : 02"}, {0, "00 : 02"}, {1, ""}};
  const auto play = [&](bool kept) {
    Form::set_look_cache(kept);
    Form form;
    PaintBox& field = form.add<PaintBox>("field", Rect{0, 0, 120, 60}, Font{}, colours::red);
    Label* labels[] = {
        &form.add<Label>("a", Point{10, 10}, Label::Style{{"Liberation Sans", 13, true}, colours::black, colours::white}),
        &form.add<Label>("b", Point{10, 10}, Label::Style{{"Liberation Sans", 11}, colours::navy, std::nullopt})};
    std::vector<std::vector<Colour>> shots;
    for (const auto& step : steps) {
      form.dispatch([&] { labels[step.first]->set_caption(step.second); });
      std::vector<Colour> shot;
      for (int y = 0; y < 60; ++y)
        for (int x = 0; x < 120; ++x) shot.push_back(field.canvas().pixel(x, y));
      shots.push_back(std::move(shot));
    }
    Form::set_look_cache(true);
    return shots;
  };
  const auto fresh = play(false);
  play(true);  // fills the cache
  const auto kept = play(true);
  ASSERT_EQ(kept.size(), fresh.size());
  for (std::size_t i = 0; i < fresh.size(); ++i) EXPECT_TRUE(kept[i] == fresh[i]) << "after step " << i;
}

}  // namespace
}  // namespace toolkit
