#include "platform/display_select.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/memory_display.h"
#include "platform/quoted_setting.h"
#include "platform/terminal_display.h"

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

void SayTerminalCannotBeOpened(int error) {
  std::fprintf(stderr, "mirquand: the terminal cannot be opened: %s (none is used)\n", std::strerror(error));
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
  struct winsize size{};
  bool terminal = isatty(fd) == 1;
  if (terminal && ioctl(fd, TIOCGWINSZ, &size) == 0 && size.ws_col > 0 && size.ws_row > 0) {
    found.columns = size.ws_col;
    found.rows = size.ws_row;
  }
  close(fd);
  if (!terminal) return nullptr;
  return std::make_unique<MemoryDisplay>(found, false);
}

// The terminal device, or nothing when there is no terminal to draw on. A
// terminal that cannot be opened for want of descriptors is said so and
// gives the memory device: without its terminfo entry it would pass for a
// monochrome one.
std::unique_ptr<DisplayDevice> OpenTerminal(TerminalForm form) {
  if (std::unique_ptr<DisplayDevice> dumb = OpenDumbTerminal()) return dumb;
  errno = 0;
  std::unique_ptr<DisplayDevice> terminal = OpenTerminalDisplay(form);
  int shortage = terminal == nullptr ? (IsShortage(errno) ? errno : 0)
                                     : (terminal->OffersColourGraphics() ? 0 : DescriptorShortage());
  if (shortage == 0) return terminal;
  terminal.reset();
  SayTerminalCannotBeOpened(shortage);
  return std::make_unique<MemoryDisplay>();
}

// The best device this build offers: the terminal device on the controlling
// terminal, else the memory device.
std::unique_ptr<DisplayDevice> OpenAutomaticDevice() {
  if (std::unique_ptr<DisplayDevice> terminal = OpenTerminal(TerminalForm::Best)) return terminal;
  return std::make_unique<MemoryDisplay>();
}

// "terminal" or a forced picture form: without a controlling terminal the
// run goes on with the memory device, and says so.
std::unique_ptr<DisplayDevice> OpenRequestedTerminal(const char* setting, TerminalForm form) {
  if (std::unique_ptr<DisplayDevice> terminal = OpenTerminal(form)) return terminal;
  std::fprintf(stderr, "mirquand: MIRQUAND_DISPLAY=%s: there is no terminal to draw on (none is used)\n", setting);
  return std::make_unique<MemoryDisplay>();
}

}  // namespace

std::unique_ptr<DisplayDevice> OpenDisplayDevice(const char* setting) {
  if (setting == nullptr || *setting == '\0' || std::strcmp(setting, "auto") == 0) return OpenAutomaticDevice();
  if (std::strcmp(setting, "none") == 0) return std::make_unique<MemoryDisplay>();
  static const struct {
    const char* name;
    TerminalForm form;
  } kTerminalSettings[] = {{"terminal", TerminalForm::Best}, {"kitty", TerminalForm::Kitty},
                           {"iterm2", TerminalForm::Iterm2}, {"sixel", TerminalForm::Sixel},
                           {"symbols", TerminalForm::Symbols}};
  for (const auto& known : kTerminalSettings)
    if (std::strcmp(setting, known.name) == 0) return OpenRequestedTerminal(setting, known.form);
  std::fprintf(stderr,
               "mirquand: MIRQUAND_DISPLAY=%s is not known; use auto, none, terminal, kitty, iterm2, sixel or symbols "
               "(auto is used)\n",
               QuoteSettingValue(setting).c_str());
  return OpenAutomaticDevice();
}

}  // namespace mirquand
