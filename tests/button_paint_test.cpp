// The controls' own painters, checked against what a control should look like, not against the
// painter's numbers. A button: a light face in a one-pixel border with soft corners, its picture
// over the face with the key colour see-through and greyed by lightness while disabled, and the
// dotted focus rectangle. A text control: its caption in its colour over its background.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <map>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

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
  bool operator<(const Rgb& o) const { return std::tie(r, g, b) < std::tie(o.r, o.g, o.b); }
  friend std::ostream& operator<<(std::ostream& o, const Rgb& c) {
    return o << "(" << c.r << ", " << c.g << ", " << c.b << ")";
  }
};

// Every channel of `a` above the same channel of `b`: `a` is the lighter, whatever the hue.
bool Lighter(Rgb a, Rgb b) { return a.r > b.r && a.g > b.g && a.b > b.b; }
bool NotDarker(Rgb a, Rgb b) { return a.r >= b.r && a.g >= b.g && a.b >= b.b; }
bool Grey(Rgb c) { return c.r == c.g && c.g == c.b; }

struct Pixel {
  Rgb colour;  // as painted over black: the colour itself where it is opaque
  int alpha;
  bool operator==(const Pixel&) const = default;
  friend std::ostream& operator<<(std::ostream& o, const Pixel& p) { return o << p.colour << " alpha " << p.alpha; }
};

// A control painted on a transparent surface of its own size, as the window shows it.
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

// ---------------------------------------------------------------------------------------------
// A button's face and border

struct FaceCase {
  const char* button;  // the window's button whose size this one has
  bool enabled;
  friend void PrintTo(const FaceCase& c, std::ostream* o) { *o << c.button << (c.enabled ? "" : "Disabled"); }
};

// A button of that size without a picture.
class ButtonFace : public ::testing::TestWithParam<FaceCase> {
protected:
  Button& Make(Form& form, bool enabled) {
    const timbok::TForm1 window(timbok::testing::kHost);
    const Rect& size = window.form.find(GetParam().button)->bounds();
    Button& b = form.add<Button>("b", Rect{0, 0, size.w, size.h}, Button::Glyph{});
    b.set_enabled(enabled);
    return b;
  }
};

TEST_P(ButtonFace, IsALightFaceInAOnePixelBorderWithSoftCorners) {
  Form form;
  const Painted p(Make(form, GetParam().enabled));
  const int w = p.width(), h = p.height();

  // The border: the outermost ring but its corners, in one opaque colour.
  const Rgb border = p.colour(w / 2, 0);
  int off_border = 0;
  for (int x = 2; x < w - 2; ++x) off_border += p.at(x, 0) != Pixel{border, 255}, off_border += p.at(x, h - 1) != Pixel{border, 255};
  for (int y = 2; y < h - 2; ++y) off_border += p.at(0, y) != Pixel{border, 255}, off_border += p.at(w - 1, y) != Pixel{border, 255};
  EXPECT_EQ(off_border, 0) << "border " << border;
  // Rounded: each corner lets what lies under the button show through, but the face inside it
  // is whole.
  for (auto [x, y, dx, dy] : {std::array{0, 0, 1, 1}, {w - 1, 0, -1, 1}, {0, h - 1, 1, -1}, {w - 1, h - 1, -1, -1}}) {
    EXPECT_GT(p.at(x, y).alpha, 0) << x << ", " << y;
    EXPECT_LT(p.at(x, y).alpha, 255) << x << ", " << y;
    EXPECT_EQ(p.at(x + dx, y + dy).alpha, 255) << x + dx << ", " << y + dy;
  }

  // The face: one colour across each row, lighter than the border, which is lighter than silver;
  // and not the window's white, so the button stands out on it. Only the pixel just inside a
  // corner takes a little of the border.
  std::vector<Rgb> rows;
  int uneven = 0;
  for (int y = 1; y < h - 1; ++y) {
    rows.push_back(p.colour(w / 2, y));
    for (int x = 1; x < w - 1; ++x) {
      const Rgb got = p.colour(x, y);
      if ((x == 1 || x == w - 2) && (y == 1 || y == h - 2)) {
        EXPECT_TRUE(NotDarker(rows.back(), got) && Lighter(got, border)) << x << ", " << y << ": " << got;
        continue;
      }
      uneven += got != rows.back();
    }
  }
  EXPECT_EQ(uneven, 0);
  EXPECT_TRUE(Lighter(border, colours::silver)) << border;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    EXPECT_TRUE(Lighter(rows[i], border)) << "row " << i + 1 << " " << rows[i] << ", border " << border;
    EXPECT_NE(rows[i], Rgb(colours::white)) << "row " << i + 1;
  }
  if (GetParam().enabled) {
    // It fades from the top down to a darker flat strip at the bottom.
    for (std::size_t i = 1; i < rows.size(); ++i) EXPECT_TRUE(NotDarker(rows[i - 1], rows[i])) << "row " << i + 1;
    EXPECT_TRUE(Lighter(rows.front(), rows.back())) << rows.front() << " over " << rows.back();
    EXPECT_EQ(rows[rows.size() - 2], rows.back());
  } else {
    // Disabled: flat, in a paler border than the enabled button's.
    for (const Rgb& row : rows) EXPECT_EQ(row, rows.front());
    Form enabled_form;
    const Painted enabled(Make(enabled_form, true));
    EXPECT_TRUE(Lighter(border, enabled.colour(w / 2, 0))) << border << " beside " << enabled.colour(w / 2, 0);
  }
}

INSTANTIATE_TEST_SUITE_P(TheWindowsButtons, ButtonFace,
                         ::testing::Values(FaceCase{"B", true}, FaceCase{"B", false}, FaceCase{"Bstop", true},
                                           FaceCase{"Bstop", false}),
                         [](const auto& test) { return std::string(test.param.button) + (test.param.enabled ? "" : "Disabled"); });

// ---------------------------------------------------------------------------------------------
// A button's picture and focus rectangle

constexpr Colour kKey{0, 200, 0}, kBlue{0, 0, 255}, kLime{0, 255, 0};
constexpr Point kOffset{2, -4}, kOffsetWithCaption{2, -2};

// A 40 x 24 picture on the key colour (its lower-left pixel) with a white block, which must stay
// white, a red block that runs under the focus rectangle and out under the border, and single
// blue, lime and black pixels.
cairo_surface_t* TestPicture() {
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 40, 24);
  cairo_t* cr = cairo_create(s);
  auto fill = [cr](Colour c, int x, int y, int w, int h) {
    set_source_colour(cr, c);
    cairo_rectangle(cr, x, y, w, h);
    cairo_fill(cr);
  };
  fill(kKey, 0, 0, 40, 24);
  fill(colours::white, 10, 8, 4, 4);
  fill(colours::red, 20, 0, 8, 24);
  fill(kBlue, 6, 12, 1, 1);
  fill(kLime, 8, 12, 1, 1);
  fill(colours::black, 16, 12, 1, 1);
  cairo_destroy(cr);
  cairo_surface_flush(s);
  return s;
}

// The picture's colour at (x, y), or none where it is key-coloured or has no pixel.
std::optional<Rgb> PictureAt(cairo_surface_t* s, int x, int y) {
  if (x < 0 || y < 0 || x >= cairo_image_surface_get_width(s) || y >= cairo_image_surface_get_height(s)) return {};
  const auto* row = cairo_image_surface_get_data(s) + y * cairo_image_surface_get_stride(s);
  const Colour c = Colour::from_pixel(reinterpret_cast<const std::uint32_t*>(row)[x]);
  if (c == kKey) return {};
  return Rgb(c);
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

// Every pixel: the picture, moved by the offset in use and cut to the face (inside the border),
// shows its own colours, or greys while disabled; its key colour and what lies outside the face
// show the same button without a picture; the rectangle's dots are over all of it.
TEST_P(ButtonPaint, ShowsThePictureOverTheFaceAndTheFocusRectangleOverBoth) {
  const PaintCase& c = GetParam();
  Form form;
  auto& b = form.add<Button>("b", Rect{10, 10, 36, 16}, Button::Glyph{m_picture, kOffset, kOffsetWithCaption});
  auto& other = form.add<Button>("other", Rect{60, 10, 36, 16}, Button::Glyph{m_picture, kOffset, kOffsetWithCaption});
  form.click(c.took_focus ? b : other);
  if (c.caption) b.set_caption("дальше");
  if (!c.enabled) b.set_enabled(false);
  // A disabled button gives the focus up, so it never shows the rectangle.
  const bool rectangle = c.took_focus && c.enabled;
  ASSERT_EQ(form.focus() == &b, rectangle);
  Form bare_form;
  Button& bare = bare_form.add<Button>("bare", b.bounds(), Button::Glyph{});
  bare.set_enabled(c.enabled);

  const Painted p(b), face(bare);
  const int w = p.width(), h = p.height();
  const Point o = c.caption ? kOffsetWithCaption : kOffset;
  const int l = Button::kFocusInset, t = Button::kFocusInset, r = w - 1 - l, btm = h - 1 - t;
  auto on_outline = [&](int x, int y) {
    return ((x == l || x == r) && y >= t && y <= btm) || ((y == t || y == btm) && x >= l && x <= r);
  };
  int wrong = 0, dots = 0, shown = 0;
  std::ostringstream first;
  auto expect = [&](int x, int y, bool ok, const std::string& want) {
    if (ok) return;
    if (wrong++ == 0) first << "at " << x << ", " << y << ": " << p.at(x, y) << ", expected " << want;
  };
  std::map<Rgb, Rgb> greys;  // each picture colour as the disabled button shows it
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const Pixel got = p.at(x, y);
      if (rectangle && on_outline(x, y) && (x + y) % 2 == 0) {
        expect(x, y, got == Pixel{colours::window_text, 255}, "a dot");
        ++dots;
        continue;
      }
      const bool in_face = x >= 1 && y >= 1 && x < w - 1 && y < h - 1;
      const std::optional<Rgb> src = in_face ? PictureAt(m_picture, x - o.x, y - o.y) : std::nullopt;
      if (!src) {
        std::ostringstream want;
        want << "the bare button's " << face.at(x, y);
        expect(x, y, got == face.at(x, y), want.str());
        continue;
      }
      ++shown;
      if (c.enabled) {
        std::ostringstream want;
        want << "the picture's " << *src;
        expect(x, y, got == Pixel{*src, 255}, want.str());
        continue;
      }
      expect(x, y, got.alpha == 255 && Grey(got.colour), "a grey");
      const auto [it, first_seen] = greys.emplace(*src, got.colour);
      expect(x, y, first_seen || it->second == got.colour, "the grey of the picture's other pixels of its colour");
    }
  EXPECT_EQ(wrong, 0) << first.str();
  // Half of the outline's pixels, the rest between them.
  EXPECT_EQ(dots, rectangle ? (2 * (r - l + 1) + 2 * (btm - t + 1) - 4) / 2 : 0);
  EXPECT_GT(shown, 100) << "the picture hardly shows";
  if (!c.enabled) {
    EXPECT_EQ(greys.size(), 5u) << "white, red, blue, lime and black, each in its own grey";
    // Greyed, the lightest colour is still not white: the button looks disabled.
    EXPECT_NE(greys.at(colours::white), Rgb(colours::white));
    EXPECT_TRUE(Lighter(greys.at(colours::white), greys.at(kLime)));
    EXPECT_TRUE(Lighter(greys.at(kLime), greys.at(colours::red)));
    EXPECT_TRUE(Lighter(greys.at(colours::red), greys.at(kBlue)));
    EXPECT_TRUE(Lighter(greys.at(kBlue), greys.at(colours::black)));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, ButtonPaint,
    ::testing::Values(PaintCase{"Enabled", true, false, false}, PaintCase{"EnabledWithCaption", true, false, true},
                      PaintCase{"Focused", true, true, false}, PaintCase{"FocusedWithCaption", true, true, true},
                      PaintCase{"Disabled", false, false, false}, PaintCase{"DisabledWithCaption", false, false, true},
                      PaintCase{"DisabledAfterTakingTheFocus", false, true, false},
                      PaintCase{"DisabledAfterTakingTheFocusWithCaption", false, true, true}),
    [](const auto& test) { return std::string(test.param.name); });

// What grey a disabled button shows each colour of its picture in: the colour's lightness,
// raised into the pale greys. Black shows as mid grey and silver as itself, so white, as light
// as red, green and blue together, a third of the way from mid grey to twice it; equal lightness
// greys alike; green counts twice as much as red and red three times as much as blue.
TEST(ButtonPaint, ADisabledButtonGreysEachColourByItsLightness) {
  constexpr Rgb kMidGrey{128, 128, 128};
  const std::vector<Colour> shades = {colours::black, colours::silver, colours::white, colours::red,
                                      kLime,          kBlue,           colours::green,  colours::navy};
  // One 4 x 4 block of each, on a key-coloured bottom row.
  const int n = static_cast<int>(shades.size());
  cairo_surface_t* picture = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 4 * n, 5);
  cairo_t* cr = cairo_create(picture);
  set_source_colour(cr, kKey);
  cairo_paint(cr);
  for (int i = 0; i < n; ++i) {
    set_source_colour(cr, shades[static_cast<std::size_t>(i)]);
    cairo_rectangle(cr, 4 * i, 0, 4, 4);
    cairo_fill(cr);
  }
  cairo_destroy(cr);
  Form form;
  Button& b = form.add<Button>("b", Rect{0, 0, 4 * n + 2, 7}, Button::Glyph{picture, {1, 1}, {1, 1}});
  cairo_surface_destroy(picture);
  b.set_enabled(false);
  const Painted p(b);
  std::map<Rgb, Rgb> grey;
  for (int i = 0; i < n; ++i) {
    const Rgb shade = shades[static_cast<std::size_t>(i)];
    grey.emplace(shade, p.colour(4 * i + 2, 2));
    EXPECT_TRUE(Grey(grey.at(shade))) << shade << " shows as " << grey.at(shade);
    // One grey across the block.
    for (int y = 1; y < 5; ++y)
      for (int x = 4 * i + 1; x < 4 * i + 5; ++x) EXPECT_EQ(p.colour(x, y), grey.at(shade)) << shade << " at " << x << ", " << y;
  }
  EXPECT_EQ(grey.at(colours::black), kMidGrey);
  EXPECT_EQ(grey.at(colours::silver), Rgb(colours::silver));
  EXPECT_EQ(grey.at(colours::red), grey.at(colours::green)) << "red and dark green are about as light";
  auto rise = [&](Colour c) { return grey.at(c).r - kMidGrey.r; };
  EXPECT_NEAR(rise(colours::white), (colours::silver.r - kMidGrey.r) * 255 / colours::silver.r, 1);
  EXPECT_NEAR(rise(colours::red) + rise(kLime) + rise(kBlue), rise(colours::white), 2);
  EXPECT_NEAR(rise(kLime), 2 * rise(colours::red), 2);
  EXPECT_NEAR(rise(colours::red), 3 * rise(kBlue), 3);
  EXPECT_TRUE(Lighter(grey.at(colours::navy), kMidGrey)) << "a dark colour is still a pale grey";
  EXPECT_TRUE(Lighter(grey.at(kBlue), grey.at(colours::navy)));
}

// The game's two buttons: the rectangle follows the focus that the keys move, and the browser
// pane holding it leaves both buttons plain.
TEST(GameButtons, TheFocusRectangleFollowsTheKeyboardFocus) {
  using timbok::testing::Key;
  timbok::TForm1 w(timbok::testing::kHost);
  auto shows = [&](const Button& b) {
    Painted::Dots d = Painted(b).dots(Button::kFocusInset);
    EXPECT_EQ(d.odd_dark, 0) << b.name();
    if (d.even_dark == d.even) return true;
    EXPECT_EQ(d.even_dark, 0) << b.name() << " shows part of a rectangle";
    return false;
  };
  struct Step {
    std::string input;  // a line for Act; "" for the start-up state
    const char* focus;
  } steps[] = {{"", "W"},         {"tab", "B"},          {"tab", "Bstop"},        {"tab", "W"},
               {"backtab", "Bstop"}, {Key(keys::left), "B"}, {Key(keys::up), "W"}, {Key(keys::right), "B"},
               {Key(keys::down), "Bstop"}, {"click B", "form"}};
  for (const Step& s : steps) {
    ASSERT_TRUE(timbok::testing::Act(w, s.input));
    ASSERT_EQ(w.form.focus() ? w.form.focus()->name() : "form", s.focus) << s.input;
    EXPECT_EQ(shows(w.B), s.focus == std::string("B")) << s.input;
    EXPECT_EQ(shows(w.Bstop), s.focus == std::string("Bstop")) << s.input;
  }
}

// ---------------------------------------------------------------------------------------------
// Text controls

struct TextCase {
  const char* control;
  const char* caption;
  Colour text;
  std::optional<Colour> background;  // none: transparent
};

void PrintTo(const TextCase& c, std::ostream* o) { *o << c.control; }

// The colour of a pixel painted on a transparent surface, undoing cairo's premultiplication.
Rgb Unpremultiplied(const Pixel& p) {
  auto ch = [&](int v) { return p.alpha == 0 ? 0 : (v * 255 + p.alpha / 2) / p.alpha; };
  return {ch(p.colour.r), ch(p.colour.g), ch(p.colour.b)};
}

class TextPaint : public ::testing::TestWithParam<TextCase> {};

// Every pixel is the background, the text colour or a blend of the two (the text's smoothed
// edges); the background shows around the text; much of the text is in its colour.
TEST_P(TextPaint, ShowsTheCaptionInItsColourOverItsBackground) {
  const TextCase& c = GetParam();
  timbok::TForm1 w(timbok::testing::kHost);
  auto* label = dynamic_cast<TextControl*>(w.form.find(c.control));
  ASSERT_NE(label, nullptr);
  label->set_caption(c.caption);
  const Painted p(*label);
  const Rgb text = c.text;
  int off = 0, inked = 0, bare = 0;
  std::ostringstream first;
  for (int y = 0; y < p.height(); ++y)
    for (int x = 0; x < p.width(); ++x) {
      const Pixel px = p.at(x, y);
      // How far from the background towards the text colour: 0 .. 1.
      double ink = 0;
      bool ok = true;
      if (c.background) {
        const Rgb bg = *c.background;
        ok = px.alpha == 255;
        int spread = 0;
        for (auto [got, from, to] : {std::array{px.colour.r, bg.r, text.r}, {px.colour.g, bg.g, text.g}, {px.colour.b, bg.b, text.b}}) {
          const int lo = std::min(from, to), hi = std::max(from, to);
          ok = ok && got >= lo && got <= hi;
          if (hi - lo > spread) spread = hi - lo, ink = static_cast<double>(got - from) / (to - from);
        }
        // The same share of the way on every channel, give or take rounding.
        for (auto [got, from, to] : {std::array{px.colour.r, bg.r, text.r}, {px.colour.g, bg.g, text.g}, {px.colour.b, bg.b, text.b}})
          ok = ok && std::abs(got - (from + ink * (to - from))) <= 2;
      } else {
        ink = px.alpha / 255.0;
        const Rgb col = Unpremultiplied(px);
        ok = px.alpha < 64 || (std::abs(col.r - text.r) <= 8 && std::abs(col.g - text.g) <= 8 && std::abs(col.b - text.b) <= 8);
      }
      if (!ok && off++ == 0) first << "at " << x << ", " << y << ": " << px;
      inked += ink > 0.75;
      bare += ink == 0;
    }
  EXPECT_EQ(off, 0) << first.str() << "; text " << text;
  EXPECT_GT(inked, 15) << "the caption hardly shows in its colour";
  EXPECT_GT(bare, p.width() * p.height() / 3) << "the background hardly shows";
  // The top-left pixel is in the padding or above the first letter: background only.
  if (c.background) {
    EXPECT_EQ(p.at(0, 0), (Pixel{*c.background, 255}));
  } else {
    EXPECT_EQ(p.at(0, 0).alpha, 0);
  }
}

// The window's text controls, with captions they show in the game.
INSTANTIATE_TEST_SUITE_P(
    TheWindowsTexts, TextPaint,
    ::testing::Values(TextCase{"ta", "00 : 42", colours::window_text, colours::white},
                      TextCase{"ll", "3 из 5", colours::window_text, colours::white},
                      TextCase{"Lev1", "ур.4", colours::navy, colours::aqua},
                      TextCase{"gold1", "12345", colours::window_text, std::nullopt},
                      TextCase{"S1", "нужно собрать 5 и больше кристалов", colours::red, colours::white},
                      TextCase{"S2", "TIMBOK.EXAMPLE", colours::red, colours::white}),
    [](const auto& test) { return std::string(test.param.control); });

}  // namespace
}  // namespace toolkit
