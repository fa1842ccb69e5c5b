// Test support: the fresh player's home, runtime folder, stand-in browser and stand-in dbus-launch.
#include "player.h"

#include <cstdlib>

namespace timbok::support {

namespace fs = std::filesystem;

namespace {

// The graphics driver's shader caches (Mesa 22 names its folder mesa_shader_cache, Mesa 25
// mesa_shader_cache_db) and the media framework's plugin list.
bool Allowed(const std::string& f) {
  // Prefixes are matched from the start of a path relative to the home folder. The last one stops
  // in mid-name, so ".cache/gstreamer-1.0/registry.x86_64.bin" passes while other files in that
  // folder do not.
  for (const char* prefix : {".cache/mesa_shader_cache/", ".cache/mesa_shader_cache_db/", ".cache/gstreamer-1.0/registry."})
    if (f.rfind(prefix, 0) == 0) return true;
  return false;
}

// WriteFile makes missing parent folders, which is how bin() and .local/bin come to exist. The
// mode ends as 0700 whatever the umask.
void MakeExecutable(const fs::path& path, const std::string& script) {
  WriteFile(path, script);
  fs::permissions(path, fs::perms::owner_all);
}

}  // namespace

Player::Player(Bus bus) : m_dir("timbok-player-") {
  for (const char* sub : {".config", ".local/share", ".cache", ".local/state"}) fs::create_directories(home() / sub);
  fs::create_directories(runtime());
  fs::create_directories(work());
  fs::permissions(runtime(), fs::perms::owner_all);  // as XDG_RUNTIME_DIR must be

  const fs::path browser = home() / ".local/bin/default-browser";
  // The record lies beside the home folder, not in it, so an opened address does not show up in
  // Files().
  MakeExecutable(browser, "#!/bin/sh\necho \"$1\" >> \"" + (m_dir.path() / "opened").string() + "\"\n");
  WriteFile(home() / ".local/share/applications/default-browser.desktop",
            "[Desktop Entry]\nType=Application\nName=Browser\nExec=" + browser.string() +
                " %u\nMimeType=x-scheme-handler/http;x-scheme-handler/https;\n");
  WriteFile(home() / ".config/mimeapps.list",
            "[Default Applications]\nx-scheme-handler/http=default-browser.desktop\n"
            "x-scheme-handler/https=default-browser.desktop\n");
  // GLib's last resort for a session bus on X11 is `dbus-launch --autolaunch`, by PATH.
  MakeExecutable(bin() / "dbus-launch",
                 "#!/bin/sh\necho \"$*\" >> \"" + (m_dir.path() / "autolaunches").string() + "\"\nexit 1\n");

  if (bus == Bus::own) m_bus = std::make_unique<SessionBus>(SessionBus::Services::accessibility);
  // Taken last, so that what was written to the home folder above counts as set-up and NewFiles()
  // can leave it out.
  m_set_up = Files();
}

Env Player::env() const {
  Env e{{"HOME", home().string()},
        {"XDG_CONFIG_HOME", (home() / ".config").string()},
        {"XDG_DATA_HOME", (home() / ".local/share").string()},
        {"XDG_CACHE_HOME", (home() / ".cache").string()},
        {"XDG_STATE_HOME", (home() / ".local/state").string()},
        {"XDG_RUNTIME_DIR", runtime().string()},
        {"PATH", bin().string() + ":/usr/local/bin:/usr/bin:/bin"},
        {"LANG", "C.UTF-8"},
        {"GDK_BACKEND", "x11"}};
  if (const XServer* x = CurrentXServer()) e.emplace_back("DISPLAY", x->display());
  if (m_bus) e.emplace_back("DBUS_SESSION_BUS_ADDRESS", m_bus->address());
  // A program given this environment alone would otherwise lose these settings; unset ones are
  // skipped.
  for (const char* keep : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"})
    if (const char* v = std::getenv(keep)) e.emplace_back(keep, v);
  return e;
}

void Player::Put(const std::string& relative_path, const std::string& text) {
  WriteFile(home() / relative_path, text);
  // The path must be spelled as Files() gives it: "a/b" matches, but "./a/b" would leave the file
  // counted as new.
  m_set_up.insert(relative_path);
}

std::set<std::string> Player::Files() const {
  std::set<std::string> files;
  // Folders themselves are not listed, so an empty one adds nothing.
  for (const auto& e : fs::recursive_directory_iterator(home()))
    if (!e.is_directory()) files.insert(fs::relative(e.path(), home()).string());
  return files;
}

std::set<std::string> Player::NewFiles() const {
  std::set<std::string> added;
  // Only names are compared: a set-up file that a program rewrites is not reported.
  for (const std::string& f : Files())
    if (!m_set_up.count(f) && !Allowed(f)) added.insert(f);
  // work() starts empty, so every file in it is new and no filter applies; "a/b" there becomes
  // "work/a/b".
  for (const auto& e : fs::recursive_directory_iterator(work()))
    if (!e.is_directory()) added.insert("work/" + fs::relative(e.path(), work()).string());
  return added;
}

}  // namespace timbok::support
