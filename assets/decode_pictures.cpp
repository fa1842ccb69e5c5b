// Build step: the bundled PNG pictures decoded once, into a C++ source that holds each picture's
// pixels as cairo keeps them (premultiplied, native-endian 32-bit words), so the program maps
// them read-only and never inflates a PNG at start-up.
// Usage: timbok_decode_pictures OUTPUT.cpp PICTURE.png...
#include <cairo.h>

#include <cstdint>
#include <cstdio>
#include <string>

// Decodes each PNG named on the command line with cairo and prints its pixels as a C++ array,
// followed by one table describing them all. Arrays go straight to the output while the table rows
// gather in a string, since the table refers to arrays that must be declared before it. Any
// failure ends the run with a non-zero status.
int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s OUTPUT.cpp PICTURE.png...\n", argv[0]);
    return 2;
  }
  // Output grows under a temporary name and is renamed at the end, so a failed run leaves an
  // earlier OUTPUT.cpp untouched.
  const std::string out_path = argv[1], temporary = out_path + ".part";
  std::FILE* out = std::fopen(temporary.c_str(), "w");
  if (!out) {
    std::fprintf(stderr, "cannot write %s\n", temporary.c_str());
    return 1;
  }
  std::fprintf(out, "// Written by timbok_decode_pictures from the built pictures.\n#include \"assets/decoded.h\"\n\n"
                    "namespace timbok::assets {\nnamespace {\n");
  std::string table;
  for (int i = 2; i < argc; ++i) {
    // Without a slash find_last_of gives npos, and npos + 1 wraps to 0, keeping the whole path as
    // the name.
    const std::string path = argv[i], name = path.substr(path.find_last_of('/') + 1);
    cairo_surface_t* s = cairo_image_surface_create_from_png(path.c_str());
    if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS) {
      std::fprintf(stderr, "cannot decode %s\n", path.c_str());
      return 1;
    }
    const int w = cairo_image_surface_get_width(s), h = cairo_image_surface_get_height(s);
    const int stride = cairo_image_surface_get_stride(s);
    const bool alpha = cairo_image_surface_get_format(s) == CAIRO_FORMAT_ARGB32;
    const unsigned char* data = cairo_image_surface_get_data(s);
    std::fprintf(out, "alignas(16) const std::uint32_t picture%d[] = {", i - 2);
    for (int y = 0; y < h; ++y) {
      // The stride counts bytes and may include padding, so rows are found by it but only w words
      // are printed.
      const auto* row = reinterpret_cast<const std::uint32_t*>(data + static_cast<std::ptrdiff_t>(y) * stride);
      for (int x = 0; x < w; ++x) std::fprintf(out, "%s0x%08x,", x % 8 ? "" : "\n", row[x]);
    }
    std::fprintf(out, "\n};\n");
    table += "    {\"" + name + "\", " + std::to_string(w) + ", " + std::to_string(h) + ", " + (alpha ? "true" : "false") +
             ", picture" + std::to_string(i - 2) + "},\n";
    cairo_surface_destroy(s);
  }
  std::fprintf(out, "\n}  // namespace\n\nconst DecodedPicture kDecodedPictures[] = {\n%s};\n"
                    "const std::size_t kDecodedPictureCount = %d;\n\n}  // namespace timbok::assets\n",
               table.c_str(), argc - 2);
  // fclose flushes what is still buffered, so it must succeed before the rename.
  const bool ok = std::fclose(out) == 0 && std::rename(temporary.c_str(), out_path.c_str()) == 0;
  if (!ok) std::fprintf(stderr, "cannot write %s\n", out_path.c_str());
  return ok ? 0 : 1;
}
