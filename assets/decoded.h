// The pictures as decoded at build time (assets/decode_pictures.cpp writes the table).
#pragma once

#include <cstddef>
#include <cstdint>

namespace timbok::assets {

struct DecodedPicture {
  const char* name;  // for instance "door.png"
  int width, height;
  bool alpha;        // CAIRO_FORMAT_ARGB32, else CAIRO_FORMAT_RGB24
  const std::uint32_t* pixels;  // width × height, rows without padding
};

extern const DecodedPicture kDecodedPictures[];
extern const std::size_t kDecodedPictureCount;

}  // namespace timbok::assets
