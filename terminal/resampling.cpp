/*
 * Turns a picture of palette indices into opaque RGBA pixels, by nearest pixel or by area.
 * PlacePicture sets the output of ScalePicture within a larger image of background colour;
 * DitherQuadrants takes the averages of AveragePicture, picks one palette entry for each quadrant
 * and draws it as a block. Each function resizes the caller's rgba to its own output and
 * overwrites it whole, so the buffer can serve again for the next frame. No state is kept between
 * calls.
 */
#include "terminal/resampling.h"

#include <algorithm>

namespace mirquand {

void ScalePicture(const PixelPicture& frame, int width, int height, std::vector<uint8_t>& rgba) {
  rgba.resize(static_cast<size_t>(width) * height * 4);
  std::vector<int> sourceColumn(static_cast<size_t>(width));
  // The column mapping is the same for every row, so it is worked out once. For width 640 over 320
  // columns, x = 639 gives 1279 * 320 / 1280 = 319, the last column.
  for (int x = 0; x < width; ++x) sourceColumn[x] = SourceIndex(x, width, kPixelColumns);
  uint8_t palette[4][4];
  for (int a = 0; a < 4; ++a)
    palette[a][0] = frame.colours[a][0], palette[a][1] = frame.colours[a][1], palette[a][2] = frame.colours[a][2],
    palette[a][3] = 0xFF;
  uint8_t* out = rgba.data();
  // No source row is -1, so the first row is always drawn and the copy from the row above never
  // reaches before the buffer.
  int previousSource = -1;
  for (int y = 0; y < height; ++y) {
    int sourceRow = SourceIndex(y, height, kPixelRows);
    if (sourceRow == previousSource) {  // a repeated row: copy the one above
      std::copy_n(out - static_cast<size_t>(width) * 4, static_cast<size_t>(width) * 4, out);
    } else {
      const uint8_t* source = frame.attributes + sourceRow * kPixelColumns;
      for (int x = 0; x < width; ++x) std::copy_n(palette[source[sourceColumn[x]] & 3], 4, out + 4 * x);
    }
    previousSource = sourceRow;
    out += static_cast<size_t>(width) * 4;
  }
}

void PlacePicture(const PixelPicture& frame, const PictureLayout& layout, std::vector<uint8_t>& rgba) {
  // A picture that fills its image is scaled straight into rgba, without the second buffer and the
  // background fill.
  if (layout.pictureX == 0 && layout.pictureY == 0 && layout.pictureWidth == layout.imageWidth &&
      layout.pictureHeight == layout.imageHeight) {
    ScalePicture(frame, layout.imageWidth, layout.imageHeight, rgba);
    return;
  }
  std::vector<uint8_t> picture;
  ScalePicture(frame, layout.pictureWidth, layout.pictureHeight, picture);
  rgba.resize(static_cast<size_t>(layout.imageWidth) * layout.imageHeight * 4);
  const uint8_t background[4] = {frame.colours[0][0], frame.colours[0][1], frame.colours[0][2], 0xFF};
  for (size_t p = 0; p < rgba.size(); p += 4) std::copy_n(background, 4, &rgba[p]);
  // The copy does not clip: the layout must keep pictureX + pictureWidth within imageWidth, and
  // pictureY + pictureHeight within imageHeight.
  for (int y = 0; y < layout.pictureHeight; ++y)
    std::copy_n(&picture[static_cast<size_t>(y) * layout.pictureWidth * 4],
                static_cast<size_t>(layout.pictureWidth) * 4,
                &rgba[(static_cast<size_t>(layout.pictureY + y) * layout.imageWidth + layout.pictureX) * 4]);
}

void AveragePicture(const PixelPicture& frame, int width, int height, std::vector<uint8_t>& rgba) {
  // Output pixel X spans [X * source, (X + 1) * source) in units in which
  // source pixel c spans [c * size, (c + 1) * size): the overlaps are whole
  // numbers and add up to `source` for every X.
  struct Share {
    int index, weight;
  };
  // For each output pixel, the source pixels it overlaps and by how much. With size 3 and source
  // 4, output pixel 1 spans [4, 8): source pixel 1, [3, 6), counts 2 and source pixel 2, [6, 9),
  // counts 2, together 4.
  auto shares = [](int size, int source) {
    std::vector<std::vector<Share>> all(static_cast<size_t>(size));
    for (int x = 0; x < size; ++x) {
      long begin = static_cast<long>(x) * source, end = begin + source;
      for (long c = begin / size; c * size < end; ++c) {
        long weight = std::min(end, (c + 1) * size) - std::max(begin, c * size);
        if (weight > 0) all[x].push_back(Share{static_cast<int>(c), static_cast<int>(weight)});
      }
    }
    return all;
  };
  std::vector<std::vector<Share>> columns = shares(width, kPixelColumns), rows = shares(height, kPixelRows);

  // Across first: each frame row as `width` weighted sums per channel.
  std::vector<int32_t> across(static_cast<size_t>(kPixelRows) * width * 3);
  for (int y = 0; y < kPixelRows; ++y) {
    const uint8_t* source = frame.attributes + y * kPixelColumns;
    int32_t* out = across.data() + static_cast<size_t>(y) * width * 3;
    for (int x = 0; x < width; ++x, out += 3) {
      int32_t r = 0, g = 0, b = 0;
      for (const Share& share : columns[x]) {
        const uint8_t* colour = frame.colours[source[share.index] & 3];
        r += share.weight * colour[0], g += share.weight * colour[1], b += share.weight * colour[2];
      }
      out[0] = r, out[1] = g, out[2] = b;
    }
  }
  // Then down, and divided by the whole area with rounding.
  const int32_t area = kPixelColumns * kPixelRows;
  rgba.resize(static_cast<size_t>(width) * height * 4);
  for (int y = 0; y < height; ++y) {
    uint8_t* out = rgba.data() + static_cast<size_t>(y) * width * 4;
    for (int x = 0; x < width; ++x, out += 4) {
      int32_t sum[3] = {0, 0, 0};
      for (const Share& share : rows[y]) {
        const int32_t* in = across.data() + (static_cast<size_t>(share.index) * width + x) * 3;
        for (int c = 0; c < 3; ++c) sum[c] += share.weight * in[c];
      }
      // The column weights add up to kPixelColumns and the row weights to kPixelRows, so the
      // weights behind each sum total `area`. Adding half the divisor rounds to nearest, and an
      // area of one colour comes back exactly.
      for (int c = 0; c < 3; ++c) out[c] = static_cast<uint8_t>((2 * sum[c] + area) / (2 * area));
      out[3] = 0xFF;
    }
  }
}

void DitherQuadrants(const PixelPicture& frame, int cellsWide, int cellsHigh, std::vector<uint8_t>& rgba) {
  int quadsWide = 2 * cellsWide, quadsHigh = 2 * cellsHigh;
  std::vector<uint8_t> average;
  AveragePicture(frame, quadsWide, quadsHigh, average);

  // The colours to dither to: those the picture shows, and the two greys of
  // the sixteen for the densities between: colour 8 as xterm's 7F7F7F, and
  // colour 7 as D8D8D8, between the usual terminals' (VTE's D3D7CF, xterm's
  // E5E5E5) and well within what chafa takes for colour 7 (above E4 it takes
  // white).
  uint8_t levels[6][3];
  int levelCount = 0;
  bool used[4] = {false, false, false, false};
  for (int p = 0; p < kPixelColumns * kPixelRows; ++p) used[frame.attributes[p] & 3] = true;
  for (int a = 0; a < 4; ++a)
    if (used[a]) std::copy_n(frame.colours[a], 3, levels[levelCount++]);
  for (uint8_t grey : {uint8_t{0x7F}, uint8_t{0xD8}}) std::fill_n(levels[levelCount++], 3, grey);

  // Floyd-Steinberg, serpentine; errors in sixteenths, carried in two rows
  // with a spare entry at each end.
  std::vector<int> here(static_cast<size_t>(quadsWide + 2) * 3), below(here.size());
  std::vector<uint8_t> chosen(static_cast<size_t>(quadsWide) * quadsHigh);
  for (int y = 0; y < quadsHigh; ++y) {
    bool rightward = y % 2 == 0;
    int step = rightward ? 1 : -1;
    // After the swap this buffer still holds the errors of the row just finished, which must not
    // be added in again.
    std::fill(below.begin(), below.end(), 0);
    for (int k = 0; k < quadsWide; ++k) {
      int x = rightward ? k : quadsWide - 1 - k;
      const uint8_t* in = average.data() + (static_cast<size_t>(y) * quadsWide + x) * 4;
      int want[3];
      // The sixteenths are divided only here, after the shares from all neighbours have been added
      // up. The result may lie below 0 or above 255, hence the signed ints.
      for (int c = 0; c < 3; ++c) want[c] = in[c] + here[(x + 1) * 3 + c] / 16;
      int best = 0;
      long bestDistance = -1;
      for (int a = 0; a < levelCount; ++a) {
        long distance = 0;
        for (int c = 0; c < 3; ++c) distance += static_cast<long>(want[c] - levels[a][c]) * (want[c] - levels[a][c]);
        // Only a strictly smaller distance replaces the choice, so on a tie the earlier entry
        // stays: a colour of the picture goes before a grey.
        if (bestDistance < 0 || distance < bestDistance) best = a, bestDistance = distance;
      }
      chosen[static_cast<size_t>(y) * quadsWide + x] = static_cast<uint8_t>(best);
      // The shares 7, 3, 5 and 1 make up the whole error, and `step` mirrors them on rows that run
      // leftward. A want of 100 matched to 127 leaves -27: the next quadrant is given -189, which
      // alone would lower it by 11 (189 / 16, cut toward zero).
      for (int c = 0; c < 3; ++c) {
        int error = want[c] - levels[best][c];
        here[(x + 1 + step) * 3 + c] += 7 * error;
        below[(x + 1 - step) * 3 + c] += 3 * error;
        below[(x + 1) * 3 + c] += 5 * error;
        below[(x + 1 + step) * 3 + c] += error;
      }
    }
    here.swap(below);
  }

  int width = cellsWide * 8, height = cellsHigh * 8;
  rgba.resize(static_cast<size_t>(width) * height * 4);
  for (int y = 0; y < height; ++y) {
    uint8_t* out = rgba.data() + static_cast<size_t>(y) * width * 4;
    // Dividing by 4 gives each quadrant a 4 x 4 block: pixel rows 0 to 3 read quadrant row 0, and
    // a cell's 8 pixels across read two quadrants.
    const uint8_t* quads = chosen.data() + static_cast<size_t>(y / 4) * quadsWide;
    for (int x = 0; x < width; ++x, out += 4) {
      const uint8_t* colour = levels[quads[x / 4]];
      out[0] = colour[0], out[1] = colour[1], out[2] = colour[2], out[3] = 0xFF;
    }
  }
}

}  // namespace mirquand
