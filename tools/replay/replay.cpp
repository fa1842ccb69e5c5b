// Commands of the replay driver, the JSON dump of the state, and the reading of a script that
// holds up under any input: bounded lines, no NUL bytes, failed reads and writes reported.
#include "tools/replay/replay.h"

#include <cairo.h>

#include <cerrno>
#include <charconv>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <istream>
#include <nlohmann/json.hpp>
#include <ostream>
#include <vector>

#include "app/form1.h"

namespace timbok {
namespace {

using nlohmann::json;

json figure(const TFigure& f) {
  const auto& b = f.body;
  const auto& e = f.eyes;
  const auto& m = f.mouth;
  return {{"body", {b.x1, b.y1, b.x2, b.y2, b.cx, b.cy}},
          {"eyes", {e[0].x1, e[0].y1, e[0].x2, e[0].y2, e[1].x1, e[1].y1, e[1].x2, e[1].y2}},
          {"mouth", {m.x1, m.y1, m.x2, m.y2, m.x3, m.y3, m.x4, m.y4}},
          {"step", {f.step.dx, f.step.dy}}};
}

json timer(const toolkit::Timer& t) { return {{"enabled", t.enabled()}, {"interval", t.interval()}}; }

json colour(toolkit::Colour c) { return {c.r, c.g, c.b}; }

class BadLine {
public:
  explicit BadLine(std::string what) : message(std::move(what)) {}
  std::string message;
};

// ---- Quoting input in messages

// Length of the well-formed UTF-8 sequence that `s` starts with, or 0.
std::size_t utf8_length(std::string_view s) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
  const unsigned char lead = byte(0);
  std::size_t n = 0;
  unsigned char lo = 0x80, hi = 0xBF;  // the range of the second byte
  if (lead >= 0xC2 && lead <= 0xDF) n = 2;
  else if (lead >= 0xE0 && lead <= 0xEF) n = 3, lo = lead == 0xE0 ? 0xA0 : 0x80, hi = lead == 0xED ? 0x9F : 0xBF;
  else if (lead >= 0xF0 && lead <= 0xF4) n = 4, lo = lead == 0xF0 ? 0x90 : 0x80, hi = lead == 0xF4 ? 0x8F : 0xBF;
  if (n == 0 || s.size() < n || byte(1) < lo || byte(1) > hi) return 0;
  for (std::size_t i = 2; i < n; ++i)
    if (byte(i) < 0x80 || byte(i) > 0xBF) return 0;
  return n;
}

// The code point of one whole UTF-8 sequence.
char32_t code_point(std::string_view seq) {
  const auto b = [&](std::size_t i) { return static_cast<char32_t>(static_cast<unsigned char>(seq[i])); };
  switch (seq.size()) {
    case 2: return (b(0) & 0x1F) << 6 | (b(1) & 0x3F);
    case 3: return (b(0) & 0x0F) << 12 | (b(1) & 0x3F) << 6 | (b(2) & 0x3F);
    case 4: return (b(0) & 0x07) << 18 | (b(1) & 0x3F) << 12 | (b(2) & 0x3F) << 6 | (b(3) & 0x3F);
    default: return b(0);
  }
}

// Characters valid in UTF-8 that still drive a terminal or reorder what it shows: the C1
// controls (U+009B starts a control sequence), the bidirectional marks, embeddings, overrides
// and isolates, the line and paragraph separators, and the byte order mark.
bool drives_the_terminal(char32_t cp) {
  return (cp >= 0x80 && cp <= 0x9F) || cp == 0x061C || cp == 0x200E || cp == 0x200F || (cp >= 0x2028 && cp <= 0x202E) ||
         (cp >= 0x2066 && cp <= 0x2069) || cp == 0xFEFF;
}

// Input text as a message shows it: in quotes, at most about 80 bytes, with control bytes,
// malformed UTF-8 and the characters above escaped, so that a hostile line can neither flood the
// terminal nor drive it.
std::string quote_input(std::string_view text) {
  constexpr std::size_t kShown = 80;
  std::string q = "'";
  std::size_t i = 0;
  while (i < text.size() && i < kShown) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c == '\\' || c == '\'') {
      q += '\\';
      q += static_cast<char>(c);
      ++i;
    } else if (c >= 0x20 && c < 0x7F) {
      q += static_cast<char>(c);
      ++i;
    } else if (std::size_t n = c >= 0x80 ? utf8_length(text.substr(i)) : 0; n > 0) {
      if (i + n > kShown) break;
      if (const char32_t cp = code_point(text.substr(i, n)); drives_the_terminal(cp)) {
        static constexpr char kHex[] = "0123456789abcdef";
        q += "\\u";
        for (int shift = 12; shift >= 0; shift -= 4) q += kHex[(cp >> shift) & 15];
      } else {
        q.append(text.substr(i, n));
      }
      i += n;
    } else {
      static constexpr char kHex[] = "0123456789abcdef";
      q += "\\x";
      q += kHex[c >> 4];
      q += kHex[c & 15];
      ++i;
    }
  }
  q += '\'';
  if (i < text.size()) q += "...";
  return q;
}

// ---- Parsing a line

// Into `out`, which the caller keeps from line to line: a recording is hundreds of thousands of
// short lines, and a vector made for each cost more than the rest of parsing it.
void fields(std::string_view line, std::vector<std::string_view>& out) {
  if (line.front() == ' ') throw BadLine("the line starts with a space");
  if (line.back() == ' ') throw BadLine("the line ends with a space");
  out.clear();
  std::size_t start = 0;
  for (;;) {
    std::size_t space = line.find(' ', start);
    std::string_view f = line.substr(start, space == std::string_view::npos ? std::string_view::npos : space - start);
    if (f.empty()) throw BadLine("fields must be separated by single spaces");
    out.push_back(f);
    if (space == std::string_view::npos) return;
    start = space + 1;
  }
}

std::uint64_t number(std::string_view text, std::uint64_t max, const char* what) {
  for (char ch : text)
    if (ch < '0' || ch > '9') throw BadLine(std::string(what) + " must be plain decimal digits: " + quote_input(text));
  std::uint64_t v = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (ec != std::errc() || end != text.data() + text.size() || v > max)
    throw BadLine(std::string(what) + " out of range 0.." + std::to_string(max) + ": " + quote_input(text));
  return v;
}

// `what`: the argument a command takes, for the message when it is missing.
void expect_arguments(const std::vector<std::string_view>& f, std::size_t n, const char* what = nullptr) {
  if (f.size() == n) return;
  if (n == 2 && f.size() == 1) throw BadLine(quote_input(f[0]) + " takes 1 argument, " + what + ", and has none");
  throw BadLine(quote_input(f[0]) + " takes " + std::to_string(n - 1) + " argument" + (n == 2 ? "" : "s") + ", not " +
                std::to_string(f.size() - 1));
}

// ---- Carrying out a command

// ": <the system's reason>" for a failed stream operation, or "" when the system gave none.
std::string system_reason() { return errno ? std::string(": ") + std::strerror(errno) : ""; }

cairo_status_t write_to_file(void* file, const unsigned char* data, unsigned int length) {
  return std::fwrite(data, 1, length, static_cast<std::FILE*>(file)) == length ? CAIRO_STATUS_SUCCESS
                                                                               : CAIRO_STATUS_WRITE_ERROR;
}

void write_png(const TForm1& w, const std::string& path) {
  // The file is ours to open and close, so a failure names the system's reason.
  errno = 0;
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) throw BadLine("cannot write " + quote_input(path) + system_reason());
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_RGB24, w.PB.bounds().w, w.PB.bounds().h);
  cairo_t* cr = cairo_create(s);
  w.form.paint_field_view(cr);
  cairo_destroy(cr);
  errno = 0;
  const cairo_status_t status = cairo_surface_write_to_png_stream(s, write_to_file, file);
  cairo_surface_destroy(s);
  const std::string written = status == CAIRO_STATUS_SUCCESS ? "" : system_reason();
  const bool closed = std::fclose(file) == 0;
  if (status != CAIRO_STATUS_SUCCESS)
    throw BadLine("cannot write " + quote_input(path) + (written.empty() ? std::string(": ") + cairo_status_to_string(status) : written));
  if (!closed) throw BadLine("cannot write " + quote_input(path) + system_reason());
}

void write_dump(const TForm1& w, std::ostream& out) {
  // Flushed line by line, so a full disk or a closed output shows on the line that wrote.
  errno = 0;
  out << dump_state(w) << '\n' << std::flush;
  if (!out) throw BadLine(std::string("cannot write the dump") + system_reason());
}

void execute(TForm1& w, std::string_view line, std::ostream& out) {
  if (line == "png" || line.starts_with("png ")) {
    const std::string path(line.substr(std::min<std::size_t>(4, line.size())));
    if (path.empty()) throw BadLine("'png' takes 1 argument, the path, and has none");
    if (path.front() == ' ' || path.back() == ' ')
      throw BadLine("a png path must not start or end with a space: " + quote_input(path));
    return write_png(w, path);
  }
  thread_local std::vector<std::string_view> f;
  fields(line, f);
  const std::string_view cmd = f[0];
  toolkit::Form& form = w.form;
  if (cmd == "click") {
    expect_arguments(f, 2, "the control (B, Bstop or W)");
    if (f[1] == "B") return form.click(w.B);
    if (f[1] == "Bstop") return form.click(w.Bstop);
    if (f[1] == "W") return form.click(w.W);
    throw BadLine("no such control to click: " + quote_input(f[1]));
  }
  if (cmd == "key") {
    expect_arguments(f, 2, "the key code");
    // Through the form's one routing of keys, as the window's are: no modifiers, no page.
    const toolkit::Form::KeyRoute route = form.route_key({static_cast<int>(number(f[1], 255, "key code"))}, false);
    if (route.kind == toolkit::Form::KeyRoute::Kind::input) form.input(route.input);
    return;
  }
  if (cmd == "tab" || cmd == "backtab") {
    expect_arguments(f, 1);
    return form.tab(cmd == "backtab");
  }
  if (cmd == "activate") {
    expect_arguments(f, 1);
    return form.activate();
  }
  if (cmd == "uncover") {
    if (f.size() == 1) return form.uncover();
    // A part of the window, as a recording of the window writes it: X Y W H, one or more times.
    if ((f.size() - 1) % 4 != 0)
      throw BadLine("'uncover' takes no arguments or rectangles of 4 numbers (X Y W H), not " + std::to_string(f.size() - 1));
    std::vector<toolkit::Rect> areas;
    for (std::size_t i = 1; i < f.size(); i += 4) {
      constexpr std::uint64_t kMax = 100000;
      areas.push_back({static_cast<int>(number(f[i], kMax, "x")), static_cast<int>(number(f[i + 1], kMax, "y")),
                       static_cast<int>(number(f[i + 2], kMax, "width")), static_cast<int>(number(f[i + 3], kMax, "height"))});
    }
    return form.uncover(areas);
  }
  if (cmd == "wait") {
    expect_arguments(f, 2, "the time in milliseconds");
    return form.clock().advance_to(form.clock().now() + number(f[1], 1000000000, "wait time"));
  }
  if (cmd == "wake") {
    expect_arguments(f, 2, "the time in milliseconds");
    form.clock().catch_up(form.clock().now() + number(f[1], 1000000000, "wake time"));
    return;
  }
  if (cmd == "next") {
    expect_arguments(f, 2, "the timer (T1, T2 or T3)");
    toolkit::Timer* t = f[1] == "T1" ? &w.T1 : f[1] == "T2" ? &w.T2 : f[1] == "T3" ? &w.T3 : nullptr;
    if (!t) throw BadLine("no such timer: " + quote_input(f[1]));
    if (!t->running()) throw BadLine("timer " + t->name() + " is " + (t->enabled() ? "at interval 0" : "disabled"));
    if (!form.clock().run_until(*t)) throw BadLine("timer " + t->name() + " stopped before it fired");
    return;
  }
  if (cmd == "dump") {
    expect_arguments(f, 1);
    return write_dump(w, out);
  }
  throw BadLine("unknown command " + quote_input(cmd));
}

}  // namespace

std::string dump_state(const TForm1& w) {
  const TGameState& s = w.rules.state();
  const toolkit::Control* focus = w.form.focus();
  json j = {
      {"t", w.form.clock().now()},
      {"hero", figure(s.hero)},
      {"foe1", figure(s.foe1)},
      {"foe2", figure(s.foe2)},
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
      {"T1", timer(w.T1)},
      {"T2", timer(w.T2)},
      {"T3", timer(w.T3)},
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
      {"pen", colour(w.PB.canvas().pen())},
      {"brush", colour(w.PB.canvas().brush())},
  };
  // A caption that is not valid UTF-8 is written with the bad bytes replaced, never fatal.
  return j.dump(-1, ' ', false, json::error_handler_t::replace);
}

std::optional<std::string> run_line(TForm1& window, std::string_view line, std::ostream& out) {
  if (line.ends_with('\r')) line.remove_suffix(1);
  if (line.size() > kMaxLineBytes)
    return "longer than " + std::to_string(kMaxLineBytes) + " bytes: " + quote_input(line);
  // A NUL would cut the line short where C strings take over (a png path).
  if (line.find('\0') != std::string_view::npos) return "a NUL byte in the line: " + quote_input(line);
  if (line.find_first_not_of(' ') == std::string_view::npos || line.front() == '#') return std::nullopt;
  try {
    execute(window, line, out);
  } catch (const BadLine& bad) {
    // A file whose lines end with CR alone is one long line to us: say so.
    if (line.find('\r') != std::string_view::npos) return bad.message + " (the line holds a CR: lines end with LF)";
    return bad.message;
  }
  return std::nullopt;
}

int run_replay(std::istream& in, std::ostream& out, std::ostream& err, const std::string& site_host) {
  TForm1 window(site_host);
  auto fail = [&](const std::string& where, const std::string& what) {
    out.flush();
    err << where << ": " << what << '\n' << std::flush;
    return 2;
  };
  // Room for the longest line, its '\r', and one byte more to tell that a line is too long.
  std::vector<char> buffer(kMaxLineBytes + 2 + 1);
  const auto size = static_cast<std::streamsize>(buffer.size());
  const auto at = [](std::size_t n) { return "line " + std::to_string(n); };
  std::size_t line_no = 1;
  for (;; ++line_no) {
    errno = 0;
    in.getline(buffer.data(), size);
    if (in.bad())
      return fail(at(line_no), std::string("cannot read the input") + system_reason());
    const auto got = static_cast<std::size_t>(in.gcount());
    if (in.fail() && !in.eof()) {
      // The buffer filled up before the end of the line. A NUL is named as such however long
      // the line: the rest of it is read (in pieces, never kept) to look for one.
      const std::string_view start(buffer.data(), got);
      bool nul = start.find('\0') != std::string_view::npos;
      in.clear();
      for (char c; !nul && in.get(c) && c != '\n';) nul = c == '\0';
      if (nul) return fail(at(line_no), "a NUL byte in the line: " + quote_input(start));
      return fail(at(line_no), "longer than " + std::to_string(kMaxLineBytes) + " bytes: " + quote_input(start));
    }
    if (got == 0 && in.eof()) break;
    // gcount counts the '\n' that getline took, unless the input ended first.
    const std::size_t length = in.eof() ? got : got - 1;
    if (auto bad = run_line(window, std::string_view(buffer.data(), length), out)) return fail(at(line_no), *bad);
    if (in.eof()) break;
  }
  errno = 0;
  out.flush();
  if (!out)
    return fail("end of input", std::string("cannot write the output") + system_reason());
  return 0;
}

}  // namespace timbok
