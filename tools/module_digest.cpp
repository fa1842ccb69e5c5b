// timbok-module-digest MODULE OUT: writes OUT, the C++ source that names the digest of what
// MODULE loads, for the game to refuse any other module. OUT is left as it is when it already
// says so, so nothing is built again for nothing.
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "toolkit/gtk/module_file.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: timbok-module-digest MODULE OUT\n";
    return 2;
  }
  const std::string digest = toolkit::gtk::loaded_digest(argv[1]);
  if (digest.empty()) {
    std::cerr << "timbok-module-digest: " << argv[1] << " is no whole shared object of this machine\n";
    return 1;
  }
  const std::string source = "// Written by timbok-module-digest: the web engine module this build made.\n"
                             "#include \"app/webview_digest.h\"\n\n"
                             "const char* const timbok::kWebviewModuleDigest = \"" + digest + "\";\n";
  std::stringstream old;
  old << std::ifstream(argv[2]).rdbuf();
  if (old.str() == source) return 0;
  std::ofstream out(argv[2], std::ios::trunc);
  out << source;
  return out.good() ? 0 : 1;
}
