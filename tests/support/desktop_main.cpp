// The main of every desktop test binary: GoogleTest, then what the binary's DesktopRun asks for.
// Linked as a library, so a binary that still has a main of its own keeps it.
#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <utility>

#include "desktop_run.h"
#include "display.h"
#include "own_environment.h"
#include "process.h"

namespace timbok::support {
namespace {

std::optional<RunSettings>& declared() {
  static std::optional<RunSettings> s;
  return s;
}

// The run's folder for every scratch folder, removed even when the run is killed; no X server.
class RunFolder : public ::testing::Environment {
public:
  void SetUp() override {
    signal(SIGPIPE, SIG_IGN);  // a write to a program that has died fails instead of ending us
    MakeRunFolder();
    std::filesystem::create_directories(TIMBOK_SCREENSHOT_DIR);
  }
  void TearDown() override { RemoveRunFolder(); }
};

class WindowManagerEnvironment : public ::testing::Environment {
public:
  void SetUp() override {
    try {
      m_wm = std::make_unique<WindowManager>();
    } catch (const std::exception& e) {
      GTEST_FAIL() << e.what();
    }
  }
  void TearDown() override { m_wm.reset(); }

private:
  std::unique_ptr<WindowManager> m_wm;
};

}  // namespace

DesktopRun::DesktopRun(RunSettings settings) {
  // Two would leave it to the link order which one counts.
  if (declared()) throw std::logic_error("a test binary declares one DesktopRun");
  declared() = std::move(settings);
}

const RunSettings& DesktopRun::settings() {
  static const RunSettings defaults;
  return declared() ? *declared() : defaults;
}

}  // namespace timbok::support

int main(int argc, char** argv) {
  using namespace timbok::support;
  use_an_environment_of_our_own();  // the run's X server, once started, is the only display
  ::testing::InitGoogleTest(&argc, argv);
  const RunSettings& run = DesktopRun::settings();
  if (!run.x_server) {
    ::testing::AddGlobalTestEnvironment(new RunFolder);
  } else {
    XEnvironment::Install(run.xvfb_args);
    // Environments are set up in the order they are added: the window manager after the server.
    if (run.window_manager) ::testing::AddGlobalTestEnvironment(new WindowManagerEnvironment);
  }
  return RUN_ALL_TESTS();
}
