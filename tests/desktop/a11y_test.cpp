// What a screen reader sees of the real window: the accessibility tree read over AT-SPI from a
// bus of the test's own (a session bus and at-spi-bus-launcher on this binary's Xvfb), by a
// small pyatspi script that prints every node's role and name.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "support.h"

namespace {

using namespace timbok::desktop;
namespace fs = std::filesystem;

constexpr const char* kLauncher = "/usr/libexec/at-spi-bus-launcher";

std::string Slurp(const fs::path& p) {
  std::ifstream f(p);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

// A session bus with no service folders, so nothing starts on demand behind the test's back,
// and at-spi-bus-launcher on it, which starts the accessibility bus and announces it on the bus
// and on the display. Both stop when this goes.
class A11yBuses {
public:
  A11yBuses() : m_tmp("timbok-a11y-") {
    const fs::path conf = m_tmp.path() / "bus.conf";
    std::ofstream(conf) << R"(<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-BUS Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:dir=)" << m_tmp.path().string() << R"(</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
)";
    const fs::path address_file = m_tmp.path() / "address";
    int out = open(address_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (out < 0) throw SetupError("cannot create " + address_file.string());
    // The buses' own chatter goes to a log, not into the test's output.
    const fs::path log_file = m_tmp.path() / "buses.log";
    int log = open(log_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (log < 0) throw SetupError("cannot create " + log_file.string());
    ProcessOptions o;
    o.stdout_fd = out;
    o.stderr_fd = log;
    m_bus = Process({"dbus-daemon", "--config-file=" + conf.string(), "--nofork", "--print-address=1"}, o);
    close(out);
    if (!WaitFor([&] {
          std::string a = Slurp(address_file);
          if (a.empty() || a.back() != '\n') return false;
          m_address = a.substr(0, a.size() - 1);
          return true;
        }, 10s) || !m_bus.alive())
      throw SetupError("dbus-daemon did not start");

    ProcessOptions lo;
    lo.stdout_fd = lo.stderr_fd = log;
    lo.env = {{"DBUS_SESSION_BUS_ADDRESS", m_address}, {"XDG_RUNTIME_DIR", run_dir()}};
    m_launcher = Process({kLauncher, "--launch-immediately"}, lo);
    close(log);
    if (!WaitFor([&] { return Output({"xprop", "-root", "AT_SPI_BUS"}, 5s).find("unix:") != std::string::npos; }, 10s) ||
        !m_launcher.alive())
      throw SetupError("at-spi-bus-launcher did not announce an accessibility bus");
  }
  ~A11yBuses() {
    m_launcher.stop();
    Output({"xprop", "-root", "-remove", "AT_SPI_BUS"}, 5s);
    m_bus.stop();
  }
  const std::string& address() const { return m_address; }
  bool alive() { return m_bus.alive() && m_launcher.alive(); }

  // The nodes of the process `pid` as the script prints them; empty while it is not there yet.
  nlohmann::json Tree(pid_t pid) {
    std::string out = Output({"env", "DBUS_SESSION_BUS_ADDRESS=" + m_address, "/usr/bin/python3", TIMBOK_A11Y_TREE,
                              std::to_string(pid)}, 20s);
    auto j = nlohmann::json::parse(out, nullptr, false);
    return j.is_array() ? j : nlohmann::json::array();
  }

private:
  std::string run_dir() {
    fs::path p = m_tmp.path() / "run";
    fs::create_directories(p);
    fs::permissions(p, fs::perms::owner_all);
    return p.string();
  }
  TempDir m_tmp;
  Process m_bus, m_launcher;
  std::string m_address;
};

// The names of the nodes with the role `role`, in tree order.
std::vector<std::string> Named(const nlohmann::json& tree, const std::string& role) {
  std::vector<std::string> names;
  for (const auto& n : tree)
    if (n.value("role", "") == role) names.push_back(n.value("name", ""));
  return names;
}

bool Has(const std::vector<std::string>& v, const std::string& s) { return std::find(v.begin(), v.end(), s) != v.end(); }

TEST(A11yTest, ScreenReadersSeeNamedButtonsLabelsAndTheField) {
  A11yBuses buses;
  Game game({}, {{"DBUS_SESSION_BUS_ADDRESS", buses.address()}});
  nlohmann::json tree;
  ASSERT_TRUE(game.WaitFor([&] {
    tree = buses.Tree(game.pid());
    return Named(tree, "push button").size() == 2;
  }, 30s)) << "the window's buttons never showed on the accessibility bus; tree: " << tree.dump();

  EXPECT_EQ(Named(tree, "push button"), (std::vector<std::string>{"старт", "стоп"})) << tree.dump();
  EXPECT_EQ(Named(tree, "frame"), std::vector<std::string>{"тимбок"}) << tree.dump();

  // The text controls are labels named by what they show now.
  const std::vector<std::string> labels = Named(tree, "label");
  for (const char* shown : {"ур.0", "нужно собрать 5 и больше кристалов", " и в норку, но за 1 минуту... торопись"})
    EXPECT_TRUE(Has(labels, shown)) << shown << " not among the labels; tree: " << tree.dump();

  // The field is one image, described.
  std::vector<nlohmann::json> images;
  for (const auto& n : tree)
    if (n.value("role", "") == "image") images.push_back(n);
  ASSERT_EQ(images.size(), 1u) << tree.dump();
  EXPECT_EQ(images[0].value("name", ""), "игровое поле");
  EXPECT_FALSE(images[0].value("description", "").empty());

  // A caption on the start button names it; without one it is "старт" again.
  ASSERT_EQ(game.Command("caption B на сайт"), "ok");
  EXPECT_TRUE(game.WaitFor([&] {
    tree = buses.Tree(game.pid());
    return Named(tree, "push button") == std::vector<std::string>{"на сайт", "стоп"};
  }, 10s)) << tree.dump();
  ASSERT_EQ(game.Command("caption B"), "ok");
  EXPECT_TRUE(game.WaitFor([&] {
    tree = buses.Tree(game.pid());
    return Named(tree, "push button") == std::vector<std::string>{"старт", "стоп"};
  }, 10s)) << tree.dump();

  EXPECT_TRUE(buses.alive());
  EXPECT_EQ(game.Quit(), std::optional<int>(0));
}

}  // namespace

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  XEnvironment::Install();
  return RUN_ALL_TESTS();
}
