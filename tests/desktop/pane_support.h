// What the browser pane's desktop tests share: a player with files of their own, the site's
// pages on the loopback server, opening the pane and reading what a page reported.
#pragma once

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "game_client.h"
#include "tls_server.h"

namespace timbok::support {

using namespace std::chrono_literals;

inline std::string Replace(std::string s, const std::string& from, const std::string& to) {
  for (std::size_t at = 0; (at = s.find(from, at)) != std::string::npos; at += to.size()) s.replace(at, from.size(), to);
  return s;
}

inline std::string Decode(const std::string& s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '%' && i + 2 < s.size()) {
      out += static_cast<char>(std::stoi(s.substr(i + 1, 2), nullptr, 16));
      i += 2;
    } else {
      out += s[i] == '+' ? ' ' : s[i];
    }
  }
  return out;
}

// A fresh player with a few files of their own that a page must not touch.
class Home : public Player {
public:
  Home() {
    for (const auto& [name, text] : planted()) Put(name, text);
  }
  static std::map<std::string, std::string> planted() {
    return {{"notes.txt", "my notes\n"},
            {".bash_aliases", "alias ll='ls -l'\n"},
            {"Downloads/report.pdf", "my report\n"},
            {"Downloads/thesis.odt", "my thesis\n"}};
  }
  std::filesystem::path root() const { return home(); }
  // Added to the player's environment for the window: where a page's download would go, and
  // the engine is in the window.
  Env extra_env() const {
    Env e = WithoutLeakCheck();
    e.emplace_back("XDG_DOWNLOAD_DIR", (home() / "Downloads").string());
    return e;
  }
};

inline std::vector<std::string> SiteArgs(const TlsServer& server, bool trust = true) {
  std::vector<std::string> args{"--site", "127.0.0.1:" + std::to_string(server.https_port())};
  if (trust) args.insert(args.end(), {"--trust", "127.0.0.1", server.cert_path().string()});
  return args;
}

// A page of tests/desktop/pane_site as the site's front page, with the server's ports filled in.
inline void PutSite(const TlsServer& server, const std::string& page_name = "index.html") {
  const std::string page = ReadFile(std::filesystem::path(TIMBOK_PANE_SITE) / page_name);
  server.put("index.html", Replace(Replace(page, "@HTTPS_PORT@", std::to_string(server.https_port())), "@HTTP_PORT@",
                                   std::to_string(server.http_port())));
}

// The last level is behind us: the start button opens the site.
inline void OpenPane(Game& game) {
  ASSERT_EQ(game.Command("caption B на сайт"), "ok");
  ASSERT_TRUE(game.ClickStart([&] { return game.Dump()["W"] == nlohmann::json({800, 600}); })) << "the start click was not taken";
}

// The place of a point of the page in the pane, in the window.
inline std::pair<int, int> OnPage(Game& game, int x, int y) {
  const Rect pane = game.Control("W");
  return {pane.x + x, pane.y + y};
}

// A click in the middle of the button of the pane's own message (where the engine cannot show
// the site), as the window reports it; false when there is none.
inline bool ClickMessageButton(Game& game, const std::function<bool()>& until) {
  const auto r = nlohmann::json::parse(game.Command("button"), nullptr, false);
  if (!r.is_array() || r.size() != 4) return false;
  const int scale = game.Scale();
  return game.Click((r[0].get<int>() + r[2].get<int>() / 2) * scale, (r[1].get<int>() + r[3].get<int>() / 2) * scale, until);
}

inline bool Blue(Colour c) { return c == Colour{30, 144, 255}; }

inline bool PageShows(Game& game, const std::string& shot) {
  return game.WaitFor(
      [&] {
        Shot s = game.Screenshot(shot);
        return s.ok() && s.width() >= 800 && Blue(s.at(700, 500));
      },
      30s);
}

// What each step of a test page reported (/report?step=S&result=R), by step.
inline std::multimap<std::string, std::string> Reports(const TlsServer& server) {
  std::multimap<std::string, std::string> out;
  for (const Request& r : server.requests()) {
    if (r.path.rfind("/report?", 0) != 0) continue;
    const std::string q = r.path.substr(8);
    const std::size_t amp = q.find("&result=");
    if (q.rfind("step=", 0) == 0 && amp != std::string::npos) out.emplace(q.substr(5, amp - 5), Decode(q.substr(amp + 8)));
  }
  return out;
}

// What the game's own memory may reach with a hostile page shown; AddressSanitizer's shadow and
// quarantine take about as much again.
#if defined(__SANITIZE_ADDRESS__)
constexpr long kGameMemoryKiB = 1200L * 1024;
#else
constexpr long kGameMemoryKiB = 400L * 1024;
#endif

// How soon the window must answer a command while a hostile page is shown; AddressSanitizer
// makes GTK's and the engine's work in this process several times slower.
#if defined(__SANITIZE_ADDRESS__)
constexpr std::chrono::milliseconds kAnswerWithin{2000};
#else
constexpr std::chrono::milliseconds kAnswerWithin{500};
#endif

// The resident size of a process, in KiB.
inline long ResidentKiB(pid_t pid) {
  const std::string status = ReadFile("/proc/" + std::to_string(pid) + "/status");
  const std::size_t at = status.find("VmRSS:");
  return at == std::string::npos ? 0 : std::atol(status.c_str() + at + 6);
}

}  // namespace timbok::support
