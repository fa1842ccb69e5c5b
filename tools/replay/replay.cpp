// Commands of the replay driver and the JSON dump of the state.
#include "tools/replay/replay.h"

#include <cairo.h>

#include <charconv>
#include <istream>
#include <nlohmann/json.hpp>
#include <optional>
#include <ostream>
#include <string_view>
#include <vector>

#include "app/form1.h"

namespace timbok {
namespace {

using nlohmann::json;

json Figure(const TFigure& f) {
  const auto& b = f.body;
  const auto& e = f.eyes;
  const auto& m = f.mouth;
  return {{"body", {b.x1, b.y1, b.x2, b.y2, b.cx, b.cy}},
          {"eyes", {e[0].x1, e[0].y1, e[0].x2, e[0].y2, e[1].x1, e[1].y1, e[1].x2, e[1].y2}},
          {"mouth", {m.x1, m.y1, m.x2, m.y2, m.x3, m.y3, m.x4, m.y4}},
          {"step", {f.step.dx, f.step.dy}}};
}

json Timer(const toolkit::Timer& t) { return {{"enabled", t.enabled()}, {"interval", t.interval()}}; }

json Colour(toolkit::Colour c) { return {c.r, c.g, c.b}; }

class BadLine {
public:
  explicit BadLine(std::string what) : message(std::move(what)) {}
  std::string message;
};

std::vector<std::string_view> Fields(std::string_view line) {
  std::vector<std::string_view> fields;
  std::size_t start = 0;
  for (;;) {
    std::size_t space = line.find(' ', start);
    std::string_view f = line.substr(start, space == std::string_view::npos ? std::string_view::npos : space - start);
    if (f.empty()) throw BadLine("fields must be separated by single spaces");
    fields.push_back(f);
    if (space == std::string_view::npos) return fields;
    start = space + 1;
  }
}

std::uint64_t Number(std::string_view text, std::uint64_t max, const char* what) {
  for (char ch : text)
    if (ch < '0' || ch > '9') throw BadLine(std::string(what) + " must be plain decimal digits: '" + std::string(text) + "'");
  std::uint64_t v = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (ec != std::errc() || end != text.data() + text.size() || v > max)
    throw BadLine(std::string(what) + " out of range 0.." + std::to_string(max) + ": '" + std::string(text) + "'");
  return v;
}

void Expect(const std::vector<std::string_view>& f, std::size_t n) {
  if (f.size() != n)
    throw BadLine("'" + std::string(f[0]) + "' takes " + std::to_string(n - 1) + " argument" + (n == 2 ? "" : "s"));
}

void WritePng(const TForm1& w, const std::string& path) {
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_RGB24, w.PB.bounds().w, w.PB.bounds().h);
  cairo_t* cr = cairo_create(s);
  w.form.paint_field_view(cr);
  cairo_destroy(cr);
  cairo_status_t status = cairo_surface_write_to_png(s, path.c_str());
  cairo_surface_destroy(s);
  if (status != CAIRO_STATUS_SUCCESS)
    throw BadLine("cannot write '" + path + "': " + cairo_status_to_string(status));
}

void Execute(TForm1& w, std::string_view line, std::ostream& out) {
  if (line.starts_with("png ")) {
    std::string path(line.substr(4));
    if (path.empty()) throw BadLine("'png' needs a path");
    return WritePng(w, path);
  }
  std::vector<std::string_view> f = Fields(line);
  const std::string_view cmd = f[0];
  toolkit::Form& form = w.form;
  if (cmd == "click") {
    Expect(f, 2);
    if (f[1] == "B") return form.click(w.B);
    if (f[1] == "Bstop") return form.click(w.Bstop);
    if (f[1] == "W") return form.click(w.W);
    throw BadLine("no such control to click: '" + std::string(f[1]) + "'");
  }
  if (cmd == "key") {
    Expect(f, 2);
    return form.key(static_cast<int>(Number(f[1], 255, "key code")));
  }
  if (cmd == "tab" || cmd == "backtab") {
    Expect(f, 1);
    return form.tab(cmd == "backtab");
  }
  if (cmd == "activate") {
    Expect(f, 1);
    return form.activate();
  }
  if (cmd == "wait") {
    Expect(f, 2);
    return form.advance_to(form.now() + Number(f[1], 1000000000, "wait time"));
  }
  if (cmd == "next") {
    Expect(f, 2);
    toolkit::Timer* t = f[1] == "T1" ? &w.T1 : f[1] == "T2" ? &w.T2 : f[1] == "T3" ? &w.T3 : nullptr;
    if (!t) throw BadLine("no such timer: '" + std::string(f[1]) + "'");
    if (!t->running())
      throw BadLine("timer " + t->name() + " is " + (t->enabled() ? "at interval 0" : "disabled"));
    if (!form.run_until(*t)) throw BadLine("timer " + t->name() + " stopped before it fired");
    return;
  }
  if (cmd == "dump") {
    Expect(f, 1);
    out << DumpState(w) << '\n';
    return;
  }
  throw BadLine("unknown command '" + std::string(cmd) + "'");
}

}  // namespace

std::string DumpState(const TForm1& w) {
  const TGameState& s = w.rules.state();
  const toolkit::Control* focus = w.form.focus();
  json j = {
      {"t", w.form.now()},
      {"hero", Figure(s.hero)},
      {"foe1", Figure(s.foe1)},
      {"foe2", Figure(s.foe2)},
      {"crystal", {s.crystal.x, s.crystal.y}},
      {"crystals", s.crystals},
      {"level", s.level},
      {"gold", s.gold},
      {"goal", s.goal},
      {"secs", s.secs},
      {"mins", s.mins},
      {"secsPad", s.secsPad},
      {"minsPad", s.minsPad},
      {"strays", s.strays},
      {"randSeed", w.rules.random().randSeed},
      {"T1", Timer(w.T1)},
      {"T2", Timer(w.T2)},
      {"T3", Timer(w.T3)},
      {"captions",
       {{"ta", w.ta.caption()},
        {"ll", w.ll.caption()},
        {"gold1", w.gold1.caption()},
        {"Lev1", w.Lev1.caption()},
        {"S1", w.S1.caption()},
        {"S2", w.S2.caption()},
        {"B", w.B.caption()}}},
      {"visible", {{"S1", w.S1.visible()}, {"S2", w.S2.visible()}, {"B", w.B.visible()}, {"Bstop", w.Bstop.visible()}}},
      {"enabled", {{"B", w.B.enabled()}, {"Bstop", w.Bstop.enabled()}}},
      {"W", {w.W.bounds().w, w.W.bounds().h}},
      {"focus", focus ? focus->name() : "form"},
      {"pen", Colour(w.PB.canvas().pen())},
      {"brush", Colour(w.PB.canvas().brush())},
  };
  return j.dump();
}

int RunReplay(std::istream& in, std::ostream& out, std::ostream& err, const std::string& site_host) {
  TForm1 window(site_host);
  std::string line;
  for (std::size_t number = 1; std::getline(in, line); ++number) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.find_first_not_of(' ') == std::string::npos || line.front() == '#') continue;
    try {
      Execute(window, line, out);
    } catch (const BadLine& bad) {
      out.flush();
      err << "line " << number << ": " << bad.message << '\n';
      return 2;
    }
  }
  return 0;
}

}  // namespace timbok
