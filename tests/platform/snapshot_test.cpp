// Snapshots: decoded again with libpng, they give back the exact picture,
// palette and pixel aspect; a failure names its reason and leaves no file.
#include "platform/snapshot.h"

#include <gtest/gtest.h>
#include <png.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <vector>

namespace mirquand {
namespace {

namespace fs = std::filesystem;

struct Decoded {
  png_uint_32 width = 0, height = 0;
  int bitDepth = 0, colourType = 0;
  std::vector<png_color> palette;
  bool hasPhys = false;
  png_uint_32 xPerUnit = 0, yPerUnit = 0;
  int unit = -1;
  std::vector<uint8_t> pixels;  // one byte a pixel (for depth 2)
};

bool Decode(const fs::path& path, Decoded& out) {
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return false;
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  // libpng reports an error by jumping back to this point, so a damaged file ends here: the read
  // structures and the file are released and the caller gets false.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    std::fclose(file);
    return false;
  }
  png_init_io(png, file);
  // Without transforms the rows stay packed as they are in the file, which the unpacking below
  // relies on.
  png_read_png(png, info, PNG_TRANSFORM_IDENTITY, nullptr);
  png_get_IHDR(png, info, &out.width, &out.height, &out.bitDepth, &out.colourType, nullptr, nullptr, nullptr);
  png_colorp palette = nullptr;
  int entries = 0;
  // The palette and the rows belong to libpng's structures, so both are copied out before those
  // are destroyed.
  if (png_get_PLTE(png, info, &palette, &entries)) out.palette.assign(palette, palette + entries);
  out.hasPhys = png_get_pHYs(png, info, &out.xPerUnit, &out.yPerUnit, &out.unit) != 0;
  // Column 5, for example, is in byte 1 and is shifted right by 6 - 2 * 1 = 4 bits.
  png_bytepp rows = png_get_rows(png, info);
  // Four pixels a byte at depth 2, the leftmost in the high bits.
  for (png_uint_32 r = 0; r < out.height; ++r)
    for (png_uint_32 c = 0; c < out.width; ++c) out.pixels.push_back((rows[r][c / 4] >> (6 - 2 * (c % 4))) & 3);
  png_destroy_read_struct(&png, &info, nullptr);
  std::fclose(file);
  return true;
}

class SnapshotTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test processes that run at the same time out of each other's folder;
    // what an earlier run left under the same id is removed first.
    folder = fs::temp_directory_path() / ("mirquand-snapshot-" + std::to_string(getpid()));
    fs::remove_all(folder);
    fs::create_directories(folder);
    // A picture that no shift, flip or bit order error leaves unchanged.
    for (int row = 0; row < kPixelRows; ++row)
      for (int column = 0; column < kPixelColumns; ++column)
        attributes[row * kPixelColumns + column] = static_cast<uint8_t>((column * 7 + row * 3 + column / 5) % 4);
  }
  void TearDown() override { fs::remove_all(folder); }

  PixelFrame Frame() const { return PixelFrame{attributes.data(), colours}; }
  // Bare names of the folder's direct entries, in no particular order: sort them before comparing
  // more than one.
  std::vector<fs::path> Files() const {
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(folder)) files.push_back(entry.path().filename());
    return files;
  }

  fs::path folder;
  std::array<uint8_t, kPixelColumns * kPixelRows> attributes{};
  const uint8_t colours[4][3] = {{0x00, 0x00, 0x00}, {0x55, 0xFF, 0xFF}, {0xFF, 0x55, 0xFF}, {0xFF, 0xFF, 0xFF}};
};

TEST_F(SnapshotTest, DecodesToTheExactPicture) {
  fs::path path = folder / "picture.png";
  ASSERT_EQ(WriteSnapshot(path, Frame()), std::nullopt);
  Decoded d;
  ASSERT_TRUE(Decode(path, d));
  EXPECT_EQ(d.width, 320u);
  EXPECT_EQ(d.height, 200u);
  EXPECT_EQ(d.colourType, PNG_COLOR_TYPE_PALETTE);
  EXPECT_EQ(d.bitDepth, 2);
  ASSERT_EQ(d.palette.size(), 4u);
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(d.palette[i].red, colours[i][0]) << i;
    EXPECT_EQ(d.palette[i].green, colours[i][1]) << i;
    EXPECT_EQ(d.palette[i].blue, colours[i][2]) << i;
  }
  // Pixels 1.2 times as tall as wide: x pixels per unit : y pixels per unit = 6 : 5.
  ASSERT_TRUE(d.hasPhys);
  EXPECT_EQ(d.unit, PNG_RESOLUTION_UNKNOWN);
  // The ratio 6 : 5 multiplied crosswise, so that any pair in that ratio passes. Pixels 5 wide and
  // 6 tall make 320 x 200 into 1600 x 1200, which is 4:3.
  EXPECT_EQ(d.xPerUnit * 5, d.yPerUnit * 6);
  ASSERT_EQ(d.pixels.size(), attributes.size());
  EXPECT_TRUE(std::equal(d.pixels.begin(), d.pixels.end(), attributes.begin()));
  EXPECT_EQ(Files(), std::vector<fs::path>{"picture.png"});  // no temporary left
}

TEST_F(SnapshotTest, ColoursComeFromTheFrame) {
  // Twelve different values, none of them from the fixture's palette, so a fixed palette or
  // swapped channels would show.
  const uint8_t other[4][3] = {{1, 2, 3}, {4, 5, 6}, {7, 8, 9}, {10, 11, 12}};
  fs::path path = folder / "other.png";
  ASSERT_EQ(WriteSnapshot(path, PixelFrame{attributes.data(), other}), std::nullopt);
  Decoded d;
  ASSERT_TRUE(Decode(path, d));
  ASSERT_EQ(d.palette.size(), 4u);
  EXPECT_EQ(d.palette[3].red, 10);
  EXPECT_EQ(d.palette[3].blue, 12);
}

TEST_F(SnapshotTest, ReplacesAnExistingFileWhole) {
  fs::path path = folder / "picture.png";
  // The unnamed stream is destroyed at the end of this statement, so the old text is written and
  // the file closed before the snapshot replaces it.
  std::ofstream(path) << "an older file that is much longer than nothing";
  ASSERT_EQ(WriteSnapshot(path, Frame()), std::nullopt);
  Decoded d;
  ASSERT_TRUE(Decode(path, d));
  EXPECT_TRUE(std::equal(d.pixels.begin(), d.pixels.end(), attributes.begin()));
  EXPECT_EQ(Files(), std::vector<fs::path>{"picture.png"});
}

TEST_F(SnapshotTest, FailuresNameTheReasonAndLeaveNoFile) {
  std::ofstream(folder / "plain") << "x";
  fs::create_directory(folder / "taken.png");
  struct {
    fs::path path;
    const char* reason;
  } const cases[] = {
      {folder / "missing" / "picture.png", "No such file or directory"},
      {folder / "plain" / "picture.png", "Not a directory"},
      {folder / "taken.png", "Is a directory"},
  };
  // Each path fails for its own reason: a folder that does not exist, a plain file used as a
  // folder, and a folder already standing where the picture should go.
  for (const auto& c : cases) {
    std::optional<std::string> error = WriteSnapshot(c.path, Frame());
    ASSERT_TRUE(error.has_value()) << c.path;
    EXPECT_NE(error->find(c.reason), std::string::npos) << *error;
    EXPECT_NE(error->find(c.path.string()), std::string::npos) << *error;
  }
  // Only what the test made: no picture, no temporary.
  std::vector<fs::path> files = Files();
  std::sort(files.begin(), files.end());
  EXPECT_EQ(files, (std::vector<fs::path>{"plain", "taken.png"}));
  // Nothing was put inside the folder that has the picture's name either.
  EXPECT_TRUE(fs::is_empty(folder / "taken.png"));
}

TEST_F(SnapshotTest, WriteFailingPartWayRemovesTheTemporary) {
  // A file-size limit far below a picture's size makes the writes fail
  // (EFBIG) after the temporary file was made.
  struct rlimit saved;
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
  struct rlimit tight = saved;
  // Only the soft limit is lowered, so the process may raise it again. The PNG signature, header
  // and four-colour palette take 8 + 25 + 24 = 57 bytes, so 64 is passed before the pixels fit.
  tight.rlim_cur = 64;
  // By default this signal ends the process; ignored, it lets the write fail with an error that
  // can be reported.
  std::signal(SIGXFSZ, SIG_IGN);
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &tight), 0);
  std::optional<std::string> error = WriteSnapshot(folder / "picture.png", Frame());
  // The limit and the signal are put back before the first check on the result, because a fatal
  // check returns at once and would leave both in force for later tests.
  setrlimit(RLIMIT_FSIZE, &saved);
  std::signal(SIGXFSZ, SIG_DFL);
  ASSERT_TRUE(error.has_value());
  EXPECT_NE(error->find("File too large"), std::string::npos) << *error;
  EXPECT_TRUE(Files().empty());
}

}  // namespace
}  // namespace mirquand
