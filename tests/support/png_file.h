// A PNG file read back as 8-bit RGB, for the tests that look at snapshots.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace mirquand::test {

struct RgbImage {
  bool valid = false;  // false when the file could not be read as a PNG
  int width = 0;
  int height = 0;
  std::vector<uint8_t> rgb;  // three bytes a pixel, row by row from the top left
};

RgbImage ReadPng(const std::string& path);

}  // namespace mirquand::test
