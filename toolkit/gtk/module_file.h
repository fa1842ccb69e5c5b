// Whether a shared object on disk is whole enough to be mapped: a file cut short is mapped by the
// dynamic loader all the same, and the first touch of a page past its end kills the process
// with SIGBUS.
#pragma once

#include <string>

#include "toolkit/controls.h"

namespace toolkit::gtk {

// Nothing when `path` is an ELF file of this machine's class whose program headers, loadable
// segments and section headers all lie inside it; else why not (one of the engine_* reasons).
Refusal::Why module_file_problem(const std::string& path);

}  // namespace toolkit::gtk
