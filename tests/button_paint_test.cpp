// A button's own painter: face and border, the picture with its key colour see-through or
// greyed, the picture's place with and without a caption, and the dotted focus rectangle.
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "harness.h"
#include "toolkit/form.h"

namespace toolkit {
namespace {

// A colour that prints itself in failure messages.
struct Rgb {
  int r = 0, g = 0, b = 0;
  constexpr Rgb(int r_, int g_, int b_) : r(r_), g(g_), b(b_) {}
  constexpr Rgb(Colour c) : r(c.r), g(c.g), b(c.b) {}  // NOLINT: a Colour is an Rgb
  bool operator==(const Rgb&) const = default;
  friend std::ostream& operator<<(std::ostream& o, const Rgb& c) {
    return o << "(" << c.r << ", " << c.g << ", " << c.b << ")";
  }
};

struct Pixel {
  Rgb colour;
  int alpha;
};

// The button painted on a transparent surface of its own size, as the window shows it.
class Painted {
public:
  explicit Painted(const Control& c)
      : m_s(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, c.bounds().w, c.bounds().h)) {
    cairo_t* cr = cairo_create(m_s);
    c.paint(cr);
    cairo_destroy(cr);
    cairo_surface_flush(m_s);
  }
  ~Painted() { cairo_surface_destroy(m_s); }
  Painted(const Painted&) = delete;
  Painted& operator=(const Painted&) = delete;
  int width() const { return cairo_image_surface_get_width(m_s); }
  int height() const { return cairo_image_surface_get_height(m_s); }
  Pixel at(int x, int y) const {
    const auto* row = cairo_image_surface_get_data(m_s) + y * cairo_image_surface_get_stride(m_s);
    const std::uint32_t p = reinterpret_cast<const std::uint32_t*>(row)[x];
    return {Colour::from_pixel(p), static_cast<int>(p >> 24)};
  }
  Rgb colour(int x, int y) const {
    Pixel p = at(x, y);
    EXPECT_EQ(p.alpha, 255) << "at " << x << ", " << y;
    return p.colour;
  }

  // The outline `inset` pixels in from the edges: how many of its pixels of even x + y are in
  // the window-text colour, how many there are, and how many of its odd ones are.
  struct Dots {
    int even_dark = 0, even = 0, odd_dark = 0;
  };
  Dots dots(int inset) const {
    Dots d;
    const int l = inset, t = inset, r = width() - 1 - inset, b = height() - 1 - inset;
    auto visit = [&](int x, int y) {
      const bool dark = at(x, y).alpha == 255 && at(x, y).colour == Rgb(colours::window_text);
      if ((x + y) % 2 == 0) ++d.even, d.even_dark += dark;
      else d.odd_dark += dark;
    };
    for (int x = l; x <= r; ++x) visit(x, t), visit(x, b);
    for (int y = t + 1; y < b; ++y) visit(l, y), visit(r, y);
    return d;
  }

private:
  cairo_surface_t* m_s;
};

constexpr Colour kKey{0, 200, 0}, kBlue{0, 0, 255};
// The window's look the buttons keep: border, the face's top and bottom rows, and the flat
// paler face and border of a disabled button.
constexpr Rgb kBorder{0xcd, 0xc7, 0xc2}, kFaceTop{0xfb, 0xfa, 0xfa}, kFaceBottom{0xf6, 0xf5, 0xf4};
constexpr Rgb kBorderDisabled{0xd5, 0xd0, 0xcc}, kFaceDisabled{0xfa, 0xf9, 0xf8};
// A greyed picture pixel: its lightness (3 red, 6 green, 1 blue, in tenths) in a pale grey.
constexpr Rgb Greyed(Rgb c) {
  const int g = 128 + (c.r * 3 + c.g * 6 + c.b) / 10 / 3;
  return {g, g, g};
}

// A 40 x 24 picture on the key colour (its lower-left pixel) with a white block, which must stay
// white, a red block that runs under the focus rectangle and out under the border, and a blue
// pixel. Shown at (2, -4), or (2, -2) while the button has a caption.
cairo_surface_t* TestPicture() {
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 40, 24);
  cairo_t* cr = cairo_create(s);
  auto fill = [cr](Colour c, int x, int y, int w, int h) {
    cairo_set_source_rgb(cr, c.r / 255.0, c.g / 255.0, c.b / 255.0);
    cairo_rectangle(cr, x, y, w, h);
    cairo_fill(cr);
  };
  fill(kKey, 0, 0, 40, 24);
  fill(colours::white, 10, 8, 4, 4);
  fill(colours::red, 20, 0, 8, 24);
  fill(kBlue, 6, 12, 1, 1);
  cairo_destroy(cr);
  return s;
}

struct PaintCase {
  const char* name;
  bool enabled;
  bool took_focus;  // clicked, before being disabled where it is disabled
  bool caption;
  friend void PrintTo(const PaintCase& c, std::ostream* o) { *o << c.name; }
};

class ButtonPaint : public ::testing::TestWithParam<PaintCase> {
protected:
  ButtonPaint() : m_picture(TestPicture()) {}
  ~ButtonPaint() override { cairo_surface_destroy(m_picture); }
  cairo_surface_t* m_picture;
};

TEST_P(ButtonPaint, ShowsFaceBorderPictureAndFocusAsTheWindowDoes) {
  const PaintCase& c = GetParam();
  Form form;
  auto& b = form.add<Button>("b", Rect{10, 10, 36, 16}, Button::Glyph{m_picture, {2, -4}, {2, -2}});
  auto& other = form.add<Button>("other", Rect{60, 10, 36, 16}, Button::Glyph{m_picture, {2, -4}, {2, -2}});
  form.click(c.took_focus ? b : other);
  if (c.caption) b.set_caption("дальше");
  if (!c.enabled) b.set_enabled(false);
  // A disabled button gives the focus up, so it never shows the rectangle.
  const bool rectangle = c.took_focus && c.enabled;
  ASSERT_EQ(form.focus() == &b, rectangle);

  Painted p(b);
  const Rgb border = c.enabled ? kBorder : kBorderDisabled;
  EXPECT_EQ(p.colour(0, 8), border);
  EXPECT_EQ(p.colour(35, 8), border);
  EXPECT_EQ(p.colour(18, 15), border);
  EXPECT_EQ(p.colour(25, 0), border) << "the picture is cut to the face";
  // The rounded corner lets what lies under the button show through.
  EXPECT_GT(p.at(0, 0).alpha, 0);
  EXPECT_LT(p.at(0, 0).alpha, 255);

  // Key-coloured picture pixels show the face: its top row, its bottom row.
  EXPECT_EQ(p.colour(5, 1), c.enabled ? kFaceTop : kFaceDisabled);
  EXPECT_EQ(p.colour(5, 14), c.enabled ? kFaceBottom : kFaceDisabled);
  // The picture's other colours, white among them, are its own or greyed.
  auto shown = [&](Rgb col) { return c.enabled ? col : Greyed(col); };
  EXPECT_EQ(p.colour(22, 5), shown(colours::red));
  const int dy = c.caption ? 2 : 0;  // a caption moves the picture 2 rows down here
  EXPECT_EQ(p.colour(12, 4 + dy), shown(colours::white));
  EXPECT_EQ(p.colour(15, 7 + dy), shown(colours::white));
  EXPECT_EQ(p.colour(8, 8 + dy), shown(kBlue));
  EXPECT_NE(p.colour(12, c.caption ? 4 : 9), shown(colours::white)) << "the white block is not where the other offset puts it";
  EXPECT_EQ(p.colour(8, c.caption ? 8 : 10), p.colour(5, c.caption ? 8 : 10)) << "no blue where the other offset puts it";

  // The dotted rectangle: every other pixel of the outline 3 pixels in, over the picture too.
  Painted::Dots d = p.dots(Button::kFocusInset);
  EXPECT_EQ(d.even, 38);  // half of the (30 + 10) * 2 - 4 pixels of a 30 x 10 outline
  EXPECT_EQ(d.even_dark, rectangle ? d.even : 0);
  EXPECT_EQ(d.odd_dark, 0);
  EXPECT_EQ(p.colour(23, 3), rectangle ? Rgb(colours::window_text) : shown(colours::red));
  EXPECT_EQ(p.colour(22, 3), shown(colours::red));
  EXPECT_EQ(p.dots(Button::kFocusInset - 1).even_dark, 0) << "nothing outside the rectangle";
  EXPECT_EQ(p.dots(Button::kFocusInset + 1).even_dark, 0) << "nothing inside it";
}

INSTANTIATE_TEST_SUITE_P(
    Table, ButtonPaint,
    ::testing::Values(PaintCase{"Enabled", true, false, false}, PaintCase{"EnabledWithCaption", true, false, true},
                      PaintCase{"Focused", true, true, false}, PaintCase{"FocusedWithCaption", true, true, true},
                      PaintCase{"Disabled", false, false, false}, PaintCase{"DisabledWithCaption", false, false, true},
                      PaintCase{"DisabledAfterTakingTheFocus", false, true, false},
                      PaintCase{"DisabledAfterTakingTheFocusWithCaption", false, true, true}),
    [](const auto& test) { return std::string(test.param.name); });

// The game's two buttons: the rectangle follows the focus that the keys move, and the browser
// pane holding it leaves both buttons plain.
TEST(GameButtons, TheFocusRectangleFollowsTheKeyboardFocus) {
  timbok::TForm1 w(timbok::testing::kHost);
  auto shows = [&](const Button& b) {
    Painted::Dots d = Painted(b).dots(Button::kFocusInset);
    EXPECT_EQ(d.odd_dark, 0) << b.name();
    if (d.even_dark == d.even) return true;
    EXPECT_EQ(d.even_dark, 0) << b.name() << " shows part of a rectangle";
    return false;
  };
  struct Step {
    const char* input;  // "" for the start-up state
    const char* focus;
  } steps[] = {{"", "W"},           {"tab", "B"},   {"tab", "Bstop"},  {"tab", "W"},    {"backtab", "Bstop"},
               {"key 37", "B"},     {"key 38", "W"}, {"key 39", "B"},  {"key 40", "Bstop"}, {"click B", "form"}};
  for (const Step& s : steps) {
    const std::string in = s.input;
    if (in == "tab") w.form.tab(false);
    else if (in == "backtab") w.form.tab(true);
    else if (in.starts_with("key ")) w.form.key(std::stoi(in.substr(4)));
    else if (in == "click B") w.form.click(w.B);
    ASSERT_EQ(w.form.focus() ? w.form.focus()->name() : "form", s.focus) << in;
    EXPECT_EQ(shows(w.B), s.focus == std::string("B")) << in;
    EXPECT_EQ(shows(w.Bstop), s.focus == std::string("Bstop")) << in;
  }
}

}  // namespace
}  // namespace toolkit
