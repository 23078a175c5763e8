// Runs the frame around small programs that fail in chosen ways, on a memory
// display, and writes what the end left behind to a record file.
//
//   frame_driver [-d] <case> <record file or -> [major minor]
//
// With -d the run uses the display device that MIRQUAND_DISPLAY selects (the
// window device among them) instead of the recording memory display.
//
// Cases: illegal (error 5 from SetWorldWindow in text mode), overflow
// (error 6 from RoundToSingle), division (error 11 from DivideIntegers by
// zero), division-fault (error 11 from the machine's own integer division
// fault, where it has one), unprintable (error 1), unused (error 200 raised directly), refused
// (SetScreenMode on a display without the four-colour mode), graphics (the
// program's set-up, then error 5 from equal window corners), normal (the
// program's set-up, then EndProgram), version (the system version given),
// wait (waits until continued after a stop, then EndProgram), crash (a
// write through a null pointer), lastrow (error 6 with the start-up cursor
// on the last row), foreign (the set-up and the end on a 132 x 43 start-up
// screen), busy (the set-up, then one point plotted over and over for at
// most ten minutes, then EndProgram), pause (the set-up, then a wait that
// asks nothing of the display, as the program's counted pause does: it
// creates the file $MIRQUAND_TEST_PAUSE/pausing and ends when
// $MIRQUAND_TEST_PAUSE/resume exists, ten minutes at most), allocation, exception, unknown (the
// set-up, then a std::bad_alloc, a std::runtime_error or an exception of no
// standard type), stack (the set-up, then a recursion without end).
#include <fcntl.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <bit>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <new>
#include <stdexcept>
#include <string>

#include "frame/frame.h"
#include "memory/memory_display.h"
#include "numeric/numeric.h"
#include "screen/screen.h"
#include "screen/text.h"

namespace {

using namespace mirquand;

class RecordingDisplay : public MemoryDisplay {
 public:
  using MemoryDisplay::MemoryDisplay;
  TextScreenState StartupState() override {
    ++startupReads;
    return MemoryDisplay::StartupState();
  }
  void Suspend() override { suspends = suspends + 1; }
  void Resume() override { resumes = resumes + 1; }
  // From a signal handler: only what is async-signal-safe.
  void Abandon() override {
    if (abandonPath != nullptr) close(open(abandonPath, O_WRONLY | O_CREAT, 0600));
  }
  int startupReads = 0;
  volatile int suspends = 0;
  volatile int resumes = 0;
  const char* abandonPath = nullptr;
};

RecordingDisplay display;
const char* recordPath = nullptr;
std::string abandonPath;

// The dispositions and terminal settings at entry, to compare at the exit.
constexpr int kWatchedSignals[] = {SIGINT, SIGPIPE, SIGFPE, SIGTERM, SIGHUP, SIGSEGV, SIGTSTP, SIGCONT};
struct sigaction entryActions[std::size(kWatchedSignals)];
termios entryTerminal;
bool entryHasTerminal = false;

bool SameAction(const struct sigaction& a, const struct sigaction& b) {
  return a.sa_handler == b.sa_handler && (a.sa_flags & SA_SIGINFO) == (b.sa_flags & SA_SIGINFO);
}

void RecordEnd(int status) {
  if (recordPath == nullptr) return;
  bool hooksBack = true;
  for (size_t i = 0; i < std::size(kWatchedSignals); ++i) {
    struct sigaction now {};
    sigaction(kWatchedSignals[i], nullptr, &now);
    hooksBack = hooksBack && SameAction(now, entryActions[i]);
  }
  bool terminalBack = true;
  if (entryHasTerminal) {
    termios now{};
    terminalBack =
        tcgetattr(0, &now) == 0 && now.c_lflag == entryTerminal.c_lflag && now.c_cc[VMIN] == entryTerminal.c_cc[VMIN];
  }
  std::string modes;
  for (int mode : display.modesSet) {
    if (!modes.empty()) modes.push_back(',');
    modes.append(std::to_string(mode));
  }
  const GraphicsScreen& screen = Screen();
  FILE* record = std::fopen(recordPath, "w");
  if (record == nullptr) return;
  std::fprintf(
      record,
      "status %d\nerrorCode %u\ntextCursor %d %d\ndeviceCursor %d %d\nmodes %s\nstartupReads %d\n"
      "clears %zu\npicturesPresented %ld\nhooksBack %d\nterminalBack %d\nscreenUsed %d\nsuspends %d\nresumes %d\n"
      "scrolls %zu\n",
      status, Frame().errorCode, screen.textCursor.row, screen.textCursor.column, display.cursorRow,
      display.cursorColumn, modes.c_str(), display.startupReads, display.clearedRows.size(), display.picturesPresented,
      hooksBack, terminalBack, screen.flags.screenUsed, display.suspends, display.resumes, display.scrolledRows.size());
  std::fclose(record);
}

// An operation of the program's own whose divisor the compiler cannot see:
// the machine's division faults, where it does.
volatile int zero = 0;
__attribute__((noinline, no_sanitize("undefined"))) int Quotient(int dividend, int divisor) {
  return dividend / divisor;
}
volatile int sink;

void Illegal() {
  MarkCallSite(0x0030);
  SetWorldWindow(Single{0xBF800000}, Single{0xBF800000}, Single{0x3F800000}, Single{0x3F800000}, 0);
  EndProgram();
}

void Overflow() {
  MarkCallSite(0x0044);
  Extended huge = Widen(Single{0x7F7FFFFF});  // the largest Single
  RoundToSingle(Multiply(huge, huge));
  EndProgram();
}

void Division() {
  MarkCallSite(0x0058);
  sink = DivideIntegers(100, zero);
  EndProgram();
}

void DivisionFault() {
  MarkCallSite(0x005C);
  sink = Quotient(100, zero);
  EndProgram();
}

void Unprintable() {
  MarkCallSite(0x006C);
  throw RunTimeError(1);
}

void Unused() {
  MarkCallSite(0xBEEF);
  RaiseRunTimeError(200);
}

void Refused() {
  MarkCallSite(0x0010);
  ClearScreen();
  MarkCallSite(0x0020);
  SetScreenMode(1);
  EndProgram();
}

// The program's set-up: the four-colour screen, the world window, the title.
void SetUp() {
  static const uint8_t title[] = {'M', 'i', 'r', 'q', 'u', 'a', 'n', 'd', ' ', 'V', 'e', 'l'};
  ClearScreen();
  SetScreenMode(1);
  SetWorldWindow(Single{0xBFC10625}, Single{0x3FC10625}, Single{0x3FC10625}, Single{0xBFC10625}, 0);
  ClearScreen();
  PrintText(CountedString{sizeof title, title});
}

void Graphics() {
  SetUp();
  MarkCallSite(0x0A1B);
  SetWorldWindow(Single{0x3F800000}, Single{0xBF800000}, Single{0x3F800000}, Single{0x3F800000}, 0);
  EndProgram();
}

// Waits, after saying so, until it is continued after a stop or ended by a
// signal; ten minutes at most, so that a lost signal cannot hang a test.
void Wait() {
  MarkCallSite(0x0100);
  ClearScreen();
  static const char ready[] = "waiting";
  if (write(1, ready, sizeof ready - 1) < 0) return;
  timespec step{0, 10'000'000};
  for (int i = 0; i < 60'000 && display.resumes == 0; ++i) nanosleep(&step, nullptr);
  EndProgram();
}

int* volatile nowhere = nullptr;

// The machine's fault, not a sanitizer's report of it.
__attribute__((noinline, no_sanitize("undefined"), no_sanitize_address)) void WriteNowhere() { *nowhere = 1; }

void Crash() {
  WriteNowhere();
  EndProgram();
}

void Normal() {
  SetUp();
  EndProgram();
}

// Keeps offering pictures to the display, as a long walk would: the dot at
// the centre, and one more dot sweeping along a row, so that the picture
// keeps changing.
void Busy() {
  SetUp();
  timespec step{0, 1'000'000};
  timespec start;
  clock_gettime(CLOCK_MONOTONIC, &start);
  for (long i = 0;; ++i) {
    PlotPoint(Single{0x00000000}, Single{0x00000000}, 15);
    // Drawn on one sweep, rubbed out on the next.
    long sweep = i / 64;
    float x = -1.5f + static_cast<float>(sweep % 1500) * 0.002f;
    PlotPoint(Single{std::bit_cast<uint32_t>(x)}, Single{0xBF000000},
              static_cast<int16_t>(sweep / 1500 % 2 == 0 ? 15 : 0));
    if (i % 256 != 0) continue;
    nanosleep(&step, nullptr);
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    if (now.tv_sec - start.tv_sec > 600) break;
  }
  EndProgram();
}

void Pause() {
  SetUp();
  std::string folder = std::getenv("MIRQUAND_TEST_PAUSE") != nullptr ? std::getenv("MIRQUAND_TEST_PAUSE") : ".";
  std::string resume = folder + "/resume";
  close(open((folder + "/pausing").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600));
  timespec step{0, 10'000'000};
  for (int i = 0; i < 60'000 && access(resume.c_str(), F_OK) != 0; ++i) nanosleep(&step, nullptr);
  EndProgram();
}

void Allocation() {
  SetUp();
  throw std::bad_alloc();
}

void Exception() {
  SetUp();
  throw std::runtime_error("no such thing");
}

void Unknown() {
  SetUp();
  throw 42;
}

// Each call keeps a page of its own on the stack, so that no optimisation
// turns the recursion into a loop.
volatile int deepest = 1 << 30;  // far below any stack's end
__attribute__((noinline)) int Deeper(int depth) {
  volatile char page[4096];
  page[depth % sizeof page] = static_cast<char>(depth);
  if (depth >= deepest) return page[0];
  return Deeper(depth + 1) + page[0];
}

void Stack() {
  SetUp();
  sink = Deeper(0);
  EndProgram();
}

}  // namespace

int main(int argc, char** argv) {
  bool selectedDisplay = argc > 1 && std::strcmp(argv[1], "-d") == 0;
  if (selectedDisplay) {
    --argc;
    ++argv;
  }
  if (argc < 3) {
    std::fprintf(stderr, "usage: frame_driver [-d] case record [major minor]\n");
    return 2;
  }
  std::string name = argv[1];
  if (std::strcmp(argv[2], "-") != 0) recordPath = argv[2];
  for (size_t i = 0; i < std::size(kWatchedSignals); ++i) sigaction(kWatchedSignals[i], nullptr, &entryActions[i]);
  entryHasTerminal = tcgetattr(0, &entryTerminal) == 0;

  StartOptions options;
  options.display = selectedDisplay ? nullptr : &display;
  options.moduleFolder = MIRQUAND_MODULE_FOLDER;
  options.beforeExit = RecordEnd;
  void (*program)() = nullptr;
  if (name == "illegal") program = Illegal;
  if (name == "overflow") program = Overflow;
  if (name == "division") program = Division;
  if (name == "division-fault") program = DivisionFault;
  if (name == "unprintable") program = Unprintable;
  if (name == "unused") program = Unused;
  if (name == "graphics") program = Graphics;
  if (name == "normal") program = Normal;
  if (name == "wait") program = Wait;
  if (name == "crash") program = Crash;
  if (name == "busy") program = Busy;
  if (name == "pause") program = Pause;
  if (name == "allocation") program = Allocation;
  if (name == "exception") program = Exception;
  if (name == "unknown") program = Unknown;
  if (name == "stack") program = Stack;
  if (name == "lastrow") {
    program = Overflow;
    display.SetStartupState({80, 25, 25, 7});
  }
  if (name == "lastrow-display") {
    program = Refused;
    display.SetOffersColourGraphics(false);
    display.SetStartupState({80, 25, 25, 7});
  }
  if (name == "foreign") {
    program = Normal;
    display.SetStartupState({132, 43, 10, 5});
  }
  if (recordPath != nullptr) {
    abandonPath = std::string(recordPath) + ".abandoned";
    display.abandonPath = abandonPath.c_str();
  }
  if (name == "refused") {
    program = Refused;
    display.SetOffersColourGraphics(false);
  }
  if (name == "version" && argc == 5) {
    program = Normal;
    options.systemVersion =
        SystemVersion{static_cast<uint8_t>(std::atoi(argv[3])), static_cast<uint8_t>(std::atoi(argv[4]))};
  }
  if (program == nullptr) {
    std::fprintf(stderr, "frame_driver: unknown case %s\n", name.c_str());
    return 2;
  }
  StartProgram(program, options);
}
