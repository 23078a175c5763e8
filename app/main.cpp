// mirquand: plots w = sin z on the 320 x 200 four-colour screen. The run-time
// frame runs the program; of the command line only --help and --version, as
// the first word, are read (a person who types them expects the answer every
// command gives), and every other argument is ignored.
#include <cstdio>
#include <cstring>

#include "frame/frame.h"
#include "plotter/plotter.h"

namespace {

constexpr char kUsage[] =
    "Usage: mirquand [--help | --version]\n"
    "Switches to a 320 x 200 four-colour screen, prints its title, plots w = sin z\n"
    "for a 342 x 342 grid in white dots, pauses, and puts the text screen back.\n"
    "It shows the screen on a terminal, in a window or nowhere, and reads no other\n"
    "argument. Settings (environment variables):\n"
    "  MIRQUAND_DISPLAY       auto, none, window, terminal, kitty, iterm2, sixel, symbols\n"
    "  MIRQUAND_PACE          seconds that the walk takes on a live display\n"
    "  MIRQUAND_HOLD          seconds the finished picture stays (Enter or a key ends it)\n"
    "  MIRQUAND_SNAPSHOT      a PNG file for the finished graphics screen\n"
    "  MIRQUAND_RECORD        a .gif or .webp file for the walk as an animation\n"
    "  MIRQUAND_RECORD_SCALE  the recording's size, 1 to 4 times 320 x 240\n"
    "  MIRQUAND_CONSOLE       window: the window is the console\n"
    "  MIRQUAND_CELL_SHAPE    a terminal cell's height over its width\n"
    "  NO87=...               the software floating-point engine\n"
    "More in mirquand(1).\n";

constexpr char kVersion[] = "mirquand " MIRQUAND_VERSION "\n";

// The answer that the first argument asks for, or none.
const char* AnswerTo(int argc, char** argv) {
  if (argc < 2) return nullptr;
  if (std::strcmp(argv[1], "--help") == 0) return kUsage;
  if (std::strcmp(argv[1], "--version") == 0) return kVersion;
  return nullptr;
}

}  // namespace

int main(int argc, char** argv) {
  if (const char* answer = AnswerTo(argc, argv)) {
    // A write that failed (standard output closed, a full disk) is status 1.
    std::fputs(answer, stdout);
    return std::fflush(stdout) == 0 && !std::ferror(stdout) ? 0 : 1;
  }
  mirquand::StartProgram(mirquand::PlotSineMap);
}
