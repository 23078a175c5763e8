// The picture a live device shows: its own copy, compared with each picture
// offered, attributes and colours alike.
#include "pacing/shown_picture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "tests/support/mode_one.h"

namespace mirquand {
namespace {

TEST(ShownPictureTest, ACopyComparedByAttributesAndColours) {
  std::vector<uint8_t> attributes(kPixelColumns * kPixelRows, 0);
  uint8_t colours[4][3];
  std::memcpy(colours, test::kModeOneColours, sizeof colours);
  PixelPicture picture{attributes.data(), colours};
  ShownPicture shown;
  EXPECT_FALSE(shown.Valid());
  EXPECT_FALSE(shown.Same(picture)) << "nothing is shown yet";
  shown.Keep(picture);
  EXPECT_TRUE(shown.Valid());
  EXPECT_TRUE(shown.Same(picture));
  EXPECT_NE(shown.Picture().attributes, attributes.data()) << "a copy of its own";

  attributes.back() = 3;  // the last pixel
  EXPECT_FALSE(shown.Same(picture));
  attributes.back() = 0;
  colours[2][1] = 0x54;  // one channel of one colour
  EXPECT_FALSE(shown.Same(picture));
  colours[2][1] = 0x55;
  EXPECT_TRUE(shown.Same(picture));

  // The copy given back is kept as it is; after Forget any picture is new.
  shown.Keep(shown.Picture());
  EXPECT_TRUE(shown.Same(picture));
  shown.Forget();
  EXPECT_FALSE(shown.Same(picture));
}

}  // namespace
}  // namespace mirquand
