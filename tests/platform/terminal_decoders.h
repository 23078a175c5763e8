// What a terminal would make of the device's bytes, for the tests: the
// pictures decoded back to pixels (sixels, kitty images, block symbols),
// pseudo-terminals that record what is written and answer the queries, and
// the expected pictures, scaled by the rules the device promises.
#pragma once

#include <sys/types.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace mirquand {

// The sequences the tests look for in the device's byte stream.
inline constexpr char kEnterAlternate[] = "\x1b[?1049h";
inline constexpr char kLeaveAlternate[] = "\x1b[?1049l";
inline constexpr char kHideCursor[] = "\x1b[?25l";
inline constexpr char kShowCursor[] = "\x1b[?25h";
inline constexpr char kClear[] = "\x1b[H\x1b[2J";

// The monotonic clock in seconds.
inline double Seconds() {
  using namespace std::chrono;
  return duration<double>(steady_clock::now().time_since_epoch()).count();
}

}  // namespace mirquand

namespace mirquand::testing {

struct Rgb {
  int r = 0, g = 0, b = 0;
  friend bool operator==(const Rgb&, const Rgb&) = default;
};

// A decoded picture: width x height colours, row by row.
struct DecodedImage {
  int width = 0;
  int height = 0;
  std::vector<Rgb> pixels;
  bool valid = false;
  Rgb at(int x, int y) const { return pixels[static_cast<size_t>(y) * width + x]; }
};

// The first sixel image (ESC P ... q ... ESC \) at or after `from`; colours
// in the sixel's percent scale (0 to 100). end receives the offset after it.
DecodedImage DecodeSixel(std::string_view bytes, size_t from = 0, size_t* end = nullptr);

// The first kitty image (ESC _ G a=T,f=32 ... up to the chunk with m=0).
DecodedImage DecodeKitty(std::string_view bytes, size_t from = 0, size_t* end = nullptr);

// A screen of block-symbol cells as drawn by cursor moves, SGR colours
// (truecolor) and the space, full, half and quadrant blocks: each cell
// becomes 2 x 2 quadrant colours. Unknown characters make it invalid.
DecodedImage DecodeQuadrants(std::string_view bytes, int columns, int rows);

// How often `needle` occurs in bytes.
size_t CountOf(std::string_view bytes, std::string_view needle);

// A test picture: 320 x 200 attributes and the four colours of mode 1.
struct TestFrame {
  std::vector<uint8_t> attributes = std::vector<uint8_t>(320 * 200, 0);
  uint8_t colours[4][3] = {{0x00, 0x00, 0x00}, {0x55, 0xFF, 0xFF}, {0xFF, 0x55, 0xFF}, {0xFF, 0xFF, 0xFF}};
  uint8_t& at(int column, int row) { return attributes[static_cast<size_t>(row) * 320 + column]; }
  Rgb ColourAt(int column, int row) const;
};

// Dots in a fixed pseudo-random scatter: of every attribute, or all of
// attribute 3 (white, as the program plots them).
TestFrame ScatteredFrame(unsigned seed, int dots, bool whiteOnly = false);

// Nearest neighbour: image pixel (X, Y) shows frame pixel
// (floor((X + 1/2) * 320 / width), floor((Y + 1/2) * 200 / height)).
int SampledColumn(int x, int width);
int SampledRow(int y, int height);

// A pseudo-terminal whose far end is read all the time into a record, and
// which answers the cursor-position and device-attributes queries when told
// to (an empty answer: silence).
class RecordingTerminal {
 public:
  RecordingTerminal(int columns, int rows, int pixelWidth, int pixelHeight);
  ~RecordingTerminal();

  int DeviceFd() const { return slave_; }
  void SetAnswers(std::string cursorAnswer, std::string attributesAnswer);
  void Resize(int columns, int rows, int pixelWidth, int pixelHeight);
  // Everything written so far (waits for the bytes in flight).
  std::string Output();
  void ClearOutput();
  size_t QueriesSeen() const { return queries_; }

 private:
  void Read();
  int master_ = -1, slave_ = -1;
  std::mutex lock_;
  std::string output_;
  size_t scanned_ = 0;  // output_ has been searched for queries up to here
  unsigned syncs_ = 0;
  std::string cursorAnswer_, attributesAnswer_;
  std::atomic<size_t> queries_{0};
  std::atomic<bool> stop_{false};
  std::thread reader_;
};

// A program run on a pseudo-terminal of its own (forkpty): all it wrote,
// and how it ended.
struct PtyRun {
  std::string output;
  int status = -1;  // as from waitpid
  bool timedOut = false;
};
PtyRun RunOnPty(const std::string& program, const std::vector<std::string>& environment, int columns, int rows,
                int pixelWidth, int pixelHeight, bool answerQueries, double timeoutSeconds);

}  // namespace mirquand::testing
