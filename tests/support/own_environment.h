// The environment every test program gives itself before its first test: a home, XDG folders
// and a runtime folder of its own (removed at exit), no display and no session bus. So nothing a
// test runs (GLib's bus autolaunch, dconf, GTK's caches) reaches the developer's session or
// writes to their home; a test that needs a display or a bus starts its own.
#pragma once

namespace timbok::support {

void use_an_environment_of_our_own();

}  // namespace timbok::support
