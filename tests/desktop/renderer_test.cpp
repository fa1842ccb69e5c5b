// Which renderer GTK draws the game with, seen from outside the program: GTK's GL renderer
// compiles its shaders when the window is realised, the cairo renderer compiles none. Mesa,
// which serves GL on Xvfb, prints every shader it compiles (MESA_GLSL=dump); its shader cache is
// off, so no shader is skipped as already compiled by an earlier run.
#include <sys/wait.h>

#include <optional>

#include "game_client.h"
#include "tls_server.h"

namespace timbok::support {
namespace {

struct Launch {
  bool compiled_shaders = false;
  bool mesa_loaded = false;  // any of Mesa's GL libraries mapped into the game
  std::string screenshot;
};

// Starts the game, waits for its first frame (the field white, the strip beside it not: more
// than the background the server paints on mapping) and saves it as a screenshot.
Launch LaunchGame(const std::string& name, const std::optional<std::string>& renderer) {
  TempDir dir("renderer");
  const auto log = dir.path() / "stderr";
  Player player;
  ProcessOptions o;
  o.log = log;
  o.only_env = true;
  o.env = player.env();
  o.env.insert(o.env.end(), {{"MESA_GLSL", "dump"}, {"MESA_SHADER_CACHE_DISABLE", "true"}});
  if (renderer) o.env.emplace_back("GSK_RENDERER", *renderer);
  Process game({TIMBOK_GAME}, o);

  std::string wid;
  const auto search = "xdotool search --onlyvisible --pid " + std::to_string(game.pid()) + " --name '^тимбок$' | head -n 1";
  if (!WaitFor([&] { return !(wid = Shell(search, 5s)).empty() || !game.alive(); }, 20s) || wid.empty())
    throw SetupError("the game showed no window");
  Launch run;
  run.screenshot = std::string(TIMBOK_SCREENSHOT_DIR) + "/renderer-" + name + ".png";
  const bool drawn = WaitFor([&] {
    Output({"import", "-window", wid, run.screenshot});
    Shot s(run.screenshot);
    return s.ok() && s.count(100, 150, 40, 40, [](Colour c) { return c == kWhite; }) == 40 * 40 &&
           s.count(325, 240, 30, 40, [](Colour c) { return c != kWhite; }) == 30 * 40;
  }, 10s);
  if (!drawn) throw SetupError("the game's window was never drawn");
  const std::string maps = ReadFile("/proc/" + std::to_string(game.pid()) + "/maps");
  run.mesa_loaded = maps.find("_mesa.so") != std::string::npos || maps.find("swrast_dri") != std::string::npos ||
                    maps.find("libgallium") != std::string::npos;
  // Shaders are compiled before the first frame that needs them, so by now the log is complete.
  run.compiled_shaders = ReadFile(log).find("gl_Position") != std::string::npos;
  return run;
}

TEST(Renderer, CairoUnlessTheUserChoseOne) {
  struct Case {
    const char* name;
    std::optional<std::string> renderer;  // GSK_RENDERER, none: unset
    bool gl;
  } cases[] = {
      {"unset", std::nullopt, false},
      {"gl", "gl", true},
      {"empty", "", true},  // set is a choice: GTK's own default, GL
  };
  std::optional<Shot> first;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Launch run = LaunchGame(c.name, c.renderer);
    EXPECT_EQ(run.compiled_shaders, c.gl);
    EXPECT_EQ(run.mesa_loaded, c.gl) << "on cairo, GDK opens no GL at all";
    // Pixel art: either renderer puts the very same pixels on the screen, but for the two
    // buttons, whose rounded frames are GTK's own drawing and smoothed a little differently.
    Shot shot(run.screenshot);
    if (!first) {
      first.emplace(std::move(shot));
      continue;
    }
    ASSERT_EQ(std::pair(shot.width(), shot.height()), std::pair(first->width(), first->height()));
    int differing = 0;
    const auto button = [](int x, int y) {
      return (x >= 168 && x < 241 && y >= 321 && y < 337) || (x >= 248 && x < 313 && y >= 324 && y < 342);
    };
    for (int y = 0; y < shot.height(); ++y)
      for (int x = 0; x < shot.width(); ++x) differing += !button(x, y) && !(shot.at(x, y) == first->at(x, y));
    EXPECT_EQ(differing, 0) << "pixels unlike the first case's";
  }
}

}  // namespace
}  // namespace timbok::support
