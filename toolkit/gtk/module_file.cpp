// The ELF headers read with <elf.h>: only what mapping the file will touch is checked.
#include "toolkit/gtk/module_file.h"

#include <elf.h>
#include <glib.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <vector>

namespace toolkit::gtk {

// Checks run in dependency order: each header field is tested before a later step relies on it,
// and the first failure decides the reason returned.
Refusal::Why module_file_problem(const std::string& path) {
  using Why = Refusal::Why;
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  if (!in) return Why::engine_unreadable;
  const auto size = static_cast<unsigned long long>(in.tellg());
  in.seekg(0);
  Elf64_Ehdr h{};
  if (size < sizeof h || !in.read(reinterpret_cast<char*>(&h), sizeof h)) return Why::engine_cut_short;
  if (std::memcmp(h.e_ident, ELFMAG, SELFMAG) != 0) return Why::engine_not_a_library;
  // The entry size must match exactly because the table is read below straight into an array of
  // Elf64_Phdr.
  if (h.e_ident[EI_CLASS] != ELFCLASS64 || h.e_phentsize != sizeof(Elf64_Phdr)) return Why::engine_other_machine;
  // Subtracts rather than adds, so huge values from a damaged header cannot wrap round: with size
  // 1000, offset 900 and length 200, 200 <= 100 fails.
  auto inside = [size](unsigned long long offset, unsigned long long length) {
    return offset <= size && length <= size - offset;
  };
  if (!inside(h.e_phoff, static_cast<unsigned long long>(h.e_phnum) * h.e_phentsize)) return Why::engine_cut_short;
  // An offset of 0 means the file has no section table, which is no fault.
  if (h.e_shoff != 0 && !inside(h.e_shoff, static_cast<unsigned long long>(h.e_shnum) * h.e_shentsize))
    return Why::engine_cut_short;
  std::vector<Elf64_Phdr> segments(h.e_phnum);
  in.seekg(static_cast<std::streamoff>(h.e_phoff));
  if (!in.read(reinterpret_cast<char*>(segments.data()), static_cast<std::streamsize>(segments.size() * sizeof(Elf64_Phdr))))
    return Why::engine_cut_short;
  // p_filesz, not p_memsz: memory beyond the file's bytes is zero-filled and needs nothing on
  // disk.
  for (const Elf64_Phdr& s : segments)
    if (s.p_type == PT_LOAD && !inside(s.p_offset, s.p_filesz)) return Why::engine_cut_short;
  return Why::none;
}

// The check comes first because the header's offsets are then used on the buffer without further
// bounds tests.
std::string loaded_digest(const std::string& path) {
  if (module_file_problem(path) != Refusal::Why::none) return {};
  gchar* contents = nullptr;
  gsize size = 0;
  if (!g_file_get_contents(path.c_str(), &contents, &size, nullptr)) return {};
  Elf64_Ehdr h{};
  std::memcpy(&h, contents, sizeof h);
  GChecksum* sum = g_checksum_new(G_CHECKSUM_SHA256);
  for (unsigned i = 0; i < h.e_phnum; ++i) {
    Elf64_Phdr s{};
    std::memcpy(&s, contents + h.e_phoff + static_cast<std::size_t>(i) * sizeof s, sizeof s);
    if (s.p_type != PT_LOAD) continue;
    // The header without its offset, which is the file's layout, not what is loaded.
    const unsigned long long fields[] = {s.p_type, s.p_flags, s.p_vaddr, s.p_filesz, s.p_memsz, s.p_align};
    g_checksum_update(sum, reinterpret_cast<const guchar*>(fields), sizeof fields);
    // Skips the 64-byte ELF header: a segment at offset 0 with 4096 file bytes feeds in bytes 64
    // to 4095, one at 4096 all of its own.
    const unsigned long long from = std::max<unsigned long long>(s.p_offset, sizeof h);
    const unsigned long long to = s.p_offset + s.p_filesz;
    // A segment without file bytes adds only its fields; the test also keeps the unsigned
    // difference from wrapping.
    if (to > from) g_checksum_update(sum, reinterpret_cast<const guchar*>(contents + from), static_cast<gssize>(to - from));
  }
  // Copied before the free, since the checksum owns the string.
  std::string hex = g_checksum_get_string(sum);
  g_checksum_free(sum);
  g_free(contents);
  return hex;
}

}  // namespace toolkit::gtk
