// The form's one field: windowed controls cover it whenever they were made, and a second paint
// box is refused. Guards the fault where windowed controls made before the paint box never
// masked it, so drawing under a message line showed, and a second paint box silently replaced
// the first.
#include <gtest/gtest.h>

#include <ostream>
#include <stdexcept>
#include <string>
#include <utility>

#include "toolkit/form.h"

namespace toolkit {
namespace {

const Font kFont{"Liberation Sans", 11};
const StaticText::Style kLine{kFont, colours::red, colours::white};

enum class Made { before_field, after_field };

struct CoverCase {
  const char* name;
  ControlKind kind;  // static_text, browser_pane or label
  Made made;
  bool visible;
  bool covers;
};

void PrintTo(const CoverCase& c, std::ostream* os) { *os << c.name; }

class FieldCover : public ::testing::TestWithParam<CoverCase> {};

Control& AddControl(Form& form, ControlKind kind) {
  switch (kind) {
    case ControlKind::static_text: return form.add<StaticText>("S1", Point{10, 10}, kLine, "abc");
    case ControlKind::browser_pane: return form.add<BrowserPane>("W", Rect{10, 10, 30, 12});
    default: return form.add<Label>("ll", Point{10, 10}, Label::Style{kFont, colours::black, colours::white}, "abc");
  }
}

TEST_P(FieldCover, DrawingUnderAVisibleWindowedControlIsLost) {
  const CoverCase& c = GetParam();
  Form form;
  Control* control = c.made == Made::before_field ? &AddControl(form, c.kind) : nullptr;
  if (control) control->set_visible(c.visible);
  PaintBox& field = form.add<PaintBox>("PB", Rect{0, 0, 100, 100}, Font{"Liberation Sans", 16, true, true}, colours::red);
  if (!control) {
    control = &AddControl(form, c.kind);
    control->set_visible(c.visible);
  }
  Canvas& canvas = field.canvas();
  canvas.set_pen(colours::black);
  canvas.set_brush(colours::black);
  canvas.Rectangle(0, 0, 100, 100);

  const Rect& b = control->bounds();
  ASSERT_FALSE(b.empty());
  for (auto [x, y] : {std::pair{b.x, b.y}, {b.right() - 1, b.bottom() - 1}, {b.x + b.w / 2, b.y + b.h / 2}}) {
    EXPECT_EQ(canvas.covered(x, y), c.covers) << x << "," << y;
    EXPECT_EQ(canvas.pixel(x, y), c.covers ? colours::white : colours::black) << x << "," << y;
  }
  EXPECT_EQ(canvas.pixel(b.x - 1, b.y), colours::black);  // beside it the drawing shows
  EXPECT_EQ(canvas.pixel(b.x, b.bottom()), colours::black);
}

INSTANTIATE_TEST_SUITE_P(
    Table, FieldCover,
    ::testing::Values(
        CoverCase{"MessageLineMadeBeforeTheField", ControlKind::static_text, Made::before_field, true, true},
        CoverCase{"BrowserPaneMadeBeforeTheField", ControlKind::browser_pane, Made::before_field, true, true},
        CoverCase{"MessageLineMadeAfterTheField", ControlKind::static_text, Made::after_field, true, true},
        CoverCase{"HiddenMessageLineMadeBeforeTheField", ControlKind::static_text, Made::before_field, false, false},
        CoverCase{"HiddenBrowserPaneMadeAfterTheField", ControlKind::browser_pane, Made::after_field, false, false},
        CoverCase{"WindowlessLabelMadeBeforeTheField", ControlKind::label, Made::before_field, true, false}),
    [](const ::testing::TestParamInfo<CoverCase>& p) { return p.param.name; });

TEST(FieldCover, HidingALineMadeBeforeTheFieldUncoversIt) {
  Form form;
  StaticText& line = form.add<StaticText>("S1", Point{10, 10}, kLine, "abc");
  PaintBox& field = form.add<PaintBox>("PB", Rect{0, 0, 100, 100}, kFont, colours::red);
  ASSERT_TRUE(field.canvas().covered(12, 12));
  line.set_visible(false);
  EXPECT_FALSE(field.canvas().covered(12, 12));
}

TEST(SecondPaintBox, IsRefusedAndTheFirstStaysTheField) {
  Form form;
  PaintBox& first = form.add<PaintBox>("PB", Rect{0, 0, 100, 100}, kFont, colours::red);
  form.add<StaticText>("S1", Point{10, 10}, kLine, "abc");
  const std::size_t controls = form.controls().size();

  EXPECT_THROW(form.add<PaintBox>("PB2", Rect{0, 0, 50, 50}, kFont, colours::red), std::logic_error);

  EXPECT_EQ(form.controls().size(), controls);
  EXPECT_EQ(form.find("PB2"), nullptr);
  EXPECT_EQ(form.field(), &first);
  // The first field still repaints and is still covered by the message line.
  first.canvas().fill({0, 0, 100, 100}, colours::black);
  form.dispatch([&] { form.invalidate({60, 60, 5, 5}); });
  EXPECT_EQ(first.canvas().pixel(62, 62), colours::white);
  EXPECT_TRUE(first.canvas().covered(12, 12));
}

TEST(SecondPaintBox, IsNotAToolkitErrorAHandlerWouldReport) {
  // Error is what a handler meets and the form shows; a layout fault must not be swallowed.
  Form form;
  form.add<PaintBox>("PB", Rect{0, 0, 100, 100}, kFont, colours::red);
  std::string reported;
  form.on_error = [&](const std::string& m) { reported = m; };
  EXPECT_THROW(form.dispatch([&] { form.add<PaintBox>("PB2", Rect{0, 0, 10, 10}, kFont, colours::red); }),
               std::logic_error);
  EXPECT_EQ(reported, "");
}

}  // namespace
}  // namespace toolkit
