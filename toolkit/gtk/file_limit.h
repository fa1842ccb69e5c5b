// The open-file limit the game starts with.
//
// The web engine opens many files, sockets and memory files at once; under a low soft limit
// (ulimit -n 20) it aborted the whole game. The soft limit is raised to the hard one at start,
// as the system allows any process to do.
#pragma once

namespace toolkit::gtk {

// Raises this process's soft open-file limit to its hard limit. Call at start.
void raise_open_file_limit();

}  // namespace toolkit::gtk
