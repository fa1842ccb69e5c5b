// Field repaints: which changes repaint the field, what a repainted area shows, and the brush.
#include <gtest/gtest.h>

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

}  // namespace
}  // namespace toolkit
