#include "platform/display_select.h"

#include <cstdio>
#include <cstring>

#include "platform/memory_display.h"
#include "platform/quoted_setting.h"
#include "platform/terminal_display.h"

namespace mirquand {

namespace {

// The best device this build offers: the terminal device on the controlling
// terminal, else the memory device.
std::unique_ptr<DisplayDevice> OpenAutomaticDevice() {
  if (std::unique_ptr<DisplayDevice> terminal = OpenTerminalDisplay(TerminalForm::Best)) return terminal;
  return std::make_unique<MemoryDisplay>();
}

// "terminal" or a forced picture form: without a controlling terminal the
// run goes on with the memory device, and says so.
std::unique_ptr<DisplayDevice> OpenRequestedTerminal(const char* setting, TerminalForm form) {
  if (std::unique_ptr<DisplayDevice> terminal = OpenTerminalDisplay(form)) return terminal;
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
