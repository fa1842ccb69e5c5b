// Why a browser engine did not take a navigation: what happened, and the system's own words or
// the file's name where there are any. The window's layout says it in the game's words. A header
// of its own: the kinds change more often than the controls, and most files need neither.
#pragma once

#include <string>

namespace toolkit {

struct Refusal {
  enum class Why {
    none,
    engine_missing,        // no module file (detail: its name)
    engine_unreadable,     // the module file cannot be read
    engine_not_a_file,     // the module's name is a folder, a pipe, a device (detail: its path)
    engine_cut_short,      // the module file ends before what mapping it would touch
    engine_not_a_library,  // the module file is no shared object
    engine_other_machine,  // a shared object for another kind of machine
    engine_damaged,        // not the module the game was built with (its loaded parts differ)
    engine_not_loaded,     // the dynamic loader refused it (detail: its message)
    engine_other_version,  // a module of another build (detail: its name)
    site_not_secure,       // the site's address is not an https:// one
    off_site,              // the address is not on the site
  };
  Why why = Why::none;
  std::string detail;
  explicit operator bool() const { return why != Why::none; }
};

}  // namespace toolkit
