// The graphics picture as a terminal shows it: where it goes on the terminal,
// its scaling, and its encoding with libchafa in one of the forms that
// terminals speak (kitty graphics, iTerm2 images, sixels, Unicode symbols).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "display/display_device.h"

typedef struct ChafaCanvas ChafaCanvas;
typedef struct ChafaTermInfo ChafaTermInfo;

namespace mirquand {

enum class PictureForm { Kitty, Iterm2, Sixel, Symbols };
enum class SymbolColours { Direct, Indexed256, Indexed16, Indexed8 };

// Sixel images larger than this in either direction are dropped by some
// terminals without a word: the limit where the terminal does not tell its
// own.
inline constexpr int kSixelLimit = 1000;

// The largest sixel image that a terminal shows, in pixels.
struct SixelLimit {
  int width = kSixelLimit;
  int height = kSixelLimit;
  friend bool operator==(const SixelLimit&, const SixelLimit&) = default;
};

// No screen has more pixels across or down than this: a terminal that reports
// a larger cell, or more cells than would fit, is believed only up to it, so
// that the picture and its encoding stay bounded.
inline constexpr int kLargestPicture = 8192;

// Where the picture stands: the top-left cell of its image (counted from 1),
// the image's size in cells, and its size in pixels, which is exactly the
// canvas's own pixel size so that chafa scales nothing. In the pixel forms
// the picture lies within the image at a pixel offset, with the background
// colour around it, so that it can stand anywhere and not only on cells.
struct PictureLayout {
  int top = 1;
  int left = 1;
  int cellsWide = 1;
  int cellsHigh = 1;
  int imageWidth = 8;
  int imageHeight = 8;
  int cellWidth = 8;  // pixels of one cell, as chafa is told for the pixel forms
  int cellHeight = 8;
  int screenColumns = 0;  // the terminal's grid, which the symbols' border keeps to
  int screenRows = 0;
  int pictureX = 0;  // the picture within the image
  int pictureY = 0;
  int pictureWidth = 8;
  int pictureHeight = 8;
  friend bool operator==(const PictureLayout&, const PictureLayout&) = default;
};

// The terminal's text grid and the size of one cell in pixels (0 when the
// terminal does not say; cells are then taken as twice as tall as wide).
struct TerminalGeometry {
  int columns = 80;
  int rows = 24;
  int cellWidth = 0;
  int cellHeight = 0;
  friend bool operator==(const TerminalGeometry&, const TerminalGeometry&) = default;
};

// The largest picture with the screen's aspect (kScreenAspect) that fits the
// terminal above its last row. Pixel forms: a picture of whole cells of the
// reported size (sixels: a height in whole bands of six), centred on the
// terminal's window to the pixel, or as near to that as keeping off the last
// row allows. Symbols: 8 x 8 chafa pixels per cell, centred in whole cells
// above the last row. The image is never wider or taller than
// kLargestPicture (for sixels: than sixelLimit, each way): a cell reported
// larger than that is taken as that large.
PictureLayout FitPicture(PictureForm form, const TerminalGeometry& geometry, SixelLimit sixelLimit = {});

// Nearest-neighbour scaling of the frame to width x height RGBA pixels:
// image pixel (X, Y) shows frame pixel (((2X + 1) * 320) / (2 * width),
// ((2Y + 1) * 200) / (2 * height)).
void ScaleFrame(const PixelFrame& frame, int width, int height, std::vector<uint8_t>& rgba);

// For symbols: the frame averaged over the area that each of width x height
// RGBA pixels covers (a box filter, partial frame pixels counted by their
// share), so that the symbols chosen show the picture's density.
void AverageFrame(const PixelFrame& frame, int width, int height, std::vector<uint8_t>& rgba);

// For symbols in sixteen colours: the frame averaged over 2 x 2 quadrants
// per cell and dithered (Floyd-Steinberg) to the colours it shows and the two
// greys of the sixteen; then drawn as 4 x 4 blocks, cellsWide * 8 by
// cellsHigh * 8 RGBA pixels, so that every cell is a quadrant pattern.
void DitherQuadrants(const PixelFrame& frame, int cellsWide, int cellsHigh, std::vector<uint8_t>& rgba);

// The layout's image in RGBA: the frame scaled as by ScaleFrame to the
// picture's size at its place, the background colour (attribute 0) around.
void PlaceFrame(const PixelFrame& frame, const PictureLayout& layout, std::vector<uint8_t>& rgba);

// The same image as a PNG with a 2-bit palette of the frame's four colours.
// False (and no bytes) if libpng fails.
bool EncodeScaledPng(const PixelFrame& frame, const PictureLayout& layout, std::string& png);

// One layout's encoder: a chafa canvas reused for every frame drawn at it;
// kitty and iTerm2 pictures are PNG data of the encoder's own.
class PictureEncoder {
 public:
  // termInfo: the terminal's sequences as chafa knows them; nullptr: chafa's
  // fallback set, which has every form.
  PictureEncoder(PictureForm form, SymbolColours colours, const PictureLayout& layout,
                 ChafaTermInfo* termInfo = nullptr);
  ~PictureEncoder();
  PictureEncoder(const PictureEncoder&) = delete;
  PictureEncoder& operator=(const PictureEncoder&) = delete;

  PictureForm Form() const { return form_; }
  const PictureLayout& Layout() const { return layout_; }

  // The bytes that draw the frame at the layout's place: cursor moves and
  // the image (kitty: after deleting the images shown before; symbols: with
  // a border of black cells on each side where the screen has room, so that
  // the picture keeps its edge on a light background).
  const std::string& Encode(const PixelFrame& frame);

 private:
  PictureForm form_;
  SymbolColours colours_;
  PictureLayout layout_;
  ChafaCanvas* canvas_ = nullptr;
  ChafaTermInfo* termInfo_ = nullptr;
  std::vector<uint8_t> rgba_;
  std::string png_;
  std::string bytes_;
};

// The threads of the process now (from /proc; 0 where it cannot be read).
int ThreadCount();
// Ends the encoders' idle worker threads and waits, up to a second, until
// the process has no more threads than before the encoders started (the
// count given): none of theirs is alive when the process exits.
void StopPictureThreads(int threadsBefore);

// Deletes every kitty image and frees its data, answering nothing.
inline constexpr const char kKittyDeleteImages[] = "\x1b_Ga=d,d=A,q=2\x1b\\";

}  // namespace mirquand
