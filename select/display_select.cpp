#include "select/display_select.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "memory/memory_display.h"
#include "select/display_module.h"
#include "settings/quoted_setting.h"
#include "system/console.h"
#include "system/system.h"
#include "system/terminal_modes.h"
#include "terminal/terminal_module.h"
#include "window/window_module.h"

namespace mirquand {

namespace {

bool IsShortage(int error) { return error == EMFILE || error == ENFILE; }

// errno when no file can be opened for want of descriptors, else 0.
int DescriptorShortage() {
  int fd = open("/dev/null", O_RDONLY | O_CLOEXEC);
  if (fd >= 0) {
    close(fd);
    return 0;
  }
  return IsShortage(errno) ? errno : 0;
}

// Every line of the device choice goes to standard error through the console.
void (*screenshotSaver)(const PixelPicture& picture) = nullptr;

void Say(const std::string& line) { WriteErrorText(RefusalLine(line)); }

void SayTerminalCannotBeOpened(int error) {
  Say(std::string("the terminal cannot be opened: ") + std::strerror(error) + " (none is used)");
}

// A refused MIRQUAND_HOLD, said by the first live device that takes the hold.
void SayRefusedHold(const RunSettings& settings) {
  if (settings.hold.refusal) Say(*settings.hold.refusal);
}

// TERM=dumb: a terminal that understands no control sequence at all. It is
// asked nothing and gets no cursor movement: it is a text screen of its own
// size that cannot show the four-colour mode, and only the frame's text goes
// to it. Nothing when there is no controlling terminal.
std::unique_ptr<DisplayDevice> OpenDumbTerminal() {
  const char* term = std::getenv("TERM");
  if (term == nullptr || std::strcmp(term, "dumb") != 0) return nullptr;
  int fd = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return nullptr;
  TextScreenState found;
  found.ownSize = true;
  struct winsize size {};
  bool terminal = isatty(fd) == 1;
  if (terminal && ioctl(fd, TIOCGWINSZ, &size) == 0 && size.ws_col > 0 && size.ws_row > 0) {
    found.columns = size.ws_col;
    found.rows = size.ws_row;
  }
  close(fd);
  if (!terminal) return nullptr;
  return std::make_unique<MemoryDisplay>(found, false);
}

// Whether the process has a controlling terminal; errno tells why not.
bool HaveTerminal() {
  int fd = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return false;
  bool terminal = isatty(fd) == 1;
  close(fd);
  if (!terminal) errno = ENOTTY;
  return terminal;
}

// The terminal device from its module, loaded only when there is a terminal
// to draw on; nullptr when there is none (errno tells why). drawsPixels:
// whether it draws in a pixel form at the terminal's present size.
std::unique_ptr<DisplayDevice> OpenTerminalDevice(TerminalForm form, const RunSettings& settings, bool* drawsPixels) {
  *drawsPixels = false;
  if (!HaveTerminal()) return nullptr;
  std::string failure;
  auto open =
      reinterpret_cast<OpenTerminalFunction>(LoadModuleEntry(kTerminalModuleFile, kOpenTerminalSymbol, &failure));
  if (open == nullptr) {
    if (int shortage = DescriptorShortage()) {
      errno = shortage;
      return nullptr;
    }
    Say("the terminal device cannot be loaded: " + failure + " (none is used)");
    return std::make_unique<MemoryDisplay>();
  }
  TerminalOptions options;
  options.form = form;
  options.holdSeconds = settings.hold.seconds;
  options.cellShape = settings.cellShape.shape;
  options.signalledModes = SetSignalledTerminalModes;
  errno = 0;
  std::unique_ptr<DisplayDevice> terminal(open(options, drawsPixels));
  if (terminal != nullptr) {
    int error = errno;  // read by the caller to tell a shortage of descriptors
    SayRefusedHold(settings);
    if (settings.cellShape.refusal) Say(*settings.cellShape.refusal);
    errno = error;
  }
  return terminal;
}

// The terminal device, or nothing when there is no terminal to draw on. A
// terminal that cannot be opened for want of descriptors is said so and
// gives the memory device: without its terminfo entry it would pass for a
// monochrome one.
std::unique_ptr<DisplayDevice> OpenTerminal(TerminalForm form, const RunSettings& settings, bool* drawsPixels) {
  *drawsPixels = false;
  if (std::unique_ptr<DisplayDevice> dumb = OpenDumbTerminal()) return dumb;
  errno = 0;
  std::unique_ptr<DisplayDevice> terminal = OpenTerminalDevice(form, settings, drawsPixels);
  int shortage = terminal == nullptr ? (IsShortage(errno) ? errno : 0)
                                     : (terminal->OffersColourGraphics() ? 0 : DescriptorShortage());
  if (shortage == 0) return terminal;
  terminal.reset();
  *drawsPixels = false;
  SayTerminalCannotBeOpened(shortage);
  return std::make_unique<MemoryDisplay>();
}

bool DisplayServerNamed() {
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY"}) {
    const char* value = std::getenv(name);
    if (value != nullptr && *value != '\0') return true;
  }
  return false;
}

// The window device from its module. setting: named in the one line that
// says why there is no window; nullptr: quiet (the automatic choice).
std::unique_ptr<DisplayDevice> OpenWindowDevice(const char* setting, const RunSettings& settings,
                                                bool nameMalformedHold) {
  std::string failure;
  auto open = reinterpret_cast<OpenWindowFunction>(LoadModuleEntry(kWindowModuleFile, kOpenWindowSymbol, &failure));
  if (open == nullptr) {
    if (setting != nullptr)
      Say(std::string("MIRQUAND_DISPLAY=") + setting + ": the window device cannot be loaded: " + failure +
          " (none is used)");
    return nullptr;
  }
  WindowOptions options;
  options.holdSeconds = settings.hold.seconds;
  if (nameMalformedHold) SayRefusedHold(settings);
  // MIRQUAND_CONSOLE: "window" makes the window the console; another value
  // is said once the window is there to be the console.
  options.isConsole = settings.windowIsConsole;
  if (settings.consoleRefusal) Say(*settings.consoleRefusal);
  options.width = settings.windowWidth;
  options.height = settings.windowHeight;
  options.fullScreen = settings.windowFullScreen;
  options.saveScreenshot = screenshotSaver;
  if (settings.windowRefusal) Say(*settings.windowRefusal);
  char reason[256] = "";
  // Not under held signals: the connection to a display server may take a
  // while, and an ending signal must end the run meanwhile. The module holds
  // them itself where it starts a thread.
  std::unique_ptr<DisplayDevice> window(open(options, reason, sizeof reason));
  if (window == nullptr && setting != nullptr)
    Say(std::string("MIRQUAND_DISPLAY=") + setting + ": there is no display server to open a window on (" + reason +
        "; none is used)");
  return window;
}

// The best picture there is: a terminal that draws pixels; else a window on
// a display server that can be reached; else the terminal with symbols (or,
// without colour, the monochrome path); else nothing shown.
std::unique_ptr<DisplayDevice> OpenAutomaticDevice(const RunSettings& settings) {
  bool drawsPixels = false;
  std::unique_ptr<DisplayDevice> terminal = OpenTerminal(TerminalForm::Best, settings, &drawsPixels);
  if (terminal != nullptr && drawsPixels) return terminal;
  if (DisplayServerNamed()) {
    if (std::unique_ptr<DisplayDevice> window = OpenWindowDevice(nullptr, settings, terminal == nullptr)) return window;
  }
  if (terminal != nullptr) return terminal;
  return std::make_unique<MemoryDisplay>();
}

// "terminal" or a forced picture form: without a controlling terminal the
// run goes on with the memory device, and says so.
std::unique_ptr<DisplayDevice> OpenRequestedTerminal(const char* setting, TerminalForm form,
                                                     const RunSettings& settings) {
  bool drawsPixels = false;
  if (std::unique_ptr<DisplayDevice> terminal = OpenTerminal(form, settings, &drawsPixels)) return terminal;
  Say(std::string("MIRQUAND_DISPLAY=") + setting + ": there is no terminal to draw on (none is used)");
  return std::make_unique<MemoryDisplay>();
}

}  // namespace

void SetScreenshotSaver(void (*save)(const PixelPicture& picture)) { screenshotSaver = save; }

std::unique_ptr<DisplayDevice> OpenDisplayDevice(const RunSettings& settings) {
  const char* setting = settings.display ? settings.display->c_str() : nullptr;
  if (setting == nullptr || *setting == '\0' || std::strcmp(setting, "auto") == 0) return OpenAutomaticDevice(settings);
  if (std::strcmp(setting, "none") == 0) return std::make_unique<MemoryDisplay>();
  if (std::strcmp(setting, "window") == 0) {
    if (std::unique_ptr<DisplayDevice> window = OpenWindowDevice(setting, settings, true)) return window;
    return std::make_unique<MemoryDisplay>();
  }
  static const struct {
    const char* name;
    TerminalForm form;
  } kTerminalSettings[] = {{"terminal", TerminalForm::Best},
                           {"kitty", TerminalForm::Kitty},
                           {"iterm2", TerminalForm::Iterm2},
                           {"sixel", TerminalForm::Sixel},
                           {"symbols", TerminalForm::Symbols}};
  for (const auto& known : kTerminalSettings)
    if (std::strcmp(setting, known.name) == 0) return OpenRequestedTerminal(setting, known.form, settings);
  Say("MIRQUAND_DISPLAY=" + QuoteSettingValue(setting) +
      " is not known; use auto, none, window, terminal, kitty, iterm2, sixel or symbols (auto is used)");
  return OpenAutomaticDevice(settings);
}

}  // namespace mirquand
