// The PNG encoder of the snapshots is a module of its own (a shared object
// with libpng behind it), loaded only when a snapshot is written, so that
// other runs load neither libpng nor zlib. This is what the program and the
// module agree on.
#pragma once

#include <cstdio>

#include "display/display_device.h"

namespace mirquand {

struct PngFailure {
  char message[256] = "";
  int errorNumber = 0;  // errno when libpng gave up, for a failed write
};

// Writes the 320 x 200 picture to file as an indexed-colour PNG whose four
// palette entries are the picture's colours, with the 5:6 pixel aspect of the
// 4:3 display. False with the failure filled in when it cannot.
using EncodePngFunction = bool (*)(std::FILE* file, const PixelPicture& picture, PngFailure* failure);

inline constexpr char kPngModuleFile[] = "mirquand_png.so";
// Named after the version of this agreement.
inline constexpr char kEncodePngSymbol[] = "MirquandEncodePng1";

}  // namespace mirquand
