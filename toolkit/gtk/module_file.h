// Whether a shared object on disk is whole enough to be mapped: a file cut short is mapped by the
// dynamic loader all the same, and the first touch of a page past its end kills the process
// with SIGBUS. And whether it is the very module a build made, by the digest of what it loads.
#pragma once

#include <string>

#include "toolkit/refusal.h"

namespace toolkit::gtk {

// Nothing when `path` is an ELF file of this machine's class whose program headers, loadable
// segments and section headers all lie inside it; else why not (one of the engine_* reasons).
Refusal::Why module_file_problem(const std::string& path);

// The SHA-256 (hex) of what mapping the shared object at `path` loads: each loadable segment's
// header and bytes, but for the ELF header (whose section fields strip rewrites). The same for
// the file as built and as stripped by a package build; empty when the file is no ELF file of
// this machine's class or cannot be read whole.
std::string loaded_digest(const std::string& path);

}  // namespace toolkit::gtk
