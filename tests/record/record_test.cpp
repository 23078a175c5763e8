// The walk recorded as an animation by whole runs of the program, decoded
// picture by picture by programs of their own: ImageMagick's coalesce for
// GIF, Pillow (libwebp's animation decoder) for WebP.
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <future>
#include <sstream>
#include <string>
#include <vector>

#include "record/recording.h"
#include "tests/support/png_file.h"
#include "tests/support/test_files.h"

namespace {

using mirquand::test::CommandResult;
using mirquand::test::RunCommand;

constexpr int kWidth = 320;
constexpr int kHeight = 240;
constexpr size_t kPictureBytes = static_cast<size_t>(kWidth) * kHeight * 3;

// The screen's colours as the palette has them: the background black, the
// dots white.
bool IsBlack(const uint8_t* pixel) { return pixel[0] == 0 && pixel[1] == 0 && pixel[2] == 0; }

struct Animation {
  bool valid = false;
  std::string why;                             // what the decoder said, when it failed
  std::vector<std::vector<uint8_t>> pictures;  // each the whole canvas, RGB (none when not kept)
  size_t count = 0;                            // the pictures decoded
  std::vector<int> delays;                     // milliseconds
  int loops = -1;                              // 0: for ever
};

struct Rectangle {
  int left = 0, top = 0, width = 0, height = 0;
};

// The decoded pixels of a canvas scale times 320 x 240, picture by picture.
void SplitPictures(const std::string& rgb, Animation& animation, int scale) {
  const size_t kPictureBytes = static_cast<size_t>(kWidth * scale) * (kHeight * scale) * 3;
  if (rgb.empty() || rgb.size() % kPictureBytes != 0) {
    animation.why = "the decoded pixels are " + std::to_string(rgb.size()) + " bytes";
    return;
  }
  for (size_t at = 0; at < rgb.size(); at += kPictureBytes)
    animation.pictures.emplace_back(rgb.begin() + static_cast<std::ptrdiff_t>(at),
                                    rgb.begin() + static_cast<std::ptrdiff_t>(at + kPictureBytes));
  animation.count = animation.pictures.size();
  animation.valid = animation.pictures.size() == animation.delays.size();
  if (!animation.valid) animation.why = "pictures and delays differ in number";
}

// Whether a decode keeps the pictures' pixels, or only decodes each picture
// and counts it (where only the schedule is looked at, the pixels of a whole
// unpaced walk are 69 MB).
enum class Pixels { kKept, kCounted };

// A GIF through ImageMagick: each picture coalesced onto the ones before,
// the delays in centiseconds, the loop count from the application block.
// identify decodes every picture to list it.
Animation DecodeGif(const std::string& path, std::vector<Rectangle>* rectangles, int scale = 1,
                    Pixels pixels = Pixels::kKept) {
  Animation animation;
  CommandResult info = RunCommand("identify -format '%T %w %h %X %Y\\n' '" + path + "' 2>&1");
  if (info.status != 0) {
    animation.why = info.output;
    return animation;
  }
  std::istringstream lines(info.output);
  int delay;
  Rectangle r;
  while (lines >> delay >> r.width >> r.height >> r.left >> r.top) {
    animation.delays.push_back(delay * 10);
    if (rectangles != nullptr) rectangles->push_back(r);
  }
  std::string bytes = mirquand::test::ReadFile(path);
  static const char kLoopForEver[] = "NETSCAPE2.0\x03\x01\x00\x00";
  if (bytes.find(std::string(kLoopForEver, sizeof kLoopForEver - 1)) != std::string::npos) animation.loops = 0;
  if (pixels == Pixels::kCounted) {
    animation.count = animation.delays.size();
    animation.valid = animation.count > 0;
    if (!animation.valid) animation.why = std::string("no pictures: ").append(info.output);
    return animation;
  }
  SplitPictures(RunCommand("convert '" + path + "' -coalesce -depth 8 rgb:- 2>/dev/null").output, animation, scale);
  return animation;
}

// A WebP through Pillow, whose animated WebP reader is libwebp's own
// decoder: the whole picture after each frame, and each frame's duration.
constexpr char kPillowScript[] = R"(
import sys
from PIL import Image
im = Image.open(sys.argv[1])
out = open(sys.argv[2], 'wb') if sys.argv[2] != '-' else None
durations = []
for i in range(im.n_frames):
    im.seek(i)
    im.load()
    durations.append(im.info['duration'])
    if out:
        out.write(im.convert('RGB').tobytes())
print(im.info.get('loop', -1), *durations)
)";

Animation DecodeWebp(const std::string& path, const std::string& folder, int scale = 1, Pixels pixels = Pixels::kKept) {
  Animation animation;
  std::string script = folder + "/decode.py";
  std::string rgb = folder + "/decoded.rgb";
  if (std::FILE* file = std::fopen(script.c_str(), "w")) {
    std::fputs(kPillowScript, file);
    std::fclose(file);
  }
  const std::string output = pixels == Pixels::kKept ? rgb : "-";
  CommandResult result = RunCommand("/usr/bin/python3 '" + script + "' '" + path + "' '" + output + "' 2>&1");
  if (result.status != 0) {
    animation.why = result.output;
    return animation;
  }
  std::istringstream numbers(result.output);
  numbers >> animation.loops;
  int duration;
  while (numbers >> duration) animation.delays.push_back(duration);
  unlink(script.c_str());
  if (pixels == Pixels::kCounted) {
    animation.count = animation.delays.size();
    animation.valid = animation.count > 0;
    if (!animation.valid) animation.why = std::string("no pictures: ").append(result.output);
    return animation;
  }
  SplitPictures(mirquand::test::ReadFile(rgb), animation, scale);
  unlink(rgb.c_str());
  return animation;
}

bool PillowReadsWebp() {
  return RunCommand("/usr/bin/python3 -c 'from PIL import features; assert features.check(\"webp_anim\")' 2>&1")
             .status == 0;
}

// The frame rectangles of a WebP, as webpinfo lists them.
std::vector<Rectangle> WebpRectangles(const std::string& path) {
  std::vector<Rectangle> rectangles;
  CommandResult info = RunCommand("webpinfo '" + path + "' 2>&1");
  if (info.status != 0) ADD_FAILURE() << "webpinfo (package webp) cannot read the file: " << info.output;
  std::istringstream lines(info.output);
  std::string word;
  Rectangle r;
  while (lines >> word) {
    if (word == "Offset_X:") lines >> r.left;
    if (word == "Offset_Y:") lines >> r.top;
    if (word == "Width:" && r.width == -1) lines >> r.width;
    if (word == "Height:" && r.height == -1) {
      lines >> r.height;
      rectangles.push_back(r);
    }
    if (word == "ANMF") r = {0, 0, -1, -1};
  }
  return rectangles;
}

// The pixels that differ between two whole pictures, as a rectangle; width
// 0 when none do.
Rectangle ChangedBetween(const std::vector<uint8_t>& before, const std::vector<uint8_t>& after) {
  int left = kWidth, right = -1, top = kHeight, bottom = -1;
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      size_t at = (static_cast<size_t>(y) * kWidth + x) * 3;
      if (std::memcmp(&before[at], &after[at], 3) == 0) continue;
      left = std::min(left, x);
      right = std::max(right, x);
      top = std::min(top, y);
      bottom = std::max(bottom, y);
    }
  }
  if (right < 0) return {};
  return {left, top, right - left + 1, bottom - top + 1};
}

// The snapshot's 320 x 200 picture on a canvas W x H of scale times 320 x
// 240: column c shows screen column c * 320 / W, row r the screen row under
// its centre, (2r + 1) * 200 / 2H, each rounded down.
std::vector<uint8_t> SnapshotOnTheCanvas(const mirquand::test::RgbImage& snapshot, int scale = 1) {
  const int width = kWidth * scale;
  const int height = kHeight * scale;
  std::vector<uint8_t> canvas(static_cast<size_t>(width) * height * 3);
  for (int r = 0; r < height; ++r) {
    int row = (2 * r + 1) * 200 / (2 * height);
    for (int c = 0; c < width; ++c)
      std::memcpy(&canvas[(static_cast<size_t>(r) * width + c) * 3],
                  &snapshot.rgb[(static_cast<size_t>(row) * 320 + c * 320 / width) * 3], 3);
  }
  return canvas;
}

class Recordings : public ::testing::Test {
 protected:
  void SetUp() override { folder_ = mirquand::test::MakeTempDir("record"); }
  void TearDown() override { RunCommand("rm -rf '" + folder_ + "'"); }

  // A headless run (standard output a file) with the settings given; the
  // status as the shell gives it, standard error in *error.
  int Run(const std::string& settings, std::string* error = nullptr, std::string* output = nullptr) const {
    return RunIn(folder_, settings, error, output);
  }

  // The same in the folder given (runs side by side each have their own).
  static int RunIn(const std::string& folder, const std::string& settings, std::string* error = nullptr,
                   std::string* output = nullptr) {
    std::string errorPath = folder + "/stderr";
    std::string outputPath = folder + "/stdout";
    CommandResult result =
        RunCommand("cd '" + folder + "' && env -i MIRQUAND_DISPLAY=none " + settings + " timeout 300 " +
                   MIRQUAND_PROGRAM + " </dev/null >'" + outputPath + "' 2>'" + errorPath + "'; echo $?");
    if (error != nullptr) *error = mirquand::test::ReadFile(errorPath);
    if (output != nullptr) *output = mirquand::test::ReadFile(outputPath);
    unlink(errorPath.c_str());
    unlink(outputPath.c_str());
    return std::atoi(result.output.c_str());
  }

  std::string folder_;
};

struct Form {
  const char* name;
  const char* extension;
};
constexpr Form kForms[] = {{"GIF", "gif"}, {"WebP", "webp"}};

// Paced to 2 s: sixty ticks of 1/30 s.
TEST_F(Recordings, AHeadlessWalkDecodesPictureByPictureAsThePaceAsks) {
  for (const Form& form : kForms) {
    SCOPED_TRACE(form.name);
    if (std::string(form.extension) == "webp" && !PillowReadsWebp()) {
      ADD_FAILURE() << "Pillow with WebP animations (python3-pil) is missing";
      continue;
    }
    std::string path = folder_ + "/walk." + form.extension;
    std::string error;
    ASSERT_EQ(Run("MIRQUAND_PACE=2 MIRQUAND_RECORD=walk." + std::string(form.extension) + " MIRQUAND_SNAPSHOT=walk.png",
                  &error),
              0);
    EXPECT_EQ(error, "") << "no line about the pace: the recording honours it";
    std::vector<Rectangle> rectangles;
    Animation animation =
        form.extension == std::string("gif") ? DecodeGif(path, &rectangles) : DecodeWebp(path, folder_);
    if (form.extension != std::string("gif")) rectangles = WebpRectangles(path);
    ASSERT_TRUE(animation.valid) << animation.why;
    EXPECT_EQ(animation.loops, 0);
    const size_t count = animation.pictures.size();
    // At most one picture a tick, and the first.
    ASSERT_GE(count, 10u);
    EXPECT_LE(count, 61u);

    // The first: the screen as the walk starts, the title on standard output
    // and not on the screen, so all background.
    const std::vector<uint8_t>& first = animation.pictures.front();
    size_t lit = 0;
    for (size_t at = 0; at < kPictureBytes; at += 3) lit += !IsBlack(&first[at]);
    EXPECT_EQ(lit, 0u) << "pixels other than the background in the first picture";

    // Each picture holds every dot of the one before, and adds some.
    for (size_t i = 1; i < count; ++i) {
      const std::vector<uint8_t>& before = animation.pictures[i - 1];
      const std::vector<uint8_t>& after = animation.pictures[i];
      size_t lost = 0;
      for (size_t at = 0; at < kPictureBytes; at += 3)
        lost += !IsBlack(&before[at]) && std::memcmp(&before[at], &after[at], 3) != 0;
      EXPECT_EQ(lost, 0u) << "picture " << i << " loses dots of the one before";
      EXPECT_NE(before, after) << "picture " << i << " changes nothing";
    }

    // The last: the snapshot, row by row as the row rule takes them.
    mirquand::test::RgbImage snapshot = mirquand::test::ReadPng(folder_ + "/walk.png");
    ASSERT_TRUE(snapshot.valid);
    ASSERT_EQ(snapshot.width, 320);
    ASSERT_EQ(snapshot.height, 200);
    EXPECT_TRUE(animation.pictures.back() == SnapshotOnTheCanvas(snapshot)) << "the last picture is not the snapshot";

    // The delays: every picture starts on a tick of 1/30 s (to the 10 ms
    // of a GIF's delays), none shorter than 30 ms, the finished picture
    // 3 s, the whole 2 s + 3 s.
    int start = 0;
    for (size_t i = 0; i + 1 < count; ++i) {
      EXPECT_GE(animation.delays[i], 30) << "picture " << i;
      start += animation.delays[i];
      double ticks = start * 30.0 / 1000.0;
      EXPECT_NEAR(ticks, static_cast<double>(static_cast<long>(ticks + 0.5)), 0.31) << "picture " << i + 1;
    }
    EXPECT_EQ(animation.delays.back(), 3000 + (2000 - start));
    EXPECT_NEAR(start + animation.delays.back(), 5000, 10);

    // Every picture after the first stores only the rectangle around what
    // it changes: exactly that in the GIF, that with its corner on even
    // coordinates (the format's rule) in the WebP.
    ASSERT_EQ(rectangles.size(), count);
    EXPECT_EQ(rectangles[0].width, kWidth);
    EXPECT_EQ(rectangles[0].height, kHeight);
    for (size_t i = 1; i < count; ++i) {
      Rectangle changed = ChangedBetween(animation.pictures[i - 1], animation.pictures[i]);
      const Rectangle& stored = rectangles[i];
      SCOPED_TRACE("picture " + std::to_string(i));
      if (form.extension == std::string("gif")) {
        EXPECT_EQ(stored.left, changed.left);
        EXPECT_EQ(stored.top, changed.top);
        EXPECT_EQ(stored.width, changed.width);
        EXPECT_EQ(stored.height, changed.height);
      } else {
        EXPECT_EQ(stored.left, changed.left & ~1);
        EXPECT_EQ(stored.top, changed.top & ~1);
        EXPECT_EQ(stored.left + stored.width, changed.left + changed.width);
        EXPECT_EQ(stored.top + stored.height, changed.top + changed.height);
      }
    }
  }
}

// Unpaced, the schedule spans 10 s; the run does not wait for it.
TEST_F(Recordings, UnpacedTheScheduleSpansTenSeconds) {
  for (const Form& form : kForms) {
    SCOPED_TRACE(form.name);
    if (std::string(form.extension) == "webp" && !PillowReadsWebp()) continue;
    std::string error;
    ASSERT_EQ(Run("MIRQUAND_RECORD=walk." + std::string(form.extension), &error), 0);
    EXPECT_EQ(error, "");
    std::string path = folder_ + "/walk." + form.extension;
    Animation animation = form.extension == std::string("gif") ? DecodeGif(path, nullptr, 1, Pixels::kCounted)
                                                               : DecodeWebp(path, folder_, 1, Pixels::kCounted);
    ASSERT_TRUE(animation.valid) << animation.why;
    int total = 0;
    for (int delay : animation.delays) total += delay;
    EXPECT_NEAR(total, 13000, 10);
    EXPECT_GE(animation.delays.back(), 3000);
    EXPECT_LE(animation.count, 301u);
    struct stat info;
    ASSERT_EQ(stat(path.c_str(), &info), 0);
    std::printf("a whole walk's %s: %lld bytes\n", form.name, static_cast<long long>(info.st_size));
    RecordProperty(std::string(form.name) + "_bytes", std::to_string(info.st_size));
  }
}

// MIRQUAND_RECORD_SCALE: a canvas of a whole multiple of 320 x 240, every
// screen pixel a block of it by the row rule; another value is said in one
// line and the canvas is 320 x 240.
TEST_F(Recordings, AWholeMultipleOfTheCanvas) {
  for (const Form& form : kForms) {
    SCOPED_TRACE(form.name);
    bool gif = form.extension == std::string("gif");
    if (!gif && !PillowReadsWebp()) continue;
    std::string name = std::string("walk.") + form.extension;
    std::string error;
    ASSERT_EQ(
        Run("MIRQUAND_PACE=1 MIRQUAND_RECORD_SCALE=2 MIRQUAND_RECORD=" + name + " MIRQUAND_SNAPSHOT=walk.png", &error),
        0);
    EXPECT_EQ(error, "");
    Animation animation =
        gif ? DecodeGif(folder_ + "/" + name, nullptr, 2) : DecodeWebp(folder_ + "/" + name, folder_, 2);
    ASSERT_TRUE(animation.valid) << animation.why;
    mirquand::test::RgbImage snapshot = mirquand::test::ReadPng(folder_ + "/walk.png");
    ASSERT_TRUE(snapshot.valid);
    EXPECT_TRUE(animation.pictures.back() == SnapshotOnTheCanvas(snapshot, 2))
        << "the last picture is not the snapshot";
  }
  // The refused values side by side, each run in a folder of its own. Paced
  // to 1 s (the recording's schedule, which a headless run does not wait
  // for): a second of pictures to encode, not an unpaced walk's ten.
  struct Refused {
    std::string value, folder, error;
    std::future<int> status;
  };
  std::vector<Refused> refusals;
  for (const char* value : {"0", "5", "1.5", "x", "99999999999999999999"}) {
    Refused& refused = refusals.emplace_back();
    refused.value = value;
    refused.folder = folder_ + "/refused" + std::to_string(refusals.size());
    ASSERT_EQ(mkdir(refused.folder.c_str(), 0755), 0);
  }
  for (Refused& refused : refusals)
    refused.status = std::async(std::launch::async, [&refused] {
      return RunIn(refused.folder,
                   std::string("MIRQUAND_PACE=1 MIRQUAND_RECORD_SCALE=")
                       .append(refused.value)
                       .append(" MIRQUAND_RECORD=walk.gif"),
                   &refused.error);
    });
  for (Refused& refused : refusals) {
    SCOPED_TRACE(refused.value);
    EXPECT_EQ(refused.status.get(), 0);
    EXPECT_EQ(refused.error, std::string("mirquand: MIRQUAND_RECORD_SCALE=") + refused.value +
                                 " is not a whole number from 1 to 4 (1 is used)\n");
    EXPECT_EQ(RunCommand("identify -format '%W %H\\n' '" + refused.folder + "/walk.gif' | head -n 1").output,
              "320 240\n");
  }
}

// Where standard output is the console, the title is on the screen as the
// walk starts: the first picture shows it, in its rows alone.
TEST_F(Recordings, TheFirstPictureShowsTheTitleWhereOutputIsTheConsole) {
  if (RunCommand("command -v script >/dev/null").status != 0) GTEST_SKIP() << "script(1) is missing";
  // Paced to 1 s, the recording's schedule (nothing waits for it where
  // nothing is shown): a second of pictures to encode, not ten.
  std::string command = "cd '" + folder_ + "' && env -i TERM=dumb MIRQUAND_DISPLAY=none MIRQUAND_PACE=1 " +
                        "MIRQUAND_RECORD=walk.gif MIRQUAND_SNAPSHOT=walk.png script -q -e -c '" + MIRQUAND_PROGRAM +
                        "' /dev/null >/dev/null";
  ASSERT_EQ(RunCommand(command).status, 0);
  Animation animation = DecodeGif(folder_ + "/walk.gif", nullptr);
  ASSERT_TRUE(animation.valid) << animation.why;
  const std::vector<uint8_t>& first = animation.pictures.front();
  // The title's eight screen rows are canvas rows 0 to 9.
  size_t inTitle = 0, below = 0;
  for (int r = 0; r < kHeight; ++r) {
    for (int c = 0; c < kWidth; ++c) {
      bool dot = !IsBlack(&first[(static_cast<size_t>(r) * kWidth + c) * 3]);
      (r < 10 ? inTitle : below) += dot;
    }
  }
  EXPECT_GT(inTitle, 50u);
  EXPECT_EQ(below, 0u);
  mirquand::test::RgbImage snapshot = mirquand::test::ReadPng(folder_ + "/walk.png");
  ASSERT_TRUE(snapshot.valid);
  EXPECT_TRUE(animation.pictures.back() == SnapshotOnTheCanvas(snapshot));
}

// The recording follows the walk's schedule, not a display's clock: paced,
// it is the same file headless, in a window and in a terminal, where
// standard output is the same kind of handle. The window's run and the
// terminals' keep to the pace side by side, each in a folder of its own.
TEST_F(Recordings, TheSameFileOnEveryDisplay) {
  const std::string settings = "MIRQUAND_PACE=1 MIRQUAND_RECORD=walk.gif";
  ASSERT_EQ(Run(settings), 0);
  const std::string headless = mirquand::test::ReadFile(folder_ + "/walk.gif");
  ASSERT_FALSE(headless.empty());

  const bool haveXvfb = RunCommand("command -v Xvfb >/dev/null").status == 0;
  const std::string windowFolder = folder_ + "/window";
  std::future<CommandResult> window;
  if (haveXvfb) {
    ASSERT_EQ(mkdir(windowFolder.c_str(), 0755), 0);
    // An X server of the test's own, on the display number it finds free.
    std::string script = "cd '" + windowFolder + "' && (Xvfb -displayfd 3 -screen 0 1024x768x24 " +
                         "3>display 2>/dev/null & echo $! >xvfb.pid) && " +
                         "for i in $(seq 1200); do [ -s display ] && break; sleep 0.1; done && " +
                         "env -i DISPLAY=:$(cat display) MIRQUAND_DISPLAY=window " + settings + " " + MIRQUAND_PROGRAM +
                         " </dev/null >/dev/null 2>window.err; status=$?; kill $(cat xvfb.pid); exit $status";
    window = std::async(std::launch::async, [script] { return RunCommand(script); });
  }

  // On a terminal the title is on the screen: shown in symbols, or not at all.
  const bool haveScript = RunCommand("command -v script >/dev/null").status == 0;
  std::string onTerminal[2];
  const char* displays[2] = {"TERM=dumb MIRQUAND_DISPLAY=none", "TERM=xterm-256color MIRQUAND_DISPLAY=symbols"};
  std::future<CommandResult> terminalRuns[2];
  for (int i = 0; i < 2 && haveScript; ++i) {
    const std::string terminalFolder = folder_ + "/terminal" + std::to_string(i);
    ASSERT_EQ(mkdir(terminalFolder.c_str(), 0755), 0);
    std::string command = "cd '" + terminalFolder + "' && env -i " + displays[i] + " " + settings +
                          " script -q -e -c '" + MIRQUAND_PROGRAM + "' /dev/null >/dev/null";
    terminalRuns[i] = std::async(std::launch::async, [command] { return RunCommand(command); });
  }
  for (int i = 0; i < 2 && haveScript; ++i) {
    SCOPED_TRACE(displays[i]);
    EXPECT_EQ(terminalRuns[i].get().status, 0);
    onTerminal[i] = mirquand::test::ReadFile(folder_ + "/terminal" + std::to_string(i) + "/walk.gif");
  }

  if (haveXvfb) {
    CommandResult result = window.get();
    EXPECT_EQ(result.status, 0) << mirquand::test::ReadFile(windowFolder + "/window.err");
    EXPECT_TRUE(mirquand::test::ReadFile(windowFolder + "/walk.gif") == headless) << "the window's recording differs";
  } else {
    ADD_FAILURE() << "Xvfb (xvfb) is missing: no window run";
  }
  if (!haveScript) GTEST_SKIP() << "script(1) is missing";
  EXPECT_FALSE(onTerminal[0].empty());
  EXPECT_TRUE(onTerminal[0] == onTerminal[1]) << "the terminal's recording differs";
  EXPECT_FALSE(onTerminal[0] == headless) << "the title is not in the terminal's recording";
}

// What cannot be written is refused at once in one line, status 1, and
// nothing is written or touched.
TEST_F(Recordings, WhatCannotBeWrittenIsRefusedInOneLine) {
  ASSERT_EQ(mkdir((folder_ + "/folder.gif").c_str(), 0755), 0);
  ASSERT_EQ(mkfifo((folder_ + "/fifo.webp").c_str(), 0644), 0);
  ASSERT_EQ(symlink("/dev/null", (folder_ + "/device.gif").c_str()), 0);
  struct Case {
    std::string name;
    std::string why;
  };
  const Case cases[] = {
      {"folder.gif", "Is a directory"},
      {"fifo.webp", "Is a FIFO, not a regular file"},
      {"/dev/null", "Is a character device, not a regular file"},
      {"device.gif", "Is a character device, not a regular file"},
      {"missing/walk.gif", "No such file or directory"},
      {"walk.png", "the name ends in neither .gif nor .webp"},
      {"walk.gif.tmp", "the name ends in neither .gif nor .webp"},
  };
  std::string before = RunCommand("ls -lA --time-style=+%s.%N '" + folder_ + "'").output;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string error, output;
    EXPECT_EQ(Run("MIRQUAND_RECORD=" + c.name, &error, &output), 1);
    EXPECT_EQ(output, "Mirquand Vel\r\n");
    EXPECT_EQ(std::count(error.begin(), error.end(), '\n'), 1) << error;
    EXPECT_EQ(error.rfind("mirquand: ", 0), 0u) << error;
    EXPECT_NE(error.find(c.name), std::string::npos) << error;
    EXPECT_NE(error.find(c.why), std::string::npos) << error;
  }
  EXPECT_EQ(RunCommand("ls -lA --time-style=+%s.%N '" + folder_ + "'").output, before);
}

// A link is followed only where the kernel would let an open follow it: in
// a sticky folder that everyone may write to, another user's link is not.
TEST_F(Recordings, AnotherUsersLinkInAStickyFolderIsRefused) {
  if (geteuid() != 0) GTEST_SKIP() << "only root can give a link to another user";
  std::string shared = folder_ + "/shared";
  ASSERT_EQ(mkdir(shared.c_str(), 0777), 0);
  ASSERT_EQ(chmod(shared.c_str(), 01777), 0);
  std::string target = folder_ + "/target.gif";
  if (std::FILE* file = std::fopen(target.c_str(), "w")) {
    std::fputs("not to be replaced", file);
    std::fclose(file);
  }
  for (const char* name : {"planted.gif", "dangling.webp"}) {
    SCOPED_TRACE(name);
    std::string link = shared + "/" + name;
    ASSERT_EQ(
        symlink(std::string(name) == "planted.gif" ? target.c_str() : (folder_ + "/made.webp").c_str(), link.c_str()),
        0);
    ASSERT_EQ(lchown(link.c_str(), 65534, 65534), 0);
    std::string error;
    EXPECT_EQ(Run("MIRQUAND_RECORD=shared/" + std::string(name), &error), 1);
    EXPECT_EQ(std::count(error.begin(), error.end(), '\n'), 1) << error;
    EXPECT_NE(error.find("another user's"), std::string::npos) << error;
  }
  EXPECT_EQ(mirquand::test::ReadFile(target), "not to be replaced");
  EXPECT_NE(access((folder_ + "/made.webp").c_str(), F_OK), 0) << "a file was made where the dangling link points";
}

// The encoders are modules: a run loads the one its recording asks for and
// no other, and a run without a recording neither. Where the program has its
// C++ runtime built in, neither module loads the shared one.
TEST_F(Recordings, OnlyTheEncoderAskedForIsLoaded) {
#ifdef MIRQUAND_EMULATED
  GTEST_SKIP() << "the loader's trace is the emulator's to give";
#endif
  struct Case {
    std::string settings;
    std::vector<std::string> loaded, notLoaded;
  };
  const Case cases[] = {
      {"", {}, {"mirquand_gif.so", "libgif", "mirquand_webp.so", "libwebp"}},
      {"MIRQUAND_PACE=1 MIRQUAND_RECORD=walk.gif", {"mirquand_gif.so", "libgif"}, {"mirquand_webp.so", "libwebp"}},
      {"MIRQUAND_PACE=1 MIRQUAND_RECORD=walk.webp", {"mirquand_webp.so", "libwebpmux"}, {"mirquand_gif.so", "libgif"}},
  };
  // The recordings paced to 1 s (their schedule, which nothing waits for
  // here): a second of pictures to encode, not an unpaced walk's ten.
  for (Case c : cases) {
    SCOPED_TRACE(c.settings);
#ifdef MIRQUAND_RUNTIME_BUILT_IN
    c.notLoaded.push_back("libstdc++");
#endif
    std::string error;
    ASSERT_EQ(Run("LD_DEBUG=files " + c.settings, &error), 0);
    for (const std::string& library : c.loaded) EXPECT_NE(error.find(library), std::string::npos) << library;
    for (const std::string& library : c.notLoaded) EXPECT_EQ(error.find(library), std::string::npos) << library;
  }
}

TEST_F(Recordings, AReplacedFileKeepsItsMode) {
  std::string path = folder_ + "/walk.webp";
  if (std::FILE* file = std::fopen(path.c_str(), "w")) {
    std::fputs("an older recording", file);
    std::fclose(file);
  }
  ASSERT_EQ(chmod(path.c_str(), 0604), 0);
  ASSERT_EQ(Run("MIRQUAND_RECORD=walk.webp"), 0);
  struct stat info;
  ASSERT_EQ(stat(path.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0604u);
  std::string bytes = mirquand::test::ReadFile(path);
  ASSERT_GE(bytes.size(), 16u);
  EXPECT_EQ(bytes.substr(0, 4), "RIFF");
  EXPECT_EQ(bytes.substr(8, 4), "WEBP");
  // Only the recording is left in the folder: no temporary file.
  EXPECT_EQ(RunCommand("ls -A '" + folder_ + "'").output, "walk.webp\n");
}

// The canvas rows by the row rule, worked out by hand: at 240 rows screen
// rows 2, 7, 12, ... appear twice; at 480 rows every row two or three times.
TEST(RecordingGeometry, EachCanvasRowShowsTheScreenRowUnderItsCentre) {
  struct Case {
    int height;
    std::vector<int> rows;  // the screen rows of canvas rows 0, 1, ...
  };
  const Case cases[] = {
      {240, {0, 1, 2, 2, 3, 4, 5, 6, 7, 7, 8, 9, 10, 11, 12, 12}},
      {480, {0, 0, 1, 1, 1, 2, 2, 3, 3, 3, 4, 4}},
  };
  for (const Case& c : cases) {
    for (size_t r = 0; r < c.rows.size(); ++r)
      EXPECT_EQ(mirquand::ScreenRowOf(static_cast<int>(r), c.height), c.rows[r]) << c.height << " rows, row " << r;
    EXPECT_EQ(mirquand::ScreenRowOf(c.height - 1, c.height), 199);
  }
}

TEST(RecordingGeometry, TheFormComesFromTheExtension) {
  using mirquand::RecordingForm;
  using mirquand::RecordingFormOf;
  EXPECT_EQ(RecordingFormOf("walk.gif"), RecordingForm::Gif);
  EXPECT_EQ(RecordingFormOf("a/b/walk.GIF"), RecordingForm::Gif);
  EXPECT_EQ(RecordingFormOf("walk.webp"), RecordingForm::Webp);
  EXPECT_EQ(RecordingFormOf("walk.WebP"), RecordingForm::Webp);
  EXPECT_EQ(RecordingFormOf("walk.png"), std::nullopt);
  EXPECT_EQ(RecordingFormOf("walk.gifx"), std::nullopt);
  EXPECT_EQ(RecordingFormOf("walk"), std::nullopt);
  EXPECT_EQ(RecordingFormOf(".gif"), std::nullopt);
  EXPECT_EQ(RecordingFormOf("folder/.webp"), std::nullopt);
}

}  // namespace
