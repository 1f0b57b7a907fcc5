// A picture written as a PNG file: 8-bit RGB, no interlace, every row
// unfiltered and the whole deflated at zlib's best compression, so the
// same picture always gives the same bytes.
#pragma once

#include <string>

#include "tools/picture/screen_picture.h"

namespace picture {

std::string encode_png(const Image& image);

}  // namespace picture
