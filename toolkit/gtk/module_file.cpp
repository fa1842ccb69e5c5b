// The ELF headers read with <elf.h>: only what mapping the file will touch is checked.
#include "toolkit/gtk/module_file.h"

#include <elf.h>

#include <cstring>
#include <fstream>
#include <vector>

namespace toolkit::gtk {

// Works outwards from the file header: each size or format test makes the next read meaningful,
// and the first failure decides the reason returned.
Refusal::Why module_file_problem(const std::string& path) {
  using Why = Refusal::Why;
  // Opened at the end so that tellg gives the file's size.
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  if (!in) return Why::engine_unreadable;
  const auto size = static_cast<unsigned long long>(in.tellg());
  in.seekg(0);
  Elf64_Ehdr h{};
  if (size < sizeof h || !in.read(reinterpret_cast<char*>(&h), sizeof h)) return Why::engine_cut_short;
  if (std::memcmp(h.e_ident, ELFMAG, SELFMAG) != 0) return Why::engine_not_a_library;
  // The entry size must match because the table is later read straight into Elf64_Phdr objects.
  if (h.e_ident[EI_CLASS] != ELFCLASS64 || h.e_phentsize != sizeof(Elf64_Phdr)) return Why::engine_other_machine;
  // Subtracting avoids a sum that could wrap: with size 100, offset 90 and length 20, 20 exceeds
  // the 10 left, so it fails.
  auto inside = [size](unsigned long long offset, unsigned long long length) {
    return offset <= size && length <= size - offset;
  };
  if (!inside(h.e_phoff, static_cast<unsigned long long>(h.e_phnum) * h.e_phentsize)) return Why::engine_cut_short;
  // A zero offset means there is no section header table.
  if (h.e_shoff != 0 && !inside(h.e_shoff, static_cast<unsigned long long>(h.e_shnum) * h.e_shentsize))
    return Why::engine_cut_short;
  std::vector<Elf64_Phdr> segments(h.e_phnum);
  in.seekg(static_cast<std::streamoff>(h.e_phoff));
  if (!in.read(reinterpret_cast<char*>(segments.data()), static_cast<std::streamsize>(segments.size() * sizeof(Elf64_Phdr))))
    return Why::engine_cut_short;
  // p_filesz, not p_memsz: the excess in memory is zero-filled and has no bytes in the file.
  for (const Elf64_Phdr& s : segments)
    if (s.p_type == PT_LOAD && !inside(s.p_offset, s.p_filesz)) return Why::engine_cut_short;
  return Why::none;
}

}  // namespace toolkit::gtk
