// What a screen reader sees of the real window: the accessibility tree read over AT-SPI from a
// bus of the test's own (a session bus and at-spi-bus-launcher on this binary's Xvfb), by a
// small pyatspi script that prints every node's role, name, description and states.
#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "game_client.h"
#include "tls_server.h"

namespace {

using namespace timbok::support;
namespace fs = std::filesystem;

constexpr const char* kLauncher = "/usr/libexec/at-spi-bus-launcher";

// at-spi-bus-launcher on a player's session bus: it starts the accessibility bus and announces it
// on the bus and on the display. It stops when this goes.
class A11yBuses {
public:
  explicit A11yBuses(const Player& player) : m_tmp("timbok-a11y-"), m_bus(*player.bus()) {
    const fs::path run = m_tmp.path() / "run";
    fs::create_directories(run);
    fs::permissions(run, fs::perms::owner_all);
    ProcessOptions o;
    // The launcher's own chatter goes to a log, not into the test's output.
    o.log = m_tmp.path() / "launcher.log";
    o.env = {{"DBUS_SESSION_BUS_ADDRESS", m_bus.address()}, {"XDG_RUNTIME_DIR", run.string()}};
    m_launcher = Process({kLauncher, "--launch-immediately"}, o);
    if (!WaitFor([&] { return Output({"xprop", "-root", "AT_SPI_BUS"}, 5s).find("unix:") != std::string::npos; }, 10s) ||
        !m_launcher.alive())
      throw SetupError("at-spi-bus-launcher did not announce an accessibility bus");
  }
  ~A11yBuses() {
    m_launcher.stop();
    Output({"xprop", "-root", "-remove", "AT_SPI_BUS"}, 5s);
  }
  const std::string& address() const { return m_bus.address(); }
  bool alive() { return m_launcher.alive(); }

  // The nodes of the process `pid` as the script prints them; empty while it is not there yet.
  nlohmann::json Tree(pid_t pid) {
    std::string out = Output({"env", "DBUS_SESSION_BUS_ADDRESS=" + address(), "/usr/bin/python3", TIMBOK_A11Y_TREE,
                              std::to_string(pid)}, 20s);
    auto j = nlohmann::json::parse(out, nullptr, false);
    return j.is_array() ? j : nlohmann::json::array();
  }

private:
  TempDir m_tmp;
  const SessionBus& m_bus;
  Process m_launcher;
};

// The names of the nodes with the role `role`, in tree order.
std::vector<std::string> Named(const nlohmann::json& tree, const std::string& role) {
  std::vector<std::string> names;
  for (const auto& n : tree)
    if (n.value("role", "") == role) names.push_back(n.value("name", ""));
  return names;
}

bool Has(const std::vector<std::string>& v, const std::string& s) { return std::find(v.begin(), v.end(), s) != v.end(); }

// The nodes for which `pred` holds, in tree order.
std::vector<nlohmann::json> Nodes(const nlohmann::json& tree, const std::function<bool(const nlohmann::json&)>& pred) {
  std::vector<nlohmann::json> found;
  for (const auto& n : tree)
    if (pred(n)) found.push_back(n);
  return found;
}

// The one node with this role and name; empty when there is none or more than one.
nlohmann::json Node(const nlohmann::json& tree, const std::string& role, const std::string& name) {
  auto found = Nodes(tree, [&](const auto& n) { return n.value("role", "") == role && n.value("name", "") == name; });
  return found.size() == 1 ? found[0] : nlohmann::json::object();
}

// The one label with this description; empty when there is none or more than one.
nlohmann::json Described(const nlohmann::json& tree, const std::string& description) {
  auto found = Nodes(tree, [&](const auto& n) { return n.value("role", "") == "ROLE_LABEL" && n.value("description", "") == description; });
  return found.size() == 1 ? found[0] : nlohmann::json::object();
}

bool HasState(const nlohmann::json& node, const std::string& state) {
  return node.is_object() && node.contains("states") && Has(node["states"].get<std::vector<std::string>>(), state);
}

// The names of the nodes that say they hold the focus.
std::vector<std::string> Focused(const nlohmann::json& tree) {
  std::vector<std::string> names;
  for (const auto& n : Nodes(tree, [](const auto& n) { return HasState(n, "focused"); })) names.push_back(n.value("name", ""));
  return names;
}

// The window's tree once both its buttons are on the accessibility bus; empty if they never come.
nlohmann::json WindowTree(Game& game, A11yBuses& buses) {
  nlohmann::json tree;
  const bool shown = game.WaitFor([&] { return Named(tree = buses.Tree(game.pid()), "ROLE_PUSH_BUTTON").size() == 2; }, 30s);
  return shown ? tree : nlohmann::json::array();
}

constexpr const char* kS1 = "нужно собрать 5 и больше кристалов";
constexpr const char* kS2 = " и в норку, но за 1 минуту... торопись";
constexpr const char* kEmptyPane = "сайт создателей, откроется в конце игры";

TEST(A11yTest, ScreenReadersSeeNamedButtonsLabelsAndTheField) {
  Player player;
  A11yBuses buses(player);
  Game game({}, &player);
  nlohmann::json tree = WindowTree(game, buses);
  ASSERT_EQ(Named(tree, "ROLE_PUSH_BUTTON").size(), 2u) << "the window's buttons never showed on the accessibility bus";

  EXPECT_EQ(Named(tree, "ROLE_PUSH_BUTTON"), (std::vector<std::string>{"старт", "стоп"})) << tree.dump();
  EXPECT_EQ(Named(tree, "ROLE_FRAME"), std::vector<std::string>{"тимбок"}) << tree.dump();

  // The controls sit in one unnamed group; no node is called after a toolkit class.
  const auto under_frame = Nodes(tree, [](const auto& n) { return n.value("depth", 0) == 2; });
  ASSERT_EQ(under_frame.size(), 1u) << tree.dump();
  // GTK 4.18 gives its group role AT-SPI's GROUPING; GTK 4.8 gave it PANEL.
  const std::string group = under_frame[0].value("role", "");
  EXPECT_TRUE(group == "ROLE_PANEL" || group == "ROLE_GROUPING") << tree.dump();
  EXPECT_EQ(under_frame[0].value("name", ""), "") << tree.dump();
  for (const auto& n : tree)
    for (const char* said : {"name", "description"})
      for (const char* toolkit : {"Gtk", "gtkmm"})
        EXPECT_EQ(n.value(said, "").find(toolkit), std::string::npos) << n.dump();

  // The text controls are labels named by what they show now.
  const std::vector<std::string> labels = Named(tree, "ROLE_LABEL");
  for (const char* shown : {"ур.0", kS1, kS2})
    EXPECT_TRUE(Has(labels, shown)) << shown << " not among the labels; tree: " << tree.dump();

  // The counters say what they count, also while they are still empty; the score, a bare number
  // beside a picture of coins, says it in its name too.
  EXPECT_EQ(Described(tree, "счёт").value("name", "?"), "золото") << tree.dump();
  EXPECT_EQ(Described(tree, "уровень").value("name", "?"), "ур.0") << tree.dump();
  EXPECT_EQ(Described(tree, "время").value("name", "?"), "") << tree.dump();
  EXPECT_EQ(Described(tree, "собрано кристаллов из нужных").value("name", "?"), "") << tree.dump();

  // The focus rests on the empty pane, which says what it is for.
  EXPECT_EQ(Focused(tree), std::vector<std::string>{"сайт"}) << tree.dump();
  EXPECT_EQ(Node(tree, "ROLE_DOCUMENT_TEXT", "сайт").value("description", ""), kEmptyPane) << tree.dump();

  // The field is one image, described.
  const auto images = Nodes(tree, [](const auto& n) { return n.value("role", "") == "ROLE_IMAGE"; });
  ASSERT_EQ(images.size(), 1u) << tree.dump();
  EXPECT_EQ(images[0].value("name", ""), "игровое поле");
  EXPECT_FALSE(images[0].value("description", "").empty());

  // A caption on the start button names it; without one it is "старт" again.
  ASSERT_EQ(game.Command("caption B на сайт"), "ok");
  EXPECT_TRUE(game.WaitFor([&] {
    tree = buses.Tree(game.pid());
    return Named(tree, "ROLE_PUSH_BUTTON") == std::vector<std::string>{"на сайт", "стоп"};
  }, 10s)) << tree.dump();
  ASSERT_EQ(game.Command("caption B"), "ok");
  EXPECT_TRUE(game.WaitFor([&] {
    tree = buses.Tree(game.pid());
    return Named(tree, "ROLE_PUSH_BUTTON") == std::vector<std::string>{"старт", "стоп"};
  }, 10s)) << tree.dump();

  EXPECT_TRUE(buses.alive());
  EXPECT_EQ(game.Quit(), std::optional<int>(0));
}

// During an attempt the counters' names follow what they show: the score's after its word.
TEST(A11yTest, TheCountersAreNamedByWhatTheyShowDuringAnAttempt) {
  Player player;
  A11yBuses buses(player);
  Game game({}, &player);
  nlohmann::json tree = WindowTree(game, buses);
  ASSERT_EQ(Named(tree, "ROLE_PUSH_BUTTON").size(), 2u) << "the window's buttons never showed on the accessibility bus";
  game.ClickStart();
  ASSERT_TRUE(game.WaitFor([&] { return game.Dump()["captions"]["ta"] == "00 : 02"; }, 5s));
  // Paused, so the captions stand still while the tree is read.
  ASSERT_TRUE(game.ClickStop([&] { return !game.Dump()["T1"]["enabled"].get<bool>(); }));
  const nlohmann::json captions = game.Dump()["captions"];
  const std::string gold = "золото: " + captions["gold1"].get<std::string>();
  EXPECT_TRUE(game.WaitFor([&] {
    tree = buses.Tree(game.pid());
    return Described(tree, "счёт").value("name", "") == gold;
  }, 10s)) << gold << "; tree: " << tree.dump();
  EXPECT_EQ(Described(tree, "время").value("name", ""), captions["ta"].get<std::string>()) << tree.dump();
  EXPECT_EQ(Described(tree, "собрано кристаллов из нужных").value("name", ""), captions["ll"].get<std::string>()) << tree.dump();
  EXPECT_EQ(Described(tree, "уровень").value("name", ""), captions["Lev1"].get<std::string>()) << tree.dump();
  // The hidden message lines are gone from the tree, and with them every claim to the focus.
  const std::vector<std::string> labels = Named(tree, "ROLE_LABEL");
  EXPECT_FALSE(Has(labels, "ну как, собрал?")) << tree.dump();
  EXPECT_FALSE(Has(labels, "но неуспел забежать в норку")) << tree.dump();
  EXPECT_EQ(Focused(tree), std::vector<std::string>{"стоп"}) << tree.dump();
  EXPECT_TRUE(buses.alive());
  EXPECT_EQ(game.Quit(), std::optional<int>(0));
}

// The field tells screen readers what it shows in words: the message of a lost attempt, until
// the next start wipes it.
TEST(A11yTest, TheFieldSaysTheOutcomeItShows) {
  Player player;
  A11yBuses buses(player);
  Game game({}, &player);
  nlohmann::json tree = WindowTree(game, buses);
  ASSERT_EQ(Named(tree, "ROLE_PUSH_BUTTON").size(), 2u) << "the window's buttons never showed on the accessibility bus";
  auto field = [&] {
    tree = buses.Tree(game.pid());
    const auto images = Nodes(tree, [](const auto& n) { return n.value("role", "") == "ROLE_IMAGE"; });
    return images.size() == 1 ? images[0].value("description", "") : std::string("(no field)");
  };
  const std::string picture = field();
  EXPECT_FALSE(picture.empty());
  // Out of the field on the next step: the attempt is lost and the field says so.
  ASSERT_EQ(game.Command("set strays 5"), "ok");
  game.ClickStart();
  EXPECT_TRUE(game.WaitFor([&] { return field() == "Ты вышел за рамки, прощай.."; }, 10s)) << field();
  // The next start wipes the field, and with it the words.
  game.ClickStart();
  EXPECT_TRUE(game.WaitFor([&] { return field() == picture; }, 10s)) << field();
  EXPECT_TRUE(buses.alive());
  EXPECT_EQ(game.Quit(), std::optional<int>(0));
}

// The arrow keys move the focus through every visible control, the message lines too (they only
// lack a tab stop): each is focusable, and the one the rules give the focus says it holds it.
TEST(A11yTest, TheMessageLinesTakeTheFocusTheArrowKeysGiveThem) {
  Player player;
  A11yBuses buses(player);
  Game game({}, &player);
  nlohmann::json tree = WindowTree(game, buses);
  ASSERT_EQ(Named(tree, "ROLE_PUSH_BUTTON").size(), 2u) << "the window's buttons never showed on the accessibility bus";
  for (const char* line : {kS1, kS2}) EXPECT_TRUE(HasState(Node(tree, "ROLE_LABEL", line), "focusable")) << line << tree.dump();
  // The counters are not controls the focus visits.
  for (const char* counts : {"счёт", "уровень", "время", "собрано кристаллов из нужных"})
    EXPECT_FALSE(HasState(Described(tree, counts), "focusable")) << counts << tree.dump();

  game.Focus();
  const auto focus = [&] { return game.Dump()["focus"].get<std::string>(); };
  ASSERT_EQ(focus(), "W");
  const auto reader_sees = [&](const std::string& name) {
    return game.WaitFor([&] { return Focused(tree = buses.Tree(game.pid())) == std::vector<std::string>{name}; }, 10s);
  };
  ASSERT_TRUE(game.Key("Left", [&] { return focus() == "S2"; }));
  EXPECT_TRUE(reader_sees(kS2)) << tree.dump();
  ASSERT_TRUE(game.Key("Up", [&] { return focus() == "S1"; }));
  EXPECT_TRUE(reader_sees(kS1)) << tree.dump();
  ASSERT_TRUE(game.Key("Down", [&] { return focus() == "S2"; }));
  ASSERT_TRUE(game.Key("Right", [&] { return focus() == "W"; }));
  EXPECT_TRUE(reader_sees("сайт")) << tree.dump();
  EXPECT_TRUE(buses.alive());
  EXPECT_EQ(game.Quit(), std::optional<int>(0));
}

// The pane, once the final click opened it, is a document named after the site it shows.
TEST(A11yTest, ThePaneIsADocumentNamedAfterItsSite) {
  TlsServer server;
  server.put("index.html", "<!doctype html><title>timbok test page</title>");
  Player player;
  A11yBuses buses(player);
  Game game({"--site", "127.0.0.1:" + std::to_string(server.https_port()), "--trust", "127.0.0.1", server.cert_path().string()},
            &player, WithoutLeakCheck());
  nlohmann::json tree = WindowTree(game, buses);
  ASSERT_EQ(Named(tree, "ROLE_PUSH_BUTTON").size(), 2u) << "the window's buttons never showed on the accessibility bus";
  EXPECT_EQ(Named(tree, "ROLE_DOCUMENT_TEXT"), std::vector<std::string>{"сайт"}) << tree.dump();

  ASSERT_EQ(game.Command("caption B на сайт"), "ok");
  game.ClickStart();
  EXPECT_TRUE(game.WaitFor([&] {
    tree = buses.Tree(game.pid());
    return Named(tree, "ROLE_DOCUMENT_TEXT") == std::vector<std::string>{"сайт 127.0.0.1"};
  }, 20s)) << tree.dump();
  // Shown, the site no longer says it will open at the end; it still says whose it is.
  EXPECT_EQ(Node(tree, "ROLE_DOCUMENT_TEXT", "сайт 127.0.0.1").value("description", ""), "сайт создателей игры") << tree.dump();
  EXPECT_TRUE(buses.alive());
  EXPECT_EQ(game.Quit(), std::optional<int>(0));
}

}  // namespace
