// The window layout, much like a form description: places, sizes, fonts and colours.
#include "app/form1.h"

#include "app/site_from_host.h"
#include "app/words.h"
#include "assets/pictures.h"
#include "game/levels.h"

namespace timbok {
namespace {

using namespace toolkit;

// The classic bitmap fonts map to their metric-close Liberation faces.
constexpr const char* kSans = "Liberation Sans";
constexpr const char* kSerif = "Liberation Serif";

Font font(const char* family, int px, bool bold = false, bool italic = false) { return {family, px, bold, italic}; }

// A picture from the bundle, handed over to the control that keeps it.
struct Owned {
  cairo_surface_t* s;
  explicit Owned(const char* name) : s(assets::load_picture(name)) {}
  ~Owned() { cairo_surface_destroy(s); }
  operator cairo_surface_t*() const { return s; }
};

}  // namespace

TForm1::TForm1(std::string_view site_host)
    : WindowControls{
          .Image2 = form.add<Picture>("Image2", Rect{320, 0, 41, 345}, Owned("strip-right.png"), false),
          .Image4 = form.add<Picture>("Image4", Rect{320, 162, 40, 25}, Owned("coins.png"), true),
          .Image3 = form.add<Picture>("Image3", Rect{0, 320, 321, 25}, Owned("strip-bottom.png"), true),
          .ta = form.add<Label>("ta", Point{317, 144}, Label::Style{font(kSans, 13, true), colours::window_text, colours::white}),
          .PB = form.add<PaintBox>("PB", Rect{0, 0, kFieldSize, kFieldSize}, font(kSans, 16, true, true), colours::red),
          .ll = form.add<Label>("ll", Point{8, 334}, Label::Style{font(kSans, 11, true), colours::window_text, colours::white}),
          .Image1 = form.add<Picture>("Image1", Rect{312, 192, 41, 41}, Owned("door.png"), true),
          .Lev1 = form.add<Label>("Lev1", Point{320, 120}, Label::Style{font(kSans, 13), colours::navy, colours::aqua}, "ур."),
          .gold1 = form.add<Label>("gold1", Point{328, 168}, Label::Style{font(kSerif, 13, true), colours::window_text, std::nullopt}),
          .S1 = form.add<StaticText>("S1", Point{32, 32}, StaticText::Style{font(kSans, 11, true), colours::red, colours::white},
                                     "нужно собрать 5 и больше кристалов"),
          .S2 = form.add<StaticText>("S2", Point{56, 56}, StaticText::Style{font(kSans, 11), colours::red, colours::white},
                                     " и в норку, но за 1 минуту... торопись"),
          .W = form.add<BrowserPane>("W", Rect{0, 0, 25, 1}),
          // The pictures are larger than the buttons: centred, cut, and shifted while B has a caption.
          .B = form.add<Button>("B", Rect{168, 321, 73, 16}, Button::Glyph{Owned("start.png"), {0, -9}, {0, -3}}),
          .Bstop = form.add<Button>("Bstop", Rect{248, 324, 65, 18}, Button::Glyph{Owned("stop.png"), {-5, -8}, {-5, -8}}),
          .T1 = form.clock().add_timer("T1", kHeroFirstInterval),
          .T2 = form.clock().add_timer("T2", kRefereeInterval),
          .T3 = form.clock().add_timer("T3", kPursuersInterval),
      },
      site(site_from(site_host)),
      rules(*this, site) {
  W.set_site(site.url, site.host);
  W.say_refusal = refusal_words;
  S1.set_tab(0, false);
  S2.set_tab(1, false);
  W.set_tab(2, true);
  B.set_tab(3, true);
  Bstop.set_tab(4, true);

  // For screen readers: the buttons show only pictures, the field and the pane no text at all.
  B.accessible_name = "старт";
  Bstop.accessible_name = "стоп";
  PB.accessible_name = "игровое поле";
  W.accessible_name = "сайт";
  // Until the end of the game the pane is a strip of one pixel that holds the focus.
  W.accessible_description_empty = "сайт создателей, откроется в конце игры";
  W.accessible_description = "сайт создателей игры";
  PB.accessible_description = kFieldDescription;
  // The score is a bare number beside a picture of coins; the other counters say what they count.
  gold1.accessible_name = "золото";
  gold1.accessible_description = "счёт";
  ta.accessible_description = "время";
  ll.accessible_description = "собрано кристаллов из нужных";
  Lev1.accessible_description = "уровень";

  B.on_click = [this] { rules.BClick(); };
  Bstop.on_click = [this] { rules.BstopClick(); };
  form.on_key_down = [this](int key) { rules.FormKeyDown(key); };
  T1.on_timer = [this] { rules.T1Timer(); };
  T2.on_timer = [this] { rules.T2Timer(); };
  T3.on_timer = [this] { rules.T3Timer(); };

  form.dispatch([this] { rules.FormCreate(); });
  // The window's first painting, then it becomes the active window.
  form.invalidate(PB.bounds());
  form.flush();
  form.activate();
}

}  // namespace timbok
