// The replay driver: its commands, the shape of the dump, the field picture and its errors.
#include <gtest/gtest.h>

#include <cstdint>

#include <cairo.h>

#include <unistd.h>

#include <filesystem>
#include <memory>
#include <streambuf>

#include "app/form1.h"
#include "harness.h"
#include "tools/replay/replay.h"

namespace timbok::testing {
namespace {

// Feeds small command scripts to the replay driver and checks its exit status, its error text, its
// state dumps and the pictures it writes. Two tables drive parameterised tests, one of bad
// commands and one of line lengths. Most of the other tests pass a script to Replay() and read the
// status, errors and dumps it returns. Two call run_replay() on streams that fail, and one calls
// dump_state() on a window built in place. A dump placed before a failing command shows how far
// the script ran.
struct BadScript {
  const char* name;
  // Held as a std::string, not a C string, because some rows carry NUL bytes that would end a C
  // string early.
  std::string script;
  int line;
  const char* says;
};

class DriverErrors : public ::testing::TestWithParam<BadScript> {};

TEST_P(DriverErrors, NameTheLineAndStopWithStatusTwo) {
  const BadScript& c = GetParam();
  ReplayResult r = Replay(std::string(c.script));
  EXPECT_EQ(r.status, 2);
  EXPECT_TRUE(r.errors.starts_with("line " + std::to_string(c.line) + ": ")) << r.errors;
  EXPECT_NE(r.errors.find(c.says), std::string::npos) << r.errors;
  // Exactly one newline means one message: the driver reports the first bad line and does not go
  // on to complain about later ones.
  EXPECT_EQ(std::count(r.errors.begin(), r.errors.end(), '\n'), 1) << "one line: " << r.errors;
  // Everything before the bad line was carried out: each script dumps once before it.
  ASSERT_EQ(r.dumps.size(), 1u);
}

using namespace std::string_view_literals;

INSTANTIATE_TEST_SUITE_P(
    Table, DriverErrors,
    ::testing::Values(BadScript{"UnknownCommand", "dump\njump\n", 2, "unknown command"},
                      BadScript{"UnknownControl", "dump\nclick S1\n", 2, "no such control"},
                      BadScript{"MissingArgument", "dump\nwait\n", 2, "takes 1 argument, the time in milliseconds, and has none"},
                      BadScript{"MissingControl", "dump\nclick\n", 2, "takes 1 argument, the control (B, Bstop or W)"},
                      BadScript{"ExtraArgument", "dump\ndump now\n", 2, "takes 0 arguments"},
                      BadScript{"UncoverShortOfARectangle", "dump\nuncover 1 2 3\n", 2, "rectangles of 4 numbers"},
                      BadScript{"UncoverNotANumber", "dump\nuncover 1 2 3 x\n", 2, "height must be plain decimal digits"},
                      BadScript{"WakeWithoutTime", "dump\nwake\n", 2, "takes 1 argument, the time in milliseconds"},
                      BadScript{"UncoverWithAStrayArgument", "dump\nuncover x\n", 2, "takes no arguments or rectangles of 4 numbers"},
                      BadScript{"DoubleSpace", "dump\nkey  39\n", 2, "single spaces"},
                      BadScript{"TrailingSpace", "dump\ntab \n", 2, "ends with a space"},
                      BadScript{"TrailingSpaceForAnArgument", "dump\nclick \n", 2, "ends with a space"},
                      BadScript{"SignedNumber", "dump\nwait -5\n", 2, "plain decimal digits"},
                      BadScript{"KeyOutOfRange", "dump\nkey 256\n", 2, "out of range"},
                      BadScript{"WaitOutOfRange", "dump\nwait 1000000001\n", 2, "out of range"},
                      BadScript{"HugeNumber", "dump\nwait 99999999999999999999999\n", 2, "out of range"},
                      BadScript{"LeadingSpace", "dump\n wait 5\n", 2, "starts with a space"},
                      BadScript{"CaseMatters", "dump\nDUMP\n", 2, "unknown command"},
                      BadScript{"NextOnADisabledTimer", "# nothing runs yet\n\ndump\nnext T1\n", 4, "disabled"},
                      BadScript{"NextOnAStoppedHero", "click B\ndump\nwait 7000\nnext T1\n", 4, "disabled"},
                      BadScript{"NextOnUnknownTimer", "dump\nnext T4\n", 2, "no such timer"},
                      BadScript{"PngWithoutPath", "dump\npng \n", 2, "the path, and has none"},
                      BadScript{"PngAlone", "dump\npng\n", 2, "the path, and has none"},
                      BadScript{"PngPathWithALeadingSpace", "dump\npng  shot.png\n", 2, "must not start or end with a space"},
                      BadScript{"PngPathWithATrailingSpace", "dump\npng shot.png \n", 2, "must not start or end with a space"},
                      BadScript{"PngUnwritable", "dump\npng /nonexistent-dir/x.png\n", 2, "cannot write '/nonexistent-dir/x.png': No such file or directory"},
                      BadScript{"PngOnAFullDisk", "dump\npng /dev/full\n", 2, "cannot write '/dev/full': No space left on device"},
                      BadScript{"PngIntoAFolder", "dump\npng /\n", 2, "cannot write '/': Is a directory"},
                      BadScript{"LinesEndingInCrAlone", "dump\nclick B\rkey 39\rwait 10\r", 2, "holds a CR"},
                      BadScript{"NulInPngPath", std::string("dump\npng a.png\0/etc/evil\n"sv), 2, "NUL"},
                      BadScript{"NulAfterCommand", std::string("dump\ndump\0\n"sv), 2, "NUL"},
                      BadScript{"NulInComment", std::string("dump\n# \0\n"sv), 2, "NUL"},
                      BadScript{"NulAfterTheLimit", "dump\n# " + std::string(5000, 'x') + std::string(1, '\0') + "\n", 2, "NUL"},
                      BadScript{"NulsPastTheLimit", "dump\n" + std::string(5000, '\0') + "\n", 2, "a NUL byte"}),
    [](const auto& test) { return std::string(test.param.name); });

// A stream that fails as a broken disk or pipe does.
class FailingBuffer : public std::streambuf {
protected:
  // The standard extraction functions catch this exception and set badbit on the stream. Returning
  // eof() would instead look like an ordinary end of input, which is a success for the driver.
  int_type underflow() override { throw std::ios_base::failure("read error"); }
  // With no buffer set up, each character written ends up here, and eof() tells the stream that
  // the write failed.
  int_type overflow(int_type) override { return traits_type::eof(); }
  // Makes a flush fail too, so an error held back until the flush would also show.
  int sync() override { return -1; }
};

// The error has to carry the line of the dump, 2, not that of the last command, 3, so the failure
// must be noticed when the dump is written and not at the end of the run.
TEST(Driver, AFailedWriteOfADumpIsAnError) {
  std::istringstream in("tab\ndump\ntab\n");
  FailingBuffer broken;
  std::ostream out(&broken);
  std::ostringstream err;
  // Called directly because Replay() takes only the script's text and leaves no way to pass in a
  // broken stream.
  EXPECT_EQ(run_replay(in, out, err, kHost), 2);
  EXPECT_TRUE(err.str().starts_with("line 2: cannot write the dump")) << err.str();
}

TEST(Driver, AnInputThatCannotBeReadIsAnError) {
  FailingBuffer broken;
  std::istream in(&broken);
  std::ostringstream out, err;
  EXPECT_EQ(run_replay(in, out, err, kHost), 2);
  // Nothing has been read when the stream fails, so the error is placed on the line that was about
  // to be read, the first.
  EXPECT_TRUE(err.str().starts_with("line 1: cannot read the input")) << err.str();
}

TEST(Driver, ANulBeforeAPathWritesNothing) {
  // The process number keeps test runs going on at the same time out of each other's folders.
  const auto dir = std::filesystem::temp_directory_path() / ("timbok-nul-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  std::string script = "png " + (dir / "a.png").string();
  // Appended as a char: adding a literal that holds a NUL would stop at it and append nothing.
  script += '\0';
  script += "/etc/evil\n";
  EXPECT_EQ(Replay(script).status, 2);
  // A path handed on as a C string would end at the NUL, and the picture would land under this
  // shorter name.
  EXPECT_FALSE(std::filesystem::exists(dir / "a.png"));
  std::filesystem::remove_all(dir);
}

struct LongLine {
  const char* name;
  std::size_t length;  // of the line, without its end
  const char* end;
  bool accepted;
};

class DriverLineLimit : public ::testing::TestWithParam<LongLine> {};

TEST_P(DriverLineLimit, AcceptsUpToTheLimitAndNamesALongerLine) {
  const LongLine& c = GetParam();
  // A dump follows the long line unless the input ends with it.
  const bool last = std::string_view(c.end).empty();
  // The # counts towards the length, hence one x fewer: for 4096 the line is # and 4095 x. Being a
  // comment, the line can fail only for its length.
  ReplayResult r = Replay("dump\n#" + std::string(c.length - 1, 'x') + c.end + (last ? "" : "dump\n"));
  if (c.accepted) {
    EXPECT_EQ(r.status, 0) << r.errors.substr(0, 200);
    // With an empty end the long line closes the input and only the first dump exists; otherwise
    // the second dump proves that reading went on properly after the long line.
    EXPECT_EQ(r.dumps.size(), last ? 1u : 2u);
  } else {
    EXPECT_EQ(r.status, 2);
    // The number is written out here while the table uses kMaxLineBytes, so changing the constant
    // makes this check fail until the message is looked at again.
    EXPECT_TRUE(r.errors.starts_with("line 2: longer than 4096 bytes")) << r.errors.substr(0, 200);
    EXPECT_EQ(r.dumps.size(), 1u);
  }
}

// The row with a carriage return shows that the CR of a CRLF end is not counted: 4096 bytes and
// the CR pass. The rows with an empty end check that the same limit holds when the input stops
// without a newline.
INSTANTIATE_TEST_SUITE_P(Table, DriverLineLimit,
                         ::testing::Values(LongLine{"AtTheLimit", kMaxLineBytes, "\n", true},
                                           LongLine{"AtTheLimitWithCarriageReturn", kMaxLineBytes, "\r\n", true},
                                           LongLine{"AtTheLimitAtTheEnd", kMaxLineBytes, "", true},
                                           LongLine{"OneByteOver", kMaxLineBytes + 1, "\n", false},
                                           LongLine{"OneByteOverAtTheEnd", kMaxLineBytes + 1, "", false},
                                           LongLine{"TwoBytesOver", kMaxLineBytes + 2, "\n", false},
                                           LongLine{"AMegabyte", 1 << 20, "\n", false}),
                         [](const auto& test) { return std::string(test.param.name); });

TEST(Driver, QuotesAtMostAShortEscapedPieceOfABadLine) {
  // Terminal escapes, a bell, a lone continuation byte, and far more than fits in a message.
  std::string junk = "jump\x1b[2J\a\x80\tни";
  // Long enough to force a cut in the quoted text, yet the whole line stays below 4096 bytes, so
  // the length error does not get in first.
  junk += std::string(3000, 'y');
  // The same junk as a command, as a number and as a control name, since each of these errors
  // quotes the offending text.
  for (const std::string& line : {junk, "wait " + junk, "click " + junk}) {
    ReplayResult r = Replay(line + "\n");
    ASSERT_EQ(r.status, 2);
    EXPECT_LT(r.errors.size(), 200u) << r.errors;
    EXPECT_EQ(std::count(r.errors.begin(), r.errors.end(), '\n'), 1);
    // The last byte is left out because it is the message's own newline. The unsigned type
    // matters: the Cyrillic bytes are above 0x7f and would compare as negative where char is
    // signed.
    for (unsigned char ch : r.errors.substr(0, r.errors.size() - 1)) EXPECT_GE(ch, 0x20) << r.errors;
    // Control bytes and the stray 0x80 come out as \x and two hex digits, the tab included, while
    // the valid Cyrillic letters after them stay readable.
    EXPECT_NE(r.errors.find("\\x1b[2J\\x07\\x80\\x09ни"), std::string::npos) << r.errors;
    // The dots stand outside the closing quote, so a reader can tell a cut from dots that were in
    // the script.
    EXPECT_TRUE(r.errors.ends_with("y'...\n")) << r.errors;
  }
}

TEST(Driver, EscapesCharactersThatDriveOrReorderTheTerminal) {
  // A C1 control sequence introducer, a right-to-left override, a line separator and a byte
  // order mark: valid UTF-8, each written out; the Cyrillic around them shown as it is.
  for (const std::string& line : {std::string("жди\u009b31m"), std::string("жди\u202eливе"), std::string("жди\u2028\ufeff")}) {
    const ReplayResult r = Replay(line + "\n");
    ASSERT_EQ(r.status, 2);
    // Searches for the encoded characters themselves; they must be gone, not merely accompanied by
    // an escaped form.
    for (const char* raw : {"\u009b", "\u202e", "\u2028", "\ufeff"}) EXPECT_EQ(r.errors.find(raw), std::string::npos) << r.errors;
    EXPECT_NE(r.errors.find("'жди\\u"), std::string::npos) << r.errors;
  }
}

TEST(Driver, NextFailsWhenTheTimerStopsBeforeItFires) {
  // The hero runs off to the right; the referee stops T1 on its fifth tick, before T1's own.
  ReplayResult r = Replay("click B\n" + Key(toolkit::keys::right) + "\nwait 4999\ndump\nnext T1\nnext T1\n");
  EXPECT_EQ(r.status, 2);
  EXPECT_TRUE(r.errors.starts_with("line 6: ")) << r.errors;
  // The wording differs from the plain "disabled" of the table's rows, where the timer is already
  // off when next is given. Here it is switched off while the driver is waiting for it.
  EXPECT_NE(r.errors.find("stopped before it fired"), std::string::npos) << r.errors;
}

// Each key of the dump says what the rules make of a known start: the window as created, then
// the first hero tick after a start and a press of Down.
TEST(Driver, DumpShowsTheStartUpAndTheFirstHeroTick) {
  // 50 ms is exactly one T1 interval, so the hero ticks once, while T2 at 1000 ms and T3 at 500 ms
  // have not fired yet; that is why the clock caption ta is still empty in the second dump.
  ReplayResult r = Replay("dump\nclick B\n" + Key(toolkit::keys::down) + "\nwait 50\ndump\n");
  ASSERT_EQ(r.status, 0) << r.errors;
  ASSERT_EQ(r.dumps.size(), 2u);
  const nlohmann::json zero_face = {{"body", {0, 0, 0, 0, 0, 0}}, {"step", {0, 0}}};
  EXPECT_TRUE(Contains(r.dumps[0],
                       {{"t", 0}, {"hero", zero_face}, {"foe1", zero_face}, {"crystal", {0, 0}}, {"crystals", 0},
                        {"level", 0}, {"gold", 0}, {"goal", 5}, {"secs", 1}, {"mins", 0}, {"secsPad", "0"},
                        {"minsPad", "0"}, {"strays", 0}, {"randSeed", 0},
                        {"T1", {{"enabled", false}, {"interval", 50}}}, {"T2", {{"enabled", false}, {"interval", 1000}}},
                        {"T3", {{"enabled", false}, {"interval", 500}}},
                        {"captions", {{"ta", ""}, {"ll", ""}, {"gold1", ""}, {"Lev1", "ур.0"}, {"B", ""},
                                      {"S1", "нужно собрать 5 и больше кристалов"}}},
                        {"visible", {{"S1", true}, {"S2", true}, {"B", true}, {"Bstop", true}}},
                        {"enabled", {{"B", true}, {"Bstop", true}}}, {"W", {25, 1}}, {"focus", "W"},
                        {"pen", {0, 0, 0}}, {"brush", {255, 255, 255}}}));
  // The hero stepped 3 pixels down from its start place; the first crystal took four draws.
  EXPECT_TRUE(Contains(r.dumps[1],
                       {{"t", 50},
                        {"hero", {{"body", {310, 203, 330, 223, 320, 213}},
                                  {"eyes", {315, 208, 318, 211, 323, 208, 325, 211}},
                                  {"mouth", {315, 210, 325, 220, 315, 213, 325, 213}},
                                  {"step", {0, -3}}}},
                        {"foe1", {{"body", {100, 100, 120, 120, 110, 110}}}},
                        {"foe2", {{"eyes", {205, 205, 208, 208, 213, 205, 225, 208}}}},
                        {"crystal", {60, 9}}, {"randSeed", 870078620u},
                        {"T1", {{"enabled", true}, {"interval", 50}}}, {"T2", {{"enabled", true}}},
                        {"T3", {{"enabled", true}}},
                        {"captions", {{"ta", ""}, {"ll", "кристалы:0/5"}, {"gold1", "0"}, {"S1", "ну как, собрал?"},
                                      {"S2", "но неуспел забежать в норку"}}},
                        {"visible", {{"S1", false}, {"S2", false}}}, {"enabled", {{"B", false}}},
                        {"focus", "form"}, {"pen", {255, 0, 0}}, {"brush", {255, 255, 255}}}));
}

TEST(Driver, ADumpOfCaptionsThatAreNotUtf8StillPrints) {
  TForm1 window("timbok.example");
  window.B.set_caption("\xff\xfe\xd0");  // not UTF-8: a lone lead byte, a cut sequence
  std::string dumped;
  // nlohmann::json by default throws when it serialises a string that is not valid UTF-8, so the
  // dump has to deal with such captions itself.
  ASSERT_NO_THROW(dumped = dump_state(window));
  // With exceptions turned off, bad JSON gives a discarded value, and the next check can print the
  // text.
  const nlohmann::json j = nlohmann::json::parse(dumped, nullptr, false);
  ASSERT_FALSE(j.is_discarded()) << dumped;
  // EF BF BD is U+FFFD in UTF-8. Three bad bytes, FF, FE and D0, give three of them, so none is
  // dropped or merged.
  EXPECT_EQ(j["captions"]["B"], "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd") << "each bad byte as U+FFFD";
}

TEST(Driver, SkipsBlankAndCommentLinesAndEndsWithStatusZero) {
  // Packs the accepted odd forms into one script: an empty line, a comment, a line of spaces only,
  // a CRLF end and a last command without a newline. Spaces alone are fine although a space before
  // a command is an error.
  ReplayResult r = Replay("\n# a comment\n   \ndump\r\nwait 10\ndump");
  EXPECT_EQ(r.status, 0) << r.errors;
  ASSERT_EQ(r.dumps.size(), 2u);
  EXPECT_EQ(r.dumps[1]["t"], 10);
}

// The seed is a 32-bit unsigned number and the intervals are positive: dumped as such, never as a
// negative number that a reader would take for another seed.
TEST(Driver, IntervalsAndSeedAreUnsigned) {
  ReplayResult r = Replay("click B\nwait 100000\ndump\n");
  ASSERT_EQ(r.status, 0);
  ASSERT_EQ(r.dumps.size(), 1u);
  const auto& d = r.dumps[0];
  // The JSON parser stores a number as unsigned only when it has no minus sign, so this catches a
  // seed printed through a signed type.
  ASSERT_TRUE(d["randSeed"].is_number_unsigned()) << d["randSeed"];
  // Catches a seed widened to 64 bits with its sign extended, which would be unsigned but far too
  // large.
  EXPECT_LE(d["randSeed"].get<std::uint64_t>(), 0xffffffffULL);
  for (const char* timer : {"T1", "T2", "T3"}) {
    ASSERT_TRUE(d[timer]["interval"].is_number_unsigned()) << timer << ": " << d[timer]["interval"];
    EXPECT_GT(d[timer]["interval"].get<std::uint64_t>(), 0u) << timer;
  }
}

TEST(Driver, PngShowsTheFieldWithTheMessageLinesOverIt) {
  const auto dir = std::filesystem::temp_directory_path() / ("timbok-png-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const std::string before = (dir / "before.png").string(), after = (dir / "after.png").string();
  ReplayResult r = Replay("png " + before + "\nclick B\nwait 50\npng " + after + "\n");
  ASSERT_EQ(r.status, 0) << r.errors;

  // Each picture decoded once.
  struct Png {
    std::unique_ptr<cairo_surface_t, decltype(&cairo_surface_destroy)> s;
    explicit Png(const std::string& path) : s(cairo_image_surface_create_from_png(path.c_str()), cairo_surface_destroy) {}
    // The stride is the row length in bytes and may exceed four times the width, so the row is
    // found on the byte pointer before the cast to pixels. Coordinates are not checked here; the
    // size checks below must come before any call.
    toolkit::Colour at(int x, int y) const {
      auto* row = reinterpret_cast<const std::uint32_t*>(cairo_image_surface_get_data(s.get()) +
                                                         y * cairo_image_surface_get_stride(s.get()));
      return toolkit::Colour::from_pixel(row[x]);
    }
  };
  const Png before_png(before), after_png(after);
  for (const Png* png : {&before_png, &after_png}) {
    // Cairo reports a missing or broken file through the status of the surface it returns, not
    // through a null pointer, so this comes before the pixels are read.
    ASSERT_EQ(cairo_surface_status(png->s.get()), CAIRO_STATUS_SUCCESS);
    ASSERT_EQ(cairo_image_surface_get_width(png->s.get()), 320);
    ASSERT_EQ(cairo_image_surface_get_height(png->s.get()), 320);
  }
  // Before the start: the red instructions over a white field, the door at the right edge.
  int red = 0;
  // Counts the reddish pixels in a box of 216 by 13 around the first message line. The loose
  // bounds on red and green also accept the softened edges of the letters, and 100 of 2808 pixels
  // is enough to show text without depending on the exact font.
  for (int x = 34; x < 250; ++x)
    for (int y = 34; y < 47; ++y) red += before_png.at(x, y).r > 200 && before_png.at(x, y).g < 100;
  EXPECT_GT(red, 100);
  EXPECT_NE(before_png.at(316, 225), toolkit::colours::white);
  // After the start and the first hero tick: the silver frame, the crystal at (60, 9), the hero.
  EXPECT_EQ(after_png.at(1, 100), toolkit::colours::silver);
  EXPECT_EQ(after_png.at(60, 9), toolkit::colours::green);
  EXPECT_EQ(after_png.at(60, 13), toolkit::colours::black);
  EXPECT_EQ(after_png.at(307, 210), toolkit::colours::black);  // the hero's left edge
  // This point lies inside the box that was searched for red text in the first picture.
  EXPECT_EQ(after_png.at(100, 40), toolkit::colours::white);    // the instructions are gone
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace timbok::testing
