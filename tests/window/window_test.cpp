// The window device in real windows: an X server of the test's own (Xvfb,
// found with -displayfd) with a window manager (openbox), the program and
// the frame driver run against it. Screenshots of the window are compared
// pixel for pixel with the snapshot scaled by the window's rule, worked out
// here on its own; resizes, full screen, keys and closing go through
// xdotool and the window manager as a user's would. Every wait is for a
// condition, with a generous guard against a hang.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/process.h"
#include "tests/support/pseudo_terminal.h"
#include "tests/support/test_files.h"
#include "tests/terminal/terminal_decoders.h"
#include "window/window_icon.h"
#include "window/x11/x11_connection.h"
#include "x_requests.h"

namespace mirquand {
namespace {

using test::DecodedImage;
using test::ReadPngImage;
using test::Rgb;

const std::string kProgram = MIRQUAND_PROGRAM;
const std::string kDriver = FRAME_DRIVER;

constexpr double kGuard = 60;  // seconds: a condition not met by then is a hang
// Seconds that the X server and its desktop may take to come up on a loaded
// two-core machine: the harness's patience for what must happen.
constexpr double kStartPatience = test::kPatienceMilliseconds / 1000.0;
const std::string kHoldingTitle = "mirquand (any key ends the hold)\n";
constexpr int kClosedStatus = 2;  // as the manual page documents
constexpr int kScreenWidth = 1920, kScreenHeight = 1200;

void Sleep(double seconds) { std::this_thread::sleep_for(std::chrono::duration<double>(seconds)); }

bool Have(const char* tool) {
  std::string command = std::string("command -v ") + tool + " >/dev/null 2>&1";
  return std::system(command.c_str()) == 0;
}

std::string Output(const std::string& command) {
  std::string out;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return out;
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
  pclose(pipe);
  return out;
}

std::string ReadText(const std::string& path) { return test::ReadFile(path); }

bool Exists(const std::string& path) {
  struct stat info;
  return stat(path.c_str(), &info) == 0;
}

// The window's rule, worked out pixel by pixel: the largest 4:3 rectangle in
// the window (the other side rounded to the nearest pixel, halves up),
// centred on black; the screen enlarged by a whole factor each way (nearest
// neighbour: the largest that fits from 2x up, ceil(P / (P - S)) below), then sampled linearly at u = (X + 1/2) *
// enlarged / width - 1/2, clamped to the picture, each neighbour's weight rounded to 256ths, the four products summed
// and rounded once to 8 bits.
struct Sample {
  int first, second;  // screen columns (or rows)
  long weight;        // of the second, in 256ths
};
Sample SampleAt(int at, int size, int screenSize) {
  // From 2x up the largest whole factor; between 1x and 2x ceil(P / (P - S)).
  int factor = size <= screenSize       ? 1
               : size >= 2 * screenSize ? size / screenSize
                                        : (2 * size - screenSize - 1) / (size - screenSize);
  long enlarged = static_cast<long>(screenSize) * factor;
  // u = ((2 at + 1) enlarged - size) / (2 size), as a whole part and a
  // remainder; below 0 and beyond the last pixel it is clamped.
  long top = (2L * at + 1) * enlarged - size, bottom = 2L * size;
  long whole = top < 0 ? 0 : top / bottom;
  long rest = top < 0 ? 0 : top % bottom;
  if (whole >= enlarged - 1) whole = enlarged - 1, rest = 0;
  long weight = (2 * 256 * rest + bottom) / (2 * bottom);  // 256 rest / bottom, halves up
  return Sample{static_cast<int>(whole / factor), static_cast<int>(std::min(whole + 1, enlarged - 1) / factor), weight};
}

DecodedImage ExpectedWindow(const DecodedImage& screen, int width, int height) {
  DecodedImage image;
  image.width = width;
  image.height = height;
  image.pixels.assign(static_cast<size_t>(width) * height, Rgb{0, 0, 0});
  image.valid = true;
  int pictureWidth, pictureHeight;
  if (width * 3 <= height * 4) {
    pictureWidth = width;
    pictureHeight = (2 * width * 3 + 4) / 8;  // 3/4 of the width, halves up
  } else {
    pictureHeight = height;
    pictureWidth = (2 * height * 4 + 3) / 6;  // 4/3 of the height, halves up
  }
  int left = (width - pictureWidth) / 2, top = (height - pictureHeight) / 2;
  for (int y = 0; y < pictureHeight; ++y) {
    Sample v = SampleAt(y, pictureHeight, 200);
    for (int x = 0; x < pictureWidth; ++x) {
      Sample u = SampleAt(x, pictureWidth, 320);
      Rgb a = screen.at(u.first, v.first), b = screen.at(u.second, v.first);
      Rgb c = screen.at(u.first, v.second), d = screen.at(u.second, v.second);
      long wa = (256 - u.weight) * (256 - v.weight), wb = u.weight * (256 - v.weight);
      long wc = (256 - u.weight) * v.weight, wd = u.weight * v.weight;
      auto mix = [&](int Rgb::*channel) {
        return static_cast<int>(
            (wa * (a.*channel) + wb * (b.*channel) + wc * (c.*channel) + wd * (d.*channel) + 32768) / 65536);
      };
      image.pixels[static_cast<size_t>(top + y) * width + left + x] = Rgb{mix(&Rgb::r), mix(&Rgb::g), mix(&Rgb::b)};
    }
  }
  return image;
}

// The screen pixels that no window pixel shows in exactly their colour,
// among the window pixels whose centre falls in them (0: crisp).
int PixelsNotKeptWhole(const DecodedImage& window, const DecodedImage& screen) {
  if (!window.valid || !screen.valid) return -1;
  int width, height;
  if (window.width * 3 <= window.height * 4) {
    width = window.width;
    height = (2 * window.width * 3 + 4) / 8;
  } else {
    height = window.height;
    width = (2 * window.height * 4 + 3) / 6;
  }
  int left = (window.width - width) / 2, top = (window.height - height) / 2;
  std::vector<bool> kept(320 * 200, false);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      int column = (2 * x + 1) * 320 / (2 * width), row = (2 * y + 1) * 200 / (2 * height);
      if (window.at(left + x, top + y) == screen.at(column, row)) kept[row * 320 + column] = true;
    }
  return static_cast<int>(std::count(kept.begin(), kept.end(), false));
}

int Differences(const DecodedImage& a, const DecodedImage& b) {
  if (a.width != b.width || a.height != b.height) return -1;
  int wrong = 0;
  for (size_t i = 0; i < a.pixels.size(); ++i) wrong += a.pixels[i] != b.pixels[i];
  return wrong;
}

// Lit pixels in a band of screen rows, as the window shows them.
// The processor time that a process has used, in clock ticks (user and
// system time from /proc); -1 when it cannot be read.
long ProcessorTicks(pid_t pid) {
  std::ifstream file("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(file, line)) return -1;
  // The fields after the command's name, which is in parentheses.
  std::istringstream fields(line.substr(line.rfind(')') + 2));
  std::string field;
  long user = -1, system = -1;
  for (int i = 3; i <= 15 && fields >> field; ++i) {
    if (i == 14) user = std::atol(field.c_str());
    if (i == 15) system = std::atol(field.c_str());
  }
  return user < 0 || system < 0 ? -1 : user + system;
}

int LitInScreenRows(const DecodedImage& window, int firstRow, int lastRow) {
  int lit = 0;
  int pictureHeight = std::min(window.height, (window.width * 3 + 2) / 4);
  int top = (window.height - pictureHeight) / 2;
  for (int y = top + firstRow * pictureHeight / 200; y < top + (lastRow + 1) * pictureHeight / 200; ++y)
    for (int x = 0; x < window.width; ++x) lit += window.at(x, y) != Rgb{0, 0, 0};
  return lit;
}

// The times a process has given up the processor of its own accord (the
// main thread's: each wait that put it to sleep).
long VoluntarySwitches(pid_t pid) {
  std::string status = ReadText("/proc/" + std::to_string(pid) + "/status");
  size_t at = status.find("\nvoluntary_ctxt_switches:");
  return at == std::string::npos ? -1 : std::atol(status.c_str() + at + 26);
}

// The waits that show the key prompt's wait for a key in the window: more
// than the few of the drawing that precedes it.
constexpr long kKeyWaitLooks = 20;

// A process of the test's: its standard handles, its environment.
struct Process {
  pid_t pid = -1;
  int status = -1;
  bool exited = false;
  test::PseudoTerminal* console = nullptr;  // the terminal it runs on, which waits for it

  // The exit status once it has ended, -1 if it has not ended in time.
  int Wait(double seconds) {
    if (console != nullptr) return console->Wait(static_cast<int>(seconds * 1000));
    if (!exited && pid > 0) {
      int ended = test::AwaitExit(pid, static_cast<int>(seconds * 1000));
      if (ended != -1) exited = true, status = ended;
    }
    return exited ? status : -1;
  }
  bool Gone() { return exited || kill(pid, 0) != 0; }
  void Kill() {
    if (pid <= 0 || exited || console != nullptr) return;
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    exited = true;
  }
};

// The process in a session of its own (no controlling terminal), standard
// input /dev/null, standard output and error to the files given.
Process Spawn(std::vector<std::string> argv, std::vector<std::string> env, const std::string& out,
              const std::string& err) {
  test::Launch launch;
  launch.argv = std::move(argv);
  launch.env = std::move(env);
  launch.outputPath = out;
  launch.errorPath = err;
  launch.session = test::Session::Own;
  Process process;
  process.pid = test::Start(launch).pid;
  return process;
}

// An X server of the test's own, and a desktop on it (StartDesktop).
// A big-endian program under the emulator, beside the build machine's
// little-endian display servers.
#if defined(MIRQUAND_EMULATED) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
constexpr bool kForeignByteOrder = true;
#else
constexpr bool kForeignByteOrder = false;
#endif

class DesktopTest : public ::testing::Test {
 protected:
  virtual std::vector<const char*> Tools() const = 0;
  // Starts the desktop on the X server; false with the reason if it did not.
  virtual bool StartDesktop(std::string& why) = 0;
  virtual void StopDesktop() {}

  void SetUp() override {
    for (const char* tool : Tools())
      if (!Have(tool)) GTEST_SKIP() << tool << " is not installed";
    char pattern[] = "/tmp/mirquand-window-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
    // Each is started once and waited for until it says it is ready.
    std::string why;
    if (!StartServer(why) || !StartDesktop(why)) FAIL() << why;
  }

  bool StartServer(std::string& why) {
    std::string screen = std::to_string(kScreenWidth) + "x" + std::to_string(kScreenHeight) + "x24";
    // The display's number comes on standard output, a pipe of the test's.
    test::Launch launch;
    launch.argv = {"Xvfb", "-displayfd", "1", "-screen", "0", screen, "-nolisten", "tcp"};
    // SDL's shared-memory images are in the program's byte order, which the
    // server reads in its own: a big-endian program under the emulator
    // needs the images sent through the protocol, which states the order.
    if (kForeignByteOrder) launch.argv.insert(launch.argv.end(), {"-extension", "MIT-SHM"});
    launch.env = test::TestEnvironment();
    launch.output = test::Output::Pipe;
    launch.errorPath = dir_ + "/xvfb.log";
    xvfb_ = Process{};
    test::Started started = test::Start(launch);
    xvfb_.pid = started.pid;
    std::string number;
    // The display's number comes once the server takes connections.
    for (double end = Seconds() + kStartPatience;
         xvfb_.pid > 0 && number.find('\n') == std::string::npos && Seconds() < end;) {
      pollfd ready{started.output, POLLIN, 0};
      if (poll(&ready, 1, 100) <= 0) continue;
      char c;
      if (read(started.output, &c, 1) != 1) break;
      number.push_back(c);
    }
    close(started.output);
    if (number.find('\n') == std::string::npos)
      return why = "Xvfb gave no display number: " + ReadText(dir_ + "/xvfb.log"), false;
    display_ = ":" + number.substr(0, number.find('\n'));
    return true;
  }

  void StopServer() {
    if (xvfb_.pid > 0 && !xvfb_.exited) {
      kill(xvfb_.pid, SIGTERM);
      if (xvfb_.Wait(10) == -1) xvfb_.Kill();
    }
  }

  void TearDown() override {
    StopDesktop();
    StopServer();
    if (!dir_.empty()) Output("rm -rf " + dir_);
  }

  // The environment of a run on this X server.
  std::vector<std::string> Environment(std::vector<std::string> settings) {
    settings.push_back("DISPLAY=" + display_);
    settings.push_back("PATH=/usr/bin:/bin");
    settings.push_back("HOME=" + dir_);
    settings.push_back("MIRQUAND_TEST_RUN=" + dir_);
    return settings;
  }

  std::string X(const std::string& command) { return Output("DISPLAY=" + display_ + " " + command + " 2>/dev/null"); }

  // The program's window once it is shown.
  std::string AwaitWindow() {
    for (double end = Seconds() + kGuard; Seconds() < end; Sleep(0.05)) {
      std::string found = X("xdotool search --onlyvisible --name '^mirquand( |$)'");
      if (!found.empty()) return found.substr(0, found.find('\n'));
    }
    // Named but never shown: the window manager did not take it in.
    std::printf("no window shown on %s (created: %s); the run's standard error: %s\n", display_.c_str(),
                X("xdotool search --name '^mirquand( |$)'").empty() ? "no" : "yes", ReadText(dir_ + "/err").c_str());
    return "";
  }

  // The window's drawing area, width and height.
  std::pair<int, int> Size(const std::string& window) {
    std::string geometry = X("xdotool getwindowgeometry " + window);
    int width = 0, height = 0;
    size_t at = geometry.find("Geometry: ");
    if (at != std::string::npos) std::sscanf(geometry.c_str() + at, "Geometry: %dx%d", &width, &height);
    return {width, height};
  }

  DecodedImage Capture(const std::string& window) {
    std::string shot = dir_ + "/window.png";
    unlink(shot.c_str());
    X("import -window " + window + " png:" + shot);
    return ReadPngImage(shot);
  }

  // Waits until the window shows the snapshot by the rule at its present
  // size; the pixels that differ in the last capture (0: shown).
  int AwaitPicture(const std::string& window, const DecodedImage& snapshot, std::pair<int, int> size) {
    DecodedImage expected = ExpectedWindow(snapshot, size.first, size.second);
    int wrong = -1;
    for (double end = Seconds() + kGuard; Seconds() < end; Sleep(0.05)) {
      wrong = Differences(Capture(window), expected);
      if (wrong == 0) return 0;
    }
    return wrong;
  }

  // The key, once the window has the input focus: a key sent while the
  // window manager is still moving the focus goes to the window that had it.
  void Key(const std::string& window, const std::string& key) {
    X("xdotool windowactivate --sync " + window);
    long id = std::atol(window.c_str());
    AwaitCondition([&] { return std::atol(X("xdotool getwindowfocus").c_str()) == id; });
    X("xdotool key --clearmodifiers " + key);
  }

  // What the window manager does for its close button: the window is asked
  // to close (WM_DELETE_WINDOW); once this returns the request has reached
  // the program's connection, whether or not it reads it.
  bool AskToClose(const std::string& window) {
    return test::RequestWindowClose(display_, std::strtoul(window.c_str(), nullptr, 10));
  }

  // The processes that the runs of this test left: every one that has the
  // test's mark (Environment) in its environment.
  std::vector<pid_t> ProcessesLeft() {
    std::vector<pid_t> left;
    std::string mark = "MIRQUAND_TEST_RUN=" + dir_;
    DIR* proc = opendir("/proc");
    if (proc == nullptr) return left;
    while (dirent* entry = readdir(proc)) {
      pid_t pid = static_cast<pid_t>(std::atol(entry->d_name));
      if (pid <= 0 || pid == wm_.pid) continue;
      std::string environment = ReadText("/proc/" + std::to_string(pid) + "/environ");
      // (A zombie's environment reads as empty: only live processes count.)
      size_t at = 0;
      while (at < environment.size()) {
        size_t end = environment.find('\0', at);
        if (end == std::string::npos) end = environment.size();
        if (environment.compare(at, end - at, mark) == 0) {
          left.push_back(pid);
          break;
        }
        at = end + 1;
      }
    }
    closedir(proc);
    return left;
  }

  // Presses the key once and waits for the run's end: the status, -1 if the
  // run did not end.
  int PressToEnd(const std::string& window, const std::string& key, Process& run) {
    Key(window, key);
    return run.Wait(kGuard);
  }

  // Ends the hold with the key. The hold drops the keys pressed before it,
  // then names itself in the title: a key pressed once the title says so is
  // the one that ends it. The status, -1 if the hold or the end never came.
  int EndTheHold(const std::string& window, const std::string& key, Process& run) {
    if (!AwaitCondition([&] { return X("xdotool getwindowname " + window) == kHoldingTitle; })) return -1;
    return PressToEnd(window, key, run);
  }

  // Waits for the condition, at most the guard's time.
  template <class Condition>
  bool AwaitCondition(Condition condition) {
    for (double end = Seconds() + kGuard; Seconds() < end; Sleep(0.02))
      if (condition()) return true;
    return false;
  }

  std::string dir_, display_;
  Process xvfb_, wm_;
};

// A window manager (openbox) on the X server.
class WindowTest : public DesktopTest {
 protected:
  std::vector<const char*> Tools() const override { return {"Xvfb", "openbox", "xdotool", "import", "xprop"}; }
  // Ready once openbox runs its start-up command, which it does when it has
  // taken in the windows already there. Its mark on the root window
  // (_NET_SUPPORTING_WM_CHECK) comes earlier: a window mapped between the
  // two is never mapped, and the program waits for it for ever.
  bool StartDesktop(std::string& why) override {
    std::string ready = dir_ + "/openbox-ready";
    unlink(ready.c_str());
    std::vector<std::string> wm = {"openbox", "--sm-disable", "--startup", "touch " + ready};
    wm_ = Spawn(wm, Environment({}), dir_ + "/openbox.out", dir_ + "/openbox.err");
    if (wm_.pid <= 0) return why = "openbox cannot be started", false;
    for (double end = Seconds() + kStartPatience; Seconds() < end && wm_.Wait(0) == -1; Sleep(0.05))
      if (Exists(ready)) return true;
    why = "the window manager did not start: " + ReadText(dir_ + "/openbox.err") +
          (wm_.exited ? " (it ended with status " + std::to_string(wm_.status) + ")" : "") +
          "; Xvfb: " + ReadText(dir_ + "/xvfb.log");
    return false;
  }
  void StopDesktop() override { wm_.Kill(); }
};

// A Wayland compositor (weston, nested in the X server: its headless
// back-end offers no seat, without which SDL's Wayland driver cannot start)
// with an output of 1024 x 768 at scale 2, as a high-DPI display is.
class WaylandTest : public DesktopTest {
 protected:
  void SetUp() override {
    if (kForeignByteOrder)
      GTEST_SKIP() << "Wayland speaks in the machine's own byte order: a big-endian program under the emulator "
                      "cannot talk to the little-endian compositor";
    DesktopTest::SetUp();
  }
  std::vector<const char*> Tools() const override {
    return {"Xvfb", "weston", "weston-screenshooter", "weston-debug", "xdotool"};
  }
  bool StartDesktop(std::string& why) override {
    runtime_ = dir_ + "/runtime";
    mkdir(runtime_.c_str(), 0700);
    socket_ = "mirquand-test-" + std::to_string(getpid());
    std::vector<std::string> argv = {"weston",
                                     "--backend=x11-backend.so",
                                     "--socket=" + socket_,
                                     "--width=1024",
                                     "--height=768",
                                     "--scale=2",
                                     "--use-pixman",
                                     "--debug"};
    compositor_ =
        Spawn(argv, {"DISPLAY=" + display_, "XDG_RUNTIME_DIR=" + runtime_, "PATH=/usr/bin:/bin", "HOME=" + dir_},
              dir_ + "/weston.out", dir_ + "/weston.err");
    if (compositor_.pid <= 0) return why = "weston cannot be started", false;
    for (double end = Seconds() + kStartPatience; Seconds() < end && compositor_.Wait(0) == -1; Sleep(0.05)) {
      if (!Exists(runtime_ + "/" + socket_)) continue;
      // The X server's keys to the compositor's window from now on, before
      // it shows any window: a change of the focus later takes the keyboard
      // from the window that has it, and on a loaded machine the compositor
      // was seen to give it back to none.
      std::string compositor = CompositorWindow();
      if (compositor.empty()) return why = "weston named no window: " + ReadText(dir_ + "/weston.err"), false;
      X("xdotool windowfocus --sync " + compositor);
      return true;
    }
    why = "weston did not start: " + ReadText(dir_ + "/weston.err");
    return false;
  }
  void StopDesktop() override {
    compositor_.Kill();
    unlink((runtime_ + "/" + socket_).c_str());
    unlink((runtime_ + "/" + socket_ + ".lock").c_str());
  }
  std::vector<std::string> WaylandEnvironment(std::vector<std::string> settings) {
    settings.push_back("XDG_RUNTIME_DIR=" + runtime_);
    settings.push_back("WAYLAND_DISPLAY=" + socket_);
    settings.push_back("PATH=/usr/bin:/bin");
    settings.push_back("HOME=" + dir_);
    return settings;
  }
  // The compositor's scene as its debug stream tells it (--debug), a line a
  // view with its window's title.
  std::string Scene() {
    return Output("XDG_RUNTIME_DIR=" + runtime_ + " WAYLAND_DISPLAY=" + socket_ +
                  " weston-debug scene-graph 2>/dev/null");
  }
  // The compositor's own window on the X server, which takes the keys, as
  // its log names it ("x11 output 2048x1536, window id 2097157").
  std::string CompositorWindow() {
    std::string log = ReadText(dir_ + "/weston.err");
    size_t at = log.find(", window id ");
    return at == std::string::npos ? "" : std::to_string(std::atol(log.c_str() + at + 12));
  }
  // The compositor's whole output, in its pixels.
  DecodedImage Screenshot() {
    std::string shots = dir_ + "/shots";
    Output("rm -rf " + shots + "; mkdir " + shots + " && cd " + shots + " && XDG_RUNTIME_DIR=" + runtime_ +
           " WAYLAND_DISPLAY=" + socket_ + " weston-screenshooter >/dev/null 2>&1");
    std::string name = Output("ls " + shots + " 2>/dev/null | head -n 1");
    if (name.empty()) return DecodedImage{};
    return ReadPngImage(shots + "/" + name.substr(0, name.find('\n')));
  }
  std::string runtime_, socket_;
  Process compositor_;
};

// Whether the picture stands somewhere in the screenshot, pixel for pixel.
bool Contains(const DecodedImage& shot, const DecodedImage& picture) {
  if (!shot.valid || shot.width < picture.width || shot.height < picture.height) return false;
  for (int top = 0; top + picture.height <= shot.height; ++top)
    for (int left = 0; left + picture.width <= shot.width; ++left) {
      bool match = true;
      // A few spread pixels first, then all of them.
      for (int i = 0; match && i < 64; ++i) {
        int x = (i * 7919) % picture.width, y = (i * 104729) % picture.height;
        match = shot.at(left + x, top + y) == picture.at(x, y);
      }
      for (int y = 0; match && y < picture.height; ++y)
        for (int x = 0; match && x < picture.width; ++x) match = shot.at(left + x, top + y) == picture.at(x, y);
      if (match) return true;
    }
  return false;
}

// On Wayland, with the output at scale 2: the first window is 640 x 480 in
// the compositor's units, and drawn at its pixel size, 1280 x 960.
TEST_F(WaylandTest, PictureIsDrawnAtThePixelSizeOfAHighDpiOutput) {
#ifdef MIRQUAND_FOREIGN_ROOT
  GTEST_SKIP() << "the foreign root's Mesa looks for its drivers at their absolute place on the target, "
                  "which this machine does not have (under the emulator its prefix covers them)";
#endif
  std::string snapshot = dir_ + "/snapshot.png";
  Process run = Spawn(
      {kProgram}, WaylandEnvironment({"MIRQUAND_DISPLAY=window", "MIRQUAND_HOLD=600", "MIRQUAND_SNAPSHOT=" + snapshot}),
      dir_ + "/out", dir_ + "/err");
  ASSERT_TRUE(AwaitCondition([&] { return Exists(snapshot) || run.Wait(0) != -1; }));
  DecodedImage screen = ReadPngImage(snapshot);
  ASSERT_TRUE(screen.valid) << ReadText(dir_ + "/err");
  DecodedImage expected = ExpectedWindow(screen, 1280, 960);
  // The pointer (the X server's, which the compositor follows) to the top
  // left, onto the panel, where no window goes: the screenshot shows it.
  X("xdotool mousemove 0 0");
  DecodedImage shot;
  EXPECT_TRUE(AwaitCondition([&] { return Contains(shot = Screenshot(), expected); }))
      << "last screenshot " << shot.width << " x " << shot.height;
  EXPECT_EQ(run.Wait(0), -1) << "still held";
  EXPECT_EQ(ReadText(dir_ + "/err"), "");
  kill(run.pid, SIGTERM);
  int status = run.Wait(kGuard);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status;
}

TEST_F(WindowTest, PictureIsTheSnapshotScaledAtTwoSizesAndFullScreen) {
  std::string snapshot = dir_ + "/snapshot.png";
  Process run =
      Spawn({kProgram}, Environment({"MIRQUAND_DISPLAY=window", "MIRQUAND_HOLD=600", "MIRQUAND_SNAPSHOT=" + snapshot}),
            dir_ + "/out", dir_ + "/err");
  std::string window = AwaitWindow();
  ASSERT_FALSE(window.empty());
  // The end has begun once the snapshot is there; the picture is then held,
  // and the title says how the hold ends.
  ASSERT_TRUE(AwaitCondition([&] { return Exists(snapshot); }));
  EXPECT_TRUE(
      AwaitCondition([&] { return X("xdotool getwindowname " + window) == "mirquand (any key ends the hold)\n"; }));
  DecodedImage screen = ReadPngImage(snapshot);
  ASSERT_TRUE(screen.valid);

  // First size: 4 x (320 x 240), the largest within nine tenths of 1920 x 1200.
  std::pair<int, int> size = Size(window);
  EXPECT_EQ(size, std::pair(1280, 960));
  EXPECT_EQ(AwaitPicture(window, screen, size), 0) << "at " << size.first << " x " << size.second;

  // Resized: redrawn to fit, the picture centred on black.
  X("xdotool windowsize " + window + " 1000 700");
  ASSERT_TRUE(AwaitCondition([&] { return Size(window) == std::pair(1000, 700); }));
  EXPECT_EQ(AwaitPicture(window, screen, {1000, 700}), 0) << "at 1000 x 700";
  EXPECT_EQ(PixelsNotKeptWhole(Capture(window), screen), 0) << "crisp at 1000 x 700";
  X("xdotool windowsize " + window + " 333 250");
  ASSERT_TRUE(AwaitCondition([&] { return Size(window) == std::pair(333, 250); }));
  EXPECT_EQ(AwaitPicture(window, screen, {333, 250}), 0) << "at 333 x 250";
  EXPECT_EQ(PixelsNotKeptWhole(Capture(window), screen), 0) << "crisp at 333 x 250";
  X("xdotool windowsize " + window + " 1000 700");
  ASSERT_TRUE(AwaitCondition([&] { return Size(window) == std::pair(1000, 700); }));

  // Full screen (F11): 1600 x 1200 in the middle, whole factors 5 and 6.
  Key(window, "F11");
  ASSERT_TRUE(AwaitCondition([&] { return Size(window) == std::pair(kScreenWidth, kScreenHeight); }));
  EXPECT_EQ(AwaitPicture(window, screen, {kScreenWidth, kScreenHeight}), 0) << "full screen";
  // Alt+Enter: back to the window.
  Key(window, "alt+Return");
  ASSERT_TRUE(AwaitCondition([&] { return Size(window) == std::pair(1000, 700); }));

  // Title drawn on the screen only when standard output is the console:
  // here it is a file, and holds the title.
  EXPECT_TRUE(run.Wait(0) == -1) << "still held";
  EXPECT_EQ(EndTheHold(window, "x", run), 0);
  EXPECT_EQ(ReadText(dir_ + "/out"), "Mirquand Vel\r\n");
  EXPECT_EQ(ReadText(dir_ + "/err"), "");
}

// White pixels in a capture: the dots and the title.
int LitPixels(const DecodedImage& image) {
  int lit = 0;
  for (const Rgb& pixel : image.pixels) lit += pixel == Rgb{255, 255, 255};
  return lit;
}

// A walk paced to ten minutes: when the window first shows a picture, any
// machine is still early in it, so the window shows part of the picture and
// the end has not begun. The same walk unpaced ends with all of it.
TEST_F(WindowTest, APacedWalkShowsPartOfThePictureInTheMiddleAndAllOfItAtTheEnd) {
  std::string snapshot = dir_ + "/snapshot.png";
  unlink(snapshot.c_str());
  int middle = 0;
  {
    Process run = Spawn({kProgram},
                        Environment({"MIRQUAND_DISPLAY=window", "MIRQUAND_PACE=600", "MIRQUAND_SNAPSHOT=" + snapshot}),
                        dir_ + "/out", dir_ + "/err");
    std::string window = AwaitWindow();
    ASSERT_FALSE(window.empty());
    ASSERT_TRUE(AwaitCondition([&] { return (middle = LitPixels(Capture(window))) > 0; }))
        << "no picture in the window";
    EXPECT_FALSE(Exists(snapshot)) << "the end had begun";
    ASSERT_EQ(kill(run.pid, SIGTERM), 0);
    int status = run.Wait(kGuard);
    if (status == -1) run.Kill();
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << "status " << status;
  }

  Process run =
      Spawn({kProgram}, Environment({"MIRQUAND_DISPLAY=window", "MIRQUAND_HOLD=600", "MIRQUAND_SNAPSHOT=" + snapshot}),
            dir_ + "/out", dir_ + "/err");
  std::string window = AwaitWindow();
  ASSERT_FALSE(window.empty());
  ASSERT_TRUE(AwaitCondition([&] { return Exists(snapshot); })) << "the run did not reach its end";
  DecodedImage screen = ReadPngImage(snapshot);
  ASSERT_TRUE(screen.valid);
  std::pair<int, int> size = Size(window);
  EXPECT_EQ(AwaitPicture(window, screen, size), 0) << "the whole picture at the end";
  int whole = LitPixels(Capture(window));
  EXPECT_EQ(EndTheHold(window, "x", run), 0);
  EXPECT_EQ(ReadText(dir_ + "/err"), "");
  std::printf("%d pixels lit in the middle, %d at the end\n", middle, whole);
  EXPECT_GT(middle, 0);
  EXPECT_LT(middle, 0.8 * whole);
}

// A key, or closing the window (Alt+F4 through the window manager), ends
// the hold at once; the run has ended normally: status 0.
TEST_F(WindowTest, KeyOrCloseEndsTheHold) {
  for (const char* key : {"space", "alt+F4"}) {
    std::string snapshot = dir_ + "/snapshot.png";
    unlink(snapshot.c_str());
    Process run = Spawn({kProgram},
                        Environment({"MIRQUAND_DISPLAY=window", "MIRQUAND_HOLD=600", "MIRQUAND_SNAPSHOT=" + snapshot}),
                        dir_ + "/out", dir_ + "/err");
    std::string window = AwaitWindow();
    ASSERT_FALSE(window.empty());
    ASSERT_TRUE(AwaitCondition([&] { return Exists(snapshot); }));
    ASSERT_TRUE(AwaitCondition([&] { return X("xdotool getwindowname " + window) == kHoldingTitle; })) << key;
    double pressed = Seconds();
    int status = PressToEnd(window, key, run);
    double took = Seconds() - pressed;
    ASSERT_NE(status, -1) << key;
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << key << ": status " << status;
    EXPECT_EQ(ReadText(dir_ + "/err"), "") << key;
    EXPECT_TRUE(AwaitCondition([&] { return X("xdotool search --name '^mirquand( |$)'").empty(); })) << key;
    std::printf("%s ended the hold in %.3f s\n", key, took);
  }
}

// Closed while the program still runs: the run ends at once with status 2,
// the snapshot written, nothing reported, no process left. The close is
// asked as the window manager asks it (its Alt+F4 is tried in the hold and
// at the key prompt, where the program answers at once), once the window
// shows the program's picture: a busy program under an emulator may not
// yet answer the window manager when its window first appears.
TEST_F(WindowTest, CloseBeforeTheEndEndsTheRunWithStatusTwo) {
  std::string snapshot = dir_ + "/snapshot.png";
  Process run =
      Spawn({kDriver, "-d", "busy", "-"}, Environment({"MIRQUAND_DISPLAY=window", "MIRQUAND_SNAPSHOT=" + snapshot}),
            dir_ + "/out", dir_ + "/err");
  std::string window = AwaitWindow();
  ASSERT_FALSE(window.empty());
  ASSERT_TRUE(AwaitCondition([&] { return LitPixels(Capture(window)) > 0; })) << "a picture in the window";
  EXPECT_EQ(run.Wait(0), -1) << "it runs until closed";
  ASSERT_TRUE(AskToClose(window));
  int status = run.Wait(kGuard);
  ASSERT_NE(status, -1);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == kClosedStatus) << "status " << status;
  EXPECT_TRUE(run.Gone());
  EXPECT_EQ(ReadText(dir_ + "/out"), "Mirquand Vel\r\n") << "the title, and no report";
  EXPECT_EQ(ReadText(dir_ + "/err"), "");
  DecodedImage picture = ReadPngImage(snapshot);
  ASSERT_TRUE(picture.valid) << "the snapshot is still written";
  EXPECT_EQ(picture.at(160, 100), (Rgb{255, 255, 255})) << "the driver's dot";
}

// The error report that the frame draws on the graphics screen, and its key
// prompt, in the window; a key in the window or on the console answers it.
// With MIRQUAND_CONSOLE=window the window is the console even without a
// terminal: the title and the report are drawn there, and only a key in the
// window answers.
enum class PromptAnswer { Window, Console, Close };
struct PromptCase {
  const char* name;
  bool onTerminal;
  PromptAnswer answer;
};

// A case a test, so that the cases' runs go on side by side.
class WindowPromptTest : public WindowTest, public ::testing::WithParamInterface<PromptCase> {};

TEST_P(WindowPromptTest, ErrorReportAndKeyPromptThroughTheWindow) {
  using Answer = PromptAnswer;
  const PromptCase& c = GetParam();
  std::string snapshot = dir_ + "/snapshot.png";
  std::vector<std::string> env = Environment({"MIRQUAND_DISPLAY=window", "MIRQUAND_SNAPSHOT=" + snapshot});
  // A console of 80 x 25 in the kernel's modes, standard error on it too.
  test::PseudoTerminal console(test::SizedTerminal(80, 25));
  Process run;
  if (c.onTerminal) {
    console.Start(test::LaunchOf({kDriver, "-d", "graphics", "-"}, env));
    run.pid = console.Pid();
    run.console = &console;
  } else {
    env.push_back("MIRQUAND_CONSOLE=window");
    run = Spawn({kDriver, "-d", "graphics", "-"}, env, dir_ + "/out", dir_ + "/err");
  }
  std::string window = AwaitWindow();
  ASSERT_FALSE(window.empty());
  // The prompt stands on text row 6 (screen rows 40 to 47): the title on
  // row 1, the report on rows 3 and 4, a blank row. A slow machine (an
  // emulator) shows the prompt as it is drawn, so the picture counts once
  // the prompt is there, the program has gone idle waiting for the key and
  // the window shows the same picture twice across that idle time.
  DecodedImage shown;
  ASSERT_TRUE(AwaitCondition([&] {
    DecodedImage before = Capture(window);
    if (!before.valid || LitInScreenRows(before, 40, 47) == 0) return false;
    const long busyBefore = ProcessorTicks(run.pid);
    Sleep(0.3);
    shown = Capture(window);
    const long busy = ProcessorTicks(run.pid) - busyBefore;
    return shown.valid && busy >= 0 && busy < 10 && Differences(before, shown) == 0;
  }));
  EXPECT_GT(LitInScreenRows(shown, 0, 7), 0) << "the title";
  EXPECT_GT(LitInScreenRows(shown, 16, 31), 0) << "the report";
  EXPECT_EQ(run.Wait(0), -1) << "it waits for the key";
  // The prompt drops the keys pressed before its wait for the key, then
  // waits: on a terminal it then reads the terminal's keys one by one, and a
  // key from then on, on either, is the one it reads. Without a terminal the
  // wait itself shows it: it looks at the window every few milliseconds, and
  // nothing else that follows the prompt's picture waits more than a few
  // times.
  if (c.onTerminal) {
    ASSERT_TRUE(console.AwaitKeyRead(static_cast<int>(kGuard * 1000))) << "it waits for a key on the console";
  } else {
    const long waitsBefore = VoluntarySwitches(run.pid);
    ASSERT_GE(waitsBefore, 0);
    ASSERT_TRUE(AwaitCondition([&] { return VoluntarySwitches(run.pid) >= waitsBefore + kKeyWaitLooks; }))
        << "it waits for a key in the window";
  }
  int status = -1;
  if (c.answer == Answer::Window) {
    status = PressToEnd(window, "y", run);
  } else if (c.answer == Answer::Close) {
    status = PressToEnd(window, "alt+F4", run);
  } else {
    console.Type("y");
    status = run.Wait(kGuard);
  }
  ASSERT_NE(status, -1);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
  // The window showed exactly the screen that the snapshot keeps (the line
  // end after the key draws nothing).
  DecodedImage screen = ReadPngImage(snapshot);
  ASSERT_TRUE(screen.valid);
  EXPECT_EQ(Differences(shown, ExpectedWindow(screen, shown.width, shown.height)), 0);
  if (c.onTerminal) {
    EXPECT_EQ(console.Output().find("Illegal function call"), std::string::npos)
        << "the report is drawn in the window, not written to the terminal";
  } else {
    EXPECT_EQ(ReadText(dir_ + "/out"), "") << "title and report drawn in the window";
    EXPECT_EQ(ReadText(dir_ + "/err"), "");
  }
}

INSTANTIATE_TEST_SUITE_P(Answers, WindowPromptTest,
                         ::testing::Values(PromptCase{"KeyInTheWindowOnATerminal", true, PromptAnswer::Window},
                                           PromptCase{"KeyOnTheConsole", true, PromptAnswer::Console},
                                           PromptCase{"KeyInTheWindowAsTheConsole", false, PromptAnswer::Window},
                                           // Closing the window at the prompt ends the wait as a
                                           // key does: the run had already failed, and ends with
                                           // that run's status.
                                           PromptCase{"WindowClosedOnATerminal", true, PromptAnswer::Close}),
                         [](const ::testing::TestParamInfo<PromptCase>& info) { return std::string(info.param.name); });

// Without a display server: one line on standard error, and the run goes on
// with nothing shown.
TEST_F(WindowTest, NoDisplayServerIsOneLineAndTheRunGoesOn) {
  Process run = Spawn({kProgram}, {"MIRQUAND_DISPLAY=window", "PATH=/usr/bin:/bin", "DISPLAY=:1999999"}, dir_ + "/out",
                      dir_ + "/err");
  int status = run.Wait(kGuard);
  ASSERT_NE(status, -1);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(ReadText(dir_ + "/out"), "Mirquand Vel\r\n");
  std::string err = ReadText(dir_ + "/err");
  EXPECT_EQ(err.rfind("mirquand: MIRQUAND_DISPLAY=window: there is no display server", 0), 0u) << err;
  EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
}

// Which libraries a run loads, as the dynamic loader reports them: a run
// without a terminal, or on a pseudo-terminal of its own.
std::string LoadedLibraries(const std::string& program, std::vector<std::string> env, const std::string& dir,
                            bool onTerminal) {
  env.push_back("LD_DEBUG=libs");
  env.push_back("LD_DEBUG_OUTPUT=" + dir + "/loader");
  if (onTerminal) {
    test::TerminalOptions options = test::SizedTerminal(80, 25, 640, 400);
    options.answers = test::XtermAnswers();
    test::RunOnTerminal(options, test::LaunchOf({program}, env), static_cast<int>(kGuard * 1000));
  } else {
    Process run = Spawn({program}, env, dir + "/out", dir + "/err");
    run.Wait(kGuard);
  }
  return Output("cat " + dir + "/loader.* 2>/dev/null; rm -f " + dir + "/loader.*");
}

// A run loads a device's libraries only when it uses the device: headless
// nothing but the C library (a snapshot brings the PNG encoder and libpng),
// on a terminal the terminal device's (libpng among them, for kitty
// pictures), in a window SDL's.
TEST_F(WindowTest, EachRunLoadsOnlyTheLibrariesOfWhatItUses) {
  const char* kTerminal[] = {"mirquand_terminal.so", "libchafa", "libglib", "libtinfo"};
  const char* kWindow[] = {"mirquand_window.so", "libSDL2"};
  const char* kPng[] = {"mirquand_png.so"};
  struct Case {
    const char* name;
    std::vector<std::string> settings;
    bool onTerminal;
    bool terminal, window, png;
  };
  std::string snapshot = dir_ + "/snapshot.png";
  const Case cases[] = {
      {"headless", {"MIRQUAND_DISPLAY=none"}, false, false, false, false},
      {"headless with a snapshot",
       {"MIRQUAND_DISPLAY=none", "MIRQUAND_SNAPSHOT=" + snapshot},
       false,
       false,
       false,
       true},
      {"a terminal with symbols", {"MIRQUAND_DISPLAY=symbols", "TERM=xterm-256color"}, true, true, false, false},
      {"a window", {"MIRQUAND_DISPLAY=window"}, false, false, true, false},
  };
  for (const Case& c : cases) {
    std::string loaded = LoadedLibraries(kProgram, Environment(c.settings), dir_, c.onTerminal);
    ASSERT_NE(loaded.find("libc.so"), std::string::npos) << c.name << ": the loader reported nothing";
    for (const char* library : kTerminal)
      EXPECT_EQ(loaded.find(library) != std::string::npos, c.terminal) << c.name << ": " << library;
    for (const char* library : kWindow)
      EXPECT_EQ(loaded.find(library) != std::string::npos, c.window) << c.name << ": " << library;
    for (const char* library : kPng)
      EXPECT_EQ(loaded.find(library) != std::string::npos, c.png) << c.name << ": " << library;
    EXPECT_EQ(loaded.find("libpng") != std::string::npos, c.png || c.terminal) << c.name << ": libpng";
#ifdef MIRQUAND_RUNTIME_BUILT_IN
    // The program has its C++ runtime built in; the device modules use the
    // shared one.
    EXPECT_EQ(loaded.find("libstdc++") != std::string::npos, c.terminal || c.window) << c.name << ": libstdc++";
#endif
  }
}

// auto: with a display server and no terminal, the window.
TEST_F(WindowTest, AutoOpensAWindowWithoutATerminal) {
  std::string snapshot = dir_ + "/snapshot.png";
  Process run = Spawn({kProgram}, Environment({"MIRQUAND_HOLD=600", "MIRQUAND_SNAPSHOT=" + snapshot}), dir_ + "/out",
                      dir_ + "/err");
  std::string window = AwaitWindow();
  ASSERT_FALSE(window.empty());
  ASSERT_TRUE(AwaitCondition([&] { return Exists(snapshot); }));
  EXPECT_EQ(EndTheHold(window, "Escape", run), 0);
}

// The X server lost (killed, as a crash or a dropped forwarding loses it)
// while the program runs or holds its picture: the run ends at once, the
// snapshot written, one line that says what happened, no process left.
// While the program runs that is the status of a closed window; in the hold
// the run had ended, with its own status.
TEST_F(WindowTest, LostDisplayServerEndsTheRun) {
  struct Case {
    const char* name;
    std::vector<std::string> argv;
    std::vector<std::string> settings;
    int status;
  };
  const Case cases[] = {
      {"in the hold", {kProgram}, {"MIRQUAND_HOLD=600"}, 0},
      {"during the walk", {kProgram}, {"MIRQUAND_PACE=600"}, kClosedStatus},
      {"while the program runs", {kDriver, "-d", "busy", "-"}, {}, kClosedStatus},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (xvfb_.exited) {
      std::string why;
      ASSERT_TRUE(StartServer(why) && StartDesktop(why)) << why;
    }
    std::string snapshot = dir_ + "/snapshot.png";
    unlink(snapshot.c_str());
    std::vector<std::string> settings = c.settings;
    settings.insert(settings.end(), {"MIRQUAND_DISPLAY=window", "MIRQUAND_SNAPSHOT=" + snapshot});
    Process run = Spawn(c.argv, Environment(settings), dir_ + "/out", dir_ + "/err");
    std::string window = AwaitWindow();
    ASSERT_FALSE(window.empty());
    if (c.status == 0) {
      ASSERT_TRUE(AwaitCondition([&] { return Exists(snapshot); })) << "the hold has begun";
    } else {
      ASSERT_TRUE(AwaitCondition([&] { return LitPixels(Capture(window)) > 0; })) << "a picture in the window";
      ASSERT_FALSE(Exists(snapshot));
    }
    wm_.Kill();
    xvfb_.Kill();
    int status = run.Wait(kGuard);
    if (status == -1) run.Kill();
    ASSERT_NE(status, -1) << "the run did not end";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == c.status) << "status " << status;
    std::string err = ReadText(dir_ + "/err");
    EXPECT_EQ(err, "mirquand: the connection to the display server was lost (the window is gone)\n");
    DecodedImage picture = ReadPngImage(snapshot);
    EXPECT_TRUE(picture.valid) << "the snapshot is written";
    std::vector<pid_t> left = ProcessesLeft();
    EXPECT_TRUE(left.empty()) << left.size() << " processes left";
    for (pid_t pid : left) kill(pid, SIGKILL);
  }
}

// Closed while the program pauses (a wait in which it asks nothing of the
// display, as its counted pause does): the close is seen once the pause is
// over, before the end begins, and gives the status of a closed window.
TEST_F(WindowTest, CloseDuringThePauseGivesStatusTwo) {
  std::string snapshot = dir_ + "/snapshot.png";
  Process run =
      Spawn({kDriver, "-d", "pause", "-"},
            Environment({"MIRQUAND_DISPLAY=window", "MIRQUAND_SNAPSHOT=" + snapshot, "MIRQUAND_TEST_PAUSE=" + dir_}),
            dir_ + "/out", dir_ + "/err");
  std::string window = AwaitWindow();
  ASSERT_FALSE(window.empty());
  ASSERT_TRUE(AwaitCondition([&] { return Exists(dir_ + "/pausing"); }));
  ASSERT_TRUE(AskToClose(window));
  close(open((dir_ + "/resume").c_str(), O_WRONLY | O_CREAT, 0600));
  int status = run.Wait(kGuard);
  ASSERT_NE(status, -1);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == kClosedStatus) << "status " << status;
  EXPECT_EQ(ReadText(dir_ + "/err"), "");
  EXPECT_TRUE(ReadPngImage(snapshot).valid) << "the snapshot is still written";
}

// A Wayland display named that cannot be reached (no socket there, or one
// that refuses), and no X server: no window can be had, and the run says so
// in the one line, as without any display server, instead of drawing where
// nothing shows it.
TEST_F(WindowTest, UnreachableWaylandDisplayIsNoDisplayServer) {
  std::string refusing = dir_ + "/refusing";
  int fd = socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(fd, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::snprintf(address.sun_path, sizeof address.sun_path, "%s", refusing.c_str());
  ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  close(fd);  // bound and never listened on: a connection is refused
  for (const char* name : {"missing", "refusing"}) {
    SCOPED_TRACE(name);
    Process run = Spawn({kProgram},
                        {"MIRQUAND_DISPLAY=window", "MIRQUAND_HOLD=600", "PATH=/usr/bin:/bin", "HOME=" + dir_,
                         "XDG_RUNTIME_DIR=" + dir_, std::string("WAYLAND_DISPLAY=") + name},
                        dir_ + "/out", dir_ + "/err");
    int status = run.Wait(kGuard);
    if (status == -1) run.Kill();
    ASSERT_NE(status, -1) << "the run went on with an invisible window";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    std::string err = ReadText(dir_ + "/err");
    EXPECT_EQ(err.rfind("mirquand: MIRQUAND_DISPLAY=window: there is no display server", 0), 0u) << err;
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
  }
}

// Without a session bus, nothing is started to provide one (the D-Bus
// library would launch a bus daemon that outlives the run).
TEST_F(WindowTest, WithoutASessionBusNoProcessIsLeft) {
  Process run = Spawn({kProgram}, Environment({"MIRQUAND_DISPLAY=window"}), dir_ + "/out", dir_ + "/err");
  int status = run.Wait(kGuard);
  ASSERT_NE(status, -1);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(ReadText(dir_ + "/err"), "");
  std::vector<pid_t> left = ProcessesLeft();
  EXPECT_TRUE(left.empty()) << left.size() << " processes left";
  for (pid_t pid : left) kill(pid, SIGKILL);
}

// A display of the test's own whose X server takes the connection and never
// answers: its abstract socket listens, and nothing reads what comes.
class SilentDisplay {
 public:
  SilentDisplay() {
    for (int tried = 0; tried < 100 && listening_ < 0; ++tried) {
      number_ = 40000 + (getpid() + tried * 7919) % 20000;
      int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
      if (fd < 0) return;
      sockaddr_un address{};
      address.sun_family = AF_UNIX;
      int length = std::snprintf(address.sun_path + 1, sizeof address.sun_path - 1, "/tmp/.X11-unix/X%d", number_);
      if (bind(fd, reinterpret_cast<sockaddr*>(&address),
               static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + length)) == 0 &&
          listen(fd, 8) == 0) {
        listening_ = fd;
      } else {
        close(fd);  // a display of that number is there already: another
      }
    }
  }
  ~SilentDisplay() {
    if (listening_ >= 0) close(listening_);
  }
  SilentDisplay(const SilentDisplay&) = delete;
  SilentDisplay& operator=(const SilentDisplay&) = delete;

  bool Listening() const { return listening_ >= 0; }
  std::string Name() const { return std::string(":").append(std::to_string(number_)); }
  // The next connection to it, -1 if none came within the guard.
  int Accept() const {
    pollfd ready{listening_, POLLIN, 0};
    if (poll(&ready, 1, static_cast<int>(kGuard * 1000)) != 1) return -1;
    return accept4(listening_, nullptr, nullptr, SOCK_CLOEXEC);
  }

 private:
  int listening_ = -1;
  int number_ = 0;
};

// The probe of the X server's first answer, within the bound that it is
// given: the test's own server answers; no server there, or one that closes
// the connection at once, is a refusal; one that takes the connection and
// never answers is silent once the bound is out (a short one here: the
// server never answers, however long it is given).
TEST_F(WindowTest, TheProbeTellsAnAnswerARefusalAndSilence) {
  const int kLong = static_cast<int>(kGuard * 1000);
  setenv("DISPLAY", display_.c_str(), 1);
  EXPECT_EQ(ProbeXServer(kLong), XServerAnswer::Answered) << "the test's own X server";
  setenv("DISPLAY", ":1999999", 1);
  EXPECT_EQ(ProbeXServer(kLong), XServerAnswer::Refused) << "no server";
  {
    SilentDisplay closing;
    ASSERT_TRUE(closing.Listening());
    setenv("DISPLAY", closing.Name().c_str(), 1);
    std::thread server([&] {
      int connection = closing.Accept();
      if (connection >= 0) close(connection);
    });
    EXPECT_EQ(ProbeXServer(kLong), XServerAnswer::Refused) << "a server that closes the connection";
    server.join();
  }
  SilentDisplay silent;
  ASSERT_TRUE(silent.Listening());
  setenv("DISPLAY", silent.Name().c_str(), 1);
  EXPECT_EQ(ProbeXServer(100), XServerAnswer::Silent) << "a server that never answers";
  unsetenv("DISPLAY");
}

// The environment of a run on a display server that never answers.
std::vector<std::string> SilentDisplayEnvironment(const SilentDisplay& silent, const std::string& home) {
  return {"MIRQUAND_DISPLAY=window", "MIRQUAND_HOLD=600", "PATH=/usr/bin:/bin", "HOME=" + home,
          std::string("DISPLAY=").append(silent.Name())};
}

// A display server that takes the connection and never answers: while the
// program waits for its answer, an ending signal ends the run.
TEST_F(WindowTest, UnansweringDisplayServerLetsASignalEndTheRun) {
  SilentDisplay silent;
  ASSERT_TRUE(silent.Listening());
  Process run = Spawn({kProgram}, SilentDisplayEnvironment(silent, dir_), dir_ + "/out", dir_ + "/err");
  int connection = silent.Accept();
  if (connection < 0) run.Kill();
  ASSERT_GE(connection, 0) << "no connection";
  kill(run.pid, SIGTERM);
  int status = run.Wait(kGuard);
  if (status == -1) run.Kill();
  close(connection);
  ASSERT_NE(status, -1) << "SIGTERM did not end the run";
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << "status " << status;
}

// Left alone, the program gives the silent display server up once its bound
// is out (ten seconds: this test waits them out, and has a label and a stage
// of its own), and the run goes on without a window.
TEST_F(WindowTest, UnansweringDisplayServerIsGivenUp) {
  SilentDisplay silent;
  ASSERT_TRUE(silent.Listening());
  Process run = Spawn({kProgram}, SilentDisplayEnvironment(silent, dir_), dir_ + "/out", dir_ + "/err");
  int status = run.Wait(kGuard);
  if (status == -1) run.Kill();
  ASSERT_NE(status, -1) << "the run waits for ever";
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
  std::string err = ReadText(dir_ + "/err");
  EXPECT_EQ(err,
            "mirquand: MIRQUAND_DISPLAY=window: there is no display server to open a window on (the display "
            "server does not answer; none is used)\n");
}

// The window is at least 320 x 240 (the window manager is told, and keeps
// it); Esc leaves full screen there, and is a key like any other in the
// window, which ends the hold.
TEST_F(WindowTest, MinimumSizeAndEscapeFromFullScreen) {
  std::string snapshot = dir_ + "/snapshot.png";
  Process run =
      Spawn({kProgram}, Environment({"MIRQUAND_DISPLAY=window", "MIRQUAND_HOLD=600", "MIRQUAND_SNAPSHOT=" + snapshot}),
            dir_ + "/out", dir_ + "/err");
  std::string window = AwaitWindow();
  ASSERT_FALSE(window.empty());
  ASSERT_TRUE(AwaitCondition([&] { return Exists(snapshot); }));
  EXPECT_NE(X("xprop -id " + window + " WM_NORMAL_HINTS").find("program specified minimum size: 320 by 240"),
            std::string::npos);
  X("xdotool windowsize " + window + " 200 100");
  EXPECT_TRUE(AwaitCondition([&] { return Size(window) == std::pair(320, 240); })) << "kept at 320 x 240";
  Key(window, "F11");
  ASSERT_TRUE(AwaitCondition([&] { return Size(window) == std::pair(kScreenWidth, kScreenHeight); }));
  Key(window, "Escape");
  ASSERT_TRUE(AwaitCondition([&] { return Size(window) == std::pair(320, 240); })) << "back from full screen";
  EXPECT_EQ(run.Wait(0), -1) << "still held";
  EXPECT_EQ(EndTheHold(window, "Escape", run), 0);
  EXPECT_EQ(ReadText(dir_ + "/err"), "");
}

// In the hold nothing happens until an event: the process sleeps through a
// second of it with no more than a few wake-ups (it looked for events 200
// times a second).
TEST_F(WindowTest, TheHoldWakesOnlyForEvents) {
  std::string snapshot = dir_ + "/snapshot.png";
  Process run =
      Spawn({kProgram}, Environment({"MIRQUAND_DISPLAY=window", "MIRQUAND_HOLD=600", "MIRQUAND_SNAPSHOT=" + snapshot}),
            dir_ + "/out", dir_ + "/err");
  std::string window = AwaitWindow();
  ASSERT_FALSE(window.empty());
  ASSERT_TRUE(AwaitCondition([&] { return Exists(snapshot); }));
  DecodedImage screen = ReadPngImage(snapshot);
  ASSERT_EQ(AwaitPicture(window, screen, Size(window)), 0);
  long before = VoluntarySwitches(run.pid);
  Sleep(1);
  long after = VoluntarySwitches(run.pid);
  ASSERT_GE(before, 0);
  EXPECT_LE(after - before, 10) << "wake-ups in a second of the hold";
  EXPECT_EQ(EndTheHold(window, "x", run), 0);
}

// On Wayland as well the hold waits for the compositor's next event, not in
// short sleeps: a second of it with no more than a few wake-ups.
TEST_F(WaylandTest, TheHoldWakesOnlyForEvents) {
#ifdef MIRQUAND_FOREIGN_ROOT
  GTEST_SKIP() << "the foreign root's Mesa looks for its drivers at their absolute place on the target, "
                  "which this machine does not have (under the emulator its prefix covers them)";
#endif
  std::string snapshot = dir_ + "/snapshot.png";
  Process run = Spawn(
      {kProgram}, WaylandEnvironment({"MIRQUAND_DISPLAY=window", "MIRQUAND_HOLD=600", "MIRQUAND_SNAPSHOT=" + snapshot}),
      dir_ + "/out", dir_ + "/err");
  ASSERT_TRUE(AwaitCondition([&] { return Exists(snapshot) || run.Wait(0) != -1; }));
  DecodedImage screen = ReadPngImage(snapshot);
  ASSERT_TRUE(screen.valid) << ReadText(dir_ + "/err");
  // The pointer away from the window; the hold has begun once the finished
  // picture is on the screen.
  X("xdotool mousemove 0 0");
  DecodedImage expected = ExpectedWindow(screen, 1280, 960);
  ASSERT_TRUE(AwaitCondition([&] { return Contains(Screenshot(), expected); }));
  // The hold has named itself in the title once it waits: a second of that
  // wait is counted (before the title, the end sequence may still be at
  // work, much longer under an emulator).
  const std::string holding = std::string("'").append(kHoldingTitle, 0, kHoldingTitle.size() - 1).append("'");
  ASSERT_TRUE(AwaitCondition([&] { return Scene().find(holding) != std::string::npos; })) << Scene();
  long before = VoluntarySwitches(run.pid);
  Sleep(1);
  long after = VoluntarySwitches(run.pid);
  ASSERT_GE(before, 0);
#ifndef MIRQUAND_EMULATED
  EXPECT_LE(after - before, 10) << "wake-ups in a second of the hold";
#else
  // Under the emulator its own work on the program's thread wakes it too
  // (11 to 22 a second were seen under qemu-i386): the count is checked
  // where the program runs natively, the i386 build included.
  std::printf("%ld wake-ups in a second of the hold, under the emulator\n", after - before);
#endif
  // A key still ends it, typed into the compositor's window (which has the
  // X server's focus): the hold drops only the keys pressed before its title.
  X("xdotool key x");
  EXPECT_EQ(run.Wait(kGuard), 0);
}

// The Pause key holds a paced walk (paced to ten minutes: any machine is
// still early in it): the title says so, the end does not come, and nothing
// more is drawn while the window still answers (full screen is switched on
// and off, and the picture is drawn again as it stood). Another key goes on
// with the walk, which draws again; a signal then ends the run.
TEST_F(WindowTest, PauseHoldsTheWalkUntilAKey) {
  const std::string kPaused = "mirquand (paused: any key goes on)\n";
  std::string snapshot = dir_ + "/snapshot.png";
  Process run = Spawn({kProgram},
                      Environment({"MIRQUAND_DISPLAY=window", "MIRQUAND_PACE=600", "MIRQUAND_HOLD=600",
                                   "MIRQUAND_SNAPSHOT=" + snapshot}),
                      dir_ + "/out", dir_ + "/err");
  std::string window = AwaitWindow();
  ASSERT_FALSE(window.empty());
  ASSERT_TRUE(AwaitCondition([&] { return LitPixels(Capture(window)) > 0; }));
  const std::pair<int, int> size = Size(window);
  Key(window, "Pause");
  ASSERT_TRUE(AwaitCondition([&] { return X("xdotool getwindowname " + window) == kPaused; }));
  DecodedImage first = Capture(window);
  Key(window, "F11");
  ASSERT_TRUE(AwaitCondition([&] { return Size(window) == std::pair(kScreenWidth, kScreenHeight); }))
      << "full screen while paused";
  Key(window, "alt+Return");
  ASSERT_TRUE(AwaitCondition([&] { return Size(window) == size; })) << "back from full screen while paused";
  EXPECT_TRUE(AwaitCondition([&] { return Differences(Capture(window), first) == 0; }))
      << "drawn again as it stood: nothing drawn while paused";
  EXPECT_EQ(X("xdotool getwindowname " + window), kPaused) << "still paused";
  EXPECT_FALSE(Exists(snapshot)) << "the walk's end waits";
  EXPECT_EQ(run.Wait(0), -1);
  Key(window, "space");
  EXPECT_TRUE(AwaitCondition([&] { return X("xdotool getwindowname " + window) != kPaused; }));
  const int lit = LitPixels(first);
  EXPECT_TRUE(AwaitCondition([&] { return LitPixels(Capture(window)) > lit; })) << "the walk goes on";
  EXPECT_FALSE(Exists(snapshot)) << "still early in the walk";
  ASSERT_EQ(kill(run.pid, SIGTERM), 0);
  int status = run.Wait(kGuard);
  if (status == -1) run.Kill();
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << "status " << status;
  EXPECT_EQ(ReadText(dir_ + "/err"), "");
}

// A paused walk goes on from where it stopped to its end, and the whole
// picture is shown: the walk paced to 20 s (any machine is still early in
// it when the Pause key comes), so this run waits out the rest of the pace
// and runs in the stage of the tests that wait out a bound.
TEST_F(WindowTest, APausedWalkGoesOnToItsWholeEnd) {
  const std::string kPaused = "mirquand (paused: any key goes on)\n";
  std::string snapshot = dir_ + "/snapshot.png";
  Process run = Spawn({kProgram},
                      Environment({"MIRQUAND_DISPLAY=window", "MIRQUAND_PACE=20", "MIRQUAND_HOLD=600",
                                   "MIRQUAND_SNAPSHOT=" + snapshot}),
                      dir_ + "/out", dir_ + "/err");
  std::string window = AwaitWindow();
  ASSERT_FALSE(window.empty());
  ASSERT_TRUE(AwaitCondition([&] { return LitPixels(Capture(window)) > 0; }));
  Key(window, "Pause");
  ASSERT_TRUE(AwaitCondition([&] { return X("xdotool getwindowname " + window) == kPaused; }));
  ASSERT_FALSE(Exists(snapshot)) << "the walk had ended before the pause";
  Key(window, "space");
  EXPECT_TRUE(AwaitCondition([&] { return X("xdotool getwindowname " + window) != kPaused; }));
  ASSERT_TRUE(AwaitCondition([&] { return Exists(snapshot); })) << "the walk goes on to its end";
  DecodedImage screen = ReadPngImage(snapshot);
  EXPECT_EQ(AwaitPicture(window, screen, Size(window)), 0) << "the whole picture";
  EXPECT_EQ(run.Wait(0), -1) << "held, the key that ended the pause not counted";
  EXPECT_EQ(EndTheHold(window, "x", run), 0);
  EXPECT_EQ(ReadText(dir_ + "/err"), "");
}

// In the hold the Pause key holds the run too, the title saying so; the key
// that goes on is the pause's alone: the hold goes on (it takes the Pause key
// once more), and only a key after that ends it.
TEST_F(WindowTest, PauseHoldsTheHoldUntilAKey) {
  const std::string kPaused = "mirquand (paused: any key goes on)\n";
  const std::string kHolding = "mirquand (any key ends the hold)\n";
  std::string snapshot = dir_ + "/snapshot.png";
  Process run =
      Spawn({kProgram}, Environment({"MIRQUAND_DISPLAY=window", "MIRQUAND_HOLD=600", "MIRQUAND_SNAPSHOT=" + snapshot}),
            dir_ + "/out", dir_ + "/err");
  std::string window = AwaitWindow();
  ASSERT_FALSE(window.empty());
  ASSERT_TRUE(AwaitCondition([&] { return Exists(snapshot); }));
  ASSERT_TRUE(AwaitCondition([&] { return X("xdotool getwindowname " + window) == kHolding; }));
  DecodedImage screen = ReadPngImage(snapshot);
  ASSERT_TRUE(screen.valid);
  EXPECT_EQ(AwaitPicture(window, screen, Size(window)), 0) << "the whole picture";
  for (int pause = 0; pause < 2; ++pause) {
    SCOPED_TRACE(pause == 0 ? "the first pause" : "the second pause");
    Key(window, "Pause");
    ASSERT_TRUE(AwaitCondition([&] { return X("xdotool getwindowname " + window) == kPaused; }));
    EXPECT_EQ(run.Wait(0), -1);
    Key(window, "space");
    ASSERT_TRUE(AwaitCondition([&] { return X("xdotool getwindowname " + window) == kHolding; }))
        << "held, the key that ended the pause not counted";
  }
  EXPECT_EQ(AwaitPicture(window, screen, Size(window)), 0) << "the picture as it stood";
  EXPECT_EQ(EndTheHold(window, "x", run), 0);
  EXPECT_EQ(ReadText(dir_ + "/err"), "");
}

// The window's icon is the program's picture as the desktop icons show it
// (the screen at 4:3 in the middle of the square, transparent above and
// below, each pixel the mean of 4 x 4 samples, worked out here from a
// snapshot of a headless run), set on the window itself (_NET_WM_ICON).
TEST_F(WindowTest, TheWindowHasTheProgramsIcon) {
  std::string picture = dir_ + "/picture.png";
  Process headless = Spawn({kProgram}, Environment({"MIRQUAND_DISPLAY=none", "MIRQUAND_SNAPSHOT=" + picture}),
                           dir_ + "/out", dir_ + "/err");
  ASSERT_EQ(headless.Wait(kGuard), 0);
  DecodedImage screen = ReadPngImage(picture);
  ASSERT_TRUE(screen.valid);
  const int size = kWindowIconSize, height = (size * 3 + 2) / 4, top = (size - height) / 2;
  std::vector<uint32_t> expected(static_cast<size_t>(size) * size, 0);  // ARGB
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < size; ++x) {
      int sum[3] = {0, 0, 0};
      for (int sy = 0; sy < 4; ++sy)
        for (int sx = 0; sx < 4; ++sx) {
          Rgb pixel = screen.at(((x * 4 + sx) * 2 + 1) * 320 / (size * 8), ((y * 4 + sy) * 2 + 1) * 200 / (height * 8));
          sum[0] += pixel.r, sum[1] += pixel.g, sum[2] += pixel.b;
        }
      uint32_t r = (sum[0] + 8) / 16, g = (sum[1] + 8) / 16, b = (sum[2] + 8) / 16;
      expected[static_cast<size_t>(top + y) * size + x] = 0xFF000000u | r << 16 | g << 8 | b;
    }
  std::vector<uint32_t> built(expected.size());
  for (size_t i = 0; i < built.size(); ++i)
    built[i] = static_cast<uint32_t>(kWindowIcon[4 * i + 3]) << 24 | kWindowIcon[4 * i] << 16 |
               kWindowIcon[4 * i + 1] << 8 | kWindowIcon[4 * i + 2];
  EXPECT_EQ(built, expected) << "the icon built in is the program's picture (make it again with make_icon --header)";

  Process run =
      Spawn({kProgram}, Environment({"MIRQUAND_DISPLAY=window", "MIRQUAND_HOLD=600"}), dir_ + "/out", dir_ + "/err");
  std::string window = AwaitWindow();
  ASSERT_FALSE(window.empty());
  std::string property = X("xprop -f _NET_WM_ICON 32c -id " + window + " _NET_WM_ICON");
  size_t at = property.find(" = ");
  ASSERT_NE(at, std::string::npos) << property;
  std::vector<uint32_t> shown;
  for (const char* p = property.c_str() + at + 3; *p != '\0';) {
    char* end;
    unsigned long value = std::strtoul(p, &end, 10);
    if (end == p) break;
    shown.push_back(static_cast<uint32_t>(value));
    p = end;
    while (*p == ',' || *p == ' ' || *p == '\n') ++p;
  }
  ASSERT_GE(shown.size(), 2u) << property;
  EXPECT_EQ(shown[0], 32u);
  EXPECT_EQ(shown[1], 32u);
  EXPECT_EQ(std::vector<uint32_t>(shown.begin() + 2, shown.end()), expected);
  EXPECT_EQ(EndTheHold(window, "x", run), 0);
}

// In full screen the pointer is hidden after a moment of stillness, and
// shows again when it moves; out of full screen it stays.
TEST_F(WindowTest, PointerHiddenInFullScreenWhenStill) {
  Process run =
      Spawn({kProgram}, Environment({"MIRQUAND_DISPLAY=window", "MIRQUAND_HOLD=600"}), dir_ + "/out", dir_ + "/err");
  std::string window = AwaitWindow();
  ASSERT_FALSE(window.empty());
  X("xdotool mousemove --window " + window + " 100 100");
  ASSERT_TRUE(AwaitCondition([&] { return test::PointerShows(display_); }));
  Key(window, "F11");
  ASSERT_TRUE(AwaitCondition([&] { return Size(window) == std::pair(kScreenWidth, kScreenHeight); }));
  X("xdotool mousemove 960 600");
  EXPECT_TRUE(AwaitCondition([&] { return !test::PointerShows(display_); })) << "hidden once still";
  X("xdotool mousemove 900 500");
  EXPECT_TRUE(AwaitCondition([&] { return test::PointerShows(display_); })) << "shown when moved";
  Key(window, "Escape");
  ASSERT_TRUE(AwaitCondition([&] { return Size(window) != std::pair(kScreenWidth, kScreenHeight); }));
  EXPECT_TRUE(test::PointerShows(display_));
  EXPECT_EQ(EndTheHold(window, "x", run), 0);
}

// The drawing size and full screen are remembered from run to run in
// $XDG_STATE_HOME/mirquand/window (default ~/.local/state), however the
// window closed; MIRQUAND_WINDOW chooses over them, a size below 320 x 240
// is raised to it, and a value that is not known is said in one line.
TEST_F(WindowTest, SizeAndFullScreenAreRemembered) {
  std::string state = dir_ + "/.local/state/mirquand/window";
  // The window's size once it is the expected one, or the last size seen
  // when the guard ran out: full screen is the window manager's to apply,
  // after the window has been shown at its size out of full screen.
  auto runOnce = [&](std::vector<std::string> settings, const std::string& finish, std::pair<int, int> expected) {
    settings.insert(settings.end(), {"MIRQUAND_DISPLAY=window", "MIRQUAND_HOLD=600"});
    Process run = Spawn({kProgram}, Environment(settings), dir_ + "/out", dir_ + "/err");
    std::string window = AwaitWindow();
    EXPECT_FALSE(window.empty());
    std::pair<int, int> size;
    AwaitCondition([&] { return (size = Size(window)) == expected; });
    if (finish == "resize") {
      X("xdotool windowsize " + window + " 800 600");
      EXPECT_TRUE(AwaitCondition([&] { return Size(window) == std::pair(800, 600); }));
      EXPECT_EQ(EndTheHold(window, "x", run), 0);
    } else if (finish == "fullscreen") {
      Key(window, "F11");
      EXPECT_TRUE(AwaitCondition([&] { return Size(window) == std::pair(kScreenWidth, kScreenHeight); }));
      // Closed during the hold, which its title names: closed earlier (a slow
      // machine may still be in the walk or the pause) the status would be 2.
      EXPECT_TRUE(
          AwaitCondition([&] { return X("xdotool getwindowname " + window) == "mirquand (any key ends the hold)\n"; }));
      EXPECT_EQ(EndTheHold(window, "alt+F4", run), 0) << "closed by the window manager";
    } else {
      EXPECT_EQ(EndTheHold(window, "x", run), 0);
    }
    return size;
  };
  EXPECT_EQ(runOnce({}, "resize", {1280, 960}), std::pair(1280, 960)) << "the first size";
  EXPECT_EQ(ReadText(state), "800x600\n");
  EXPECT_EQ(runOnce({}, "", {800, 600}), std::pair(800, 600)) << "remembered";
  EXPECT_EQ(runOnce({"MIRQUAND_WINDOW=1000x700"}, "", {1000, 700}), std::pair(1000, 700)) << "chosen";
  EXPECT_EQ(runOnce({"MIRQUAND_WINDOW=100x100"}, "", {320, 240}), std::pair(320, 240)) << "raised to the least size";
  EXPECT_EQ(runOnce({}, "fullscreen", {320, 240}), std::pair(320, 240));
  EXPECT_EQ(ReadText(state), "320x240 fullscreen\n");
  EXPECT_EQ(runOnce({}, "", {kScreenWidth, kScreenHeight}), std::pair(kScreenWidth, kScreenHeight))
      << "full screen remembered";
  EXPECT_EQ(
      runOnce({"MIRQUAND_WINDOW=fullscreen", "XDG_STATE_HOME=" + dir_ + "/other"}, "", {kScreenWidth, kScreenHeight}),
      std::pair(kScreenWidth, kScreenHeight));
  // Nothing remembered there: out of full screen it has its first size.
  EXPECT_EQ(ReadText(dir_ + "/other/mirquand/window"), "1280x960 fullscreen\n") << "XDG_STATE_HOME named";
  Process refused =
      Spawn({kProgram}, Environment({"MIRQUAND_DISPLAY=window", "MIRQUAND_WINDOW=huge"}), dir_ + "/out", dir_ + "/err");
  EXPECT_EQ(refused.Wait(kGuard), 0);
  EXPECT_EQ(ReadText(dir_ + "/err"),
            "mirquand: MIRQUAND_WINDOW=huge is not known; use fullscreen or WIDTHxHEIGHT (it is not used)\n");
}

// F12 saves the screen as it stands, as the snapshot writes it, under
// mirquand-YYYYMMDD-HHMMSS.png (local time) in the pictures folder that
// user-dirs.dirs names, -2 where the name is taken (a file there is never
// replaced), says so in one line, and leaves the hold running.
TEST_F(WindowTest, F12SavesTheScreenAndTheHoldGoesOn) {
  std::string pictures = dir_ + "/Pictures";
  ASSERT_EQ(mkdir(pictures.c_str(), 0700), 0);
  ASSERT_EQ(mkdir((dir_ + "/.config").c_str(), 0700), 0);
  {
    FILE* dirs = std::fopen((dir_ + "/.config/user-dirs.dirs").c_str(), "w");
    ASSERT_NE(dirs, nullptr);
    std::fprintf(dirs,
                 "# written by the test\nXDG_DESKTOP_DIR=\"$HOME/Desktop\"\nXDG_PICTURES_DIR=\"$HOME/Pictures\"\n");
    std::fclose(dirs);
  }
  // The names of the next ten minutes are taken already, by files that stay.
  time_t now = std::time(nullptr);
  std::vector<std::string> taken;
  for (int second = 0; second < 600; ++second) {
    time_t then = now + second;
    struct tm local {};
    localtime_r(&then, &local);
    char name[64];
    std::strftime(name, sizeof name, "/mirquand-%Y%m%d-%H%M%S", &local);
    taken.push_back(pictures + name);
    FILE* file = std::fopen((pictures + name + ".png").c_str(), "w");
    ASSERT_NE(file, nullptr);
    std::fputs("kept", file);
    std::fclose(file);
  }
  std::string snapshot = dir_ + "/snapshot.png";
  Process run =
      Spawn({kProgram}, Environment({"MIRQUAND_DISPLAY=window", "MIRQUAND_HOLD=600", "MIRQUAND_SNAPSHOT=" + snapshot}),
            dir_ + "/out", dir_ + "/err");
  std::string window = AwaitWindow();
  ASSERT_FALSE(window.empty());
  ASSERT_TRUE(AwaitCondition([&] { return Exists(snapshot); }));
  DecodedImage screen = ReadPngImage(snapshot);
  ASSERT_EQ(AwaitPicture(window, screen, Size(window)), 0);
  Key(window, "F12");
  std::string saved;
  ASSERT_TRUE(AwaitCondition([&] {
    for (const std::string& name : taken)
      if (Exists(name + "-2.png")) saved = name + "-2.png";
    return !saved.empty();
  }));
  EXPECT_TRUE(AwaitCondition([&] {
    return ReadText(dir_ + "/err") == "mirquand: the screenshot is saved as " + saved + "\n";
  })) << ReadText(dir_ + "/err");
  DecodedImage shot = ReadPngImage(saved);
  EXPECT_EQ(Differences(shot, screen), 0) << "the screen as the snapshot has it";
  EXPECT_EQ(ReadText(snapshot), ReadText(saved)) << "the snapshot's own PNG";
  for (const std::string& name : taken) EXPECT_EQ(ReadText(name + ".png"), "kept");
  EXPECT_EQ(run.Wait(0), -1) << "the hold goes on";
  EXPECT_EQ(EndTheHold(window, "x", run), 0);
  EXPECT_EQ(Output("ls -A " + pictures + " | grep -c '^\\.'"), "0\n") << "no temporary file left";
}

}  // namespace
}  // namespace mirquand
