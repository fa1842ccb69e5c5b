// What a screen reader is told of every control of the window, in each state that changes it:
// worked out by the controls themselves, so that it holds without a screen.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/form1.h"
#include "app/words.h"
#include "harness.h"

namespace timbok {
namespace {

struct Spoken {
  const char* control;
  std::string name, description;
};

void ExpectSpoken(TForm1& w, const std::vector<Spoken>& table) {
  for (const Spoken& s : table) {
    SCOPED_TRACE(s.control);
    const toolkit::Control* c = nullptr;
    for (const auto& each : w.form.controls())
      if (each->name() == s.control) c = each.get();
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->spoken_name(), s.name);
    EXPECT_EQ(c->spoken_description(), s.description);
  }
}

TEST(Spoken, EveryControlSaysItsNameAndDescriptionInEachState) {
  TForm1 w(testing::kHost);
  // Before a start: buttons by their caption (or, with none, the name the form gave them), texts
  // after their names, the field by its description, the pane by what it will show.
  ExpectSpoken(w, {
                      {"B", "старт", ""},
                      {"Bstop", "стоп", ""},
                      {"gold1", "золото", "счёт"},
                      {"Lev1", "ур.0", "уровень"},
                      {"PB", "игровое поле", kFieldDescription},
                      {"W", "сайт", "сайт создателей, откроется в конце игры"},
                  });
  // A text's caption follows its name, so a bare number says what it is.
  w.gold1.set_caption("120");
  EXPECT_EQ(w.gold1.spoken_name(), "золото: 120");
  // A caption the button does not have: the name the form gave it.
  w.B.set_caption("");
  EXPECT_EQ(w.B.spoken_name(), "старт");
  w.B.set_caption("на сайт");
  EXPECT_EQ(w.B.spoken_name(), "на сайт");
  // The field says the texts it shows, in order.
  w.PB.canvas().TextOut(0, 0, "ну как,");
  w.PB.canvas().TextOut(0, 20, "собрал?");
  EXPECT_EQ(w.PB.spoken_description(), "ну как, собрал?");
  // The pane, once it shows the site: called by the site's host, described as the site.
  w.W.navigate("https://" + std::string(testing::kHost) + "/");
  EXPECT_EQ(w.W.spoken_name(), std::string("сайт ") + testing::kHost);
  EXPECT_EQ(w.W.spoken_description(), "сайт создателей игры");
}

}  // namespace
}  // namespace timbok
