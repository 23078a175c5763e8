// What the terminal device finds out about its terminal before it draws:
// terminfo's entry and the colour test, what chafa knows of the terminal
// from the environment, the size, the answers to the cursor-position and
// device-attributes queries, and from all of these the picture form.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "display/display_device.h"
#include "terminal/picture_layout.h"
#include "terminal/terminal_answers.h"
#include "terminal/terminal_options.h"

typedef struct ChafaTermInfo ChafaTermInfo;

namespace mirquand {

struct ProbeSettings {
  TerminalForm form = TerminalForm::Best;
  int answerTimeoutMs = 200;             // for the cursor and device-attribute queries
  std::string term;                      // TERM; empty when unset
  std::string colorterm;                 // COLORTERM
  std::vector<std::string> environment;  // "NAME=value", for chafa's terminal detection
  // A cell's height over its width where the terminal tells no pixel
  // sizes (MIRQUAND_CELL_SHAPE); 0: twice as tall as wide.
  double cellShape = 0;
  // The program's SetSignalledTerminalModes, told of the modes that the
  // start-up query sets for a while so that its signal handlers put them
  // back; nullptr where no handler is to be told.
  SignalledModesFunction signalledModes = nullptr;
};

struct ChafaTermInfoRelease {
  void operator()(ChafaTermInfo* info) const;
};
using ChafaTermInfoHandle = std::unique_ptr<ChafaTermInfo, ChafaTermInfoRelease>;

struct TerminalCapabilities {
  bool colour = false;          // the four-colour mode can be shown
  TextScreenState startup;      // the size and the cursor found
  bool cursorReported = false;  // the cursor from the terminal's report, not assumed
  bool pixelFormKnown = false;  // the terminal speaks pixelForm
  PictureForm pixelForm = PictureForm::Symbols;
  bool pixelFormForced = false;  // named by the setting, not found
  SymbolColours symbolColours = SymbolColours::Indexed16;
  // The size of a cell in pixels from the terminal's answers, for a terminal
  // whose window size gives no pixels; 0 when it did not say.
  int cellWidth = 0;
  int cellHeight = 0;
  double cellShape = 0;  // as the settings give it, for a terminal that tells no pixels
  // The largest sixel image that the terminal answered, believed up to
  // kLargestPicture; kSixelLimit where it gave no usable answer.
  SixelLimit sixelLimit;
  // The terminal's strings for its alternate screen and its cursor; empty
  // where it has none.
  std::string enterAlternate;
  std::string leaveAlternate;
  std::string hideCursor;
  std::string showCursor;
  // chafa's sequences for the terminal, with every form's filled in.
  ChafaTermInfoHandle termInfo;
  // The queries were sent and the time ran out before the attributes came:
  // the answers may still arrive, into the terminal's input.
  bool answersOutstanding = false;

  bool SpeaksKitty() const { return pixelFormKnown && pixelForm == PictureForm::Kitty; }
};

// fd: the terminal, open for reading and writing. Asks the terminal for its
// cursor, its largest sixel image and its attributes (and, when its window
// size gives no pixels, for the pixel size of its cells and of its text
// area) and waits up to
// answerTimeoutMs for the answers, which end with the attributes,
// unless the process is in the background (it would be stopped) or fd is no
// terminal; the terminal's modes are as before afterwards. A signal that
// comes meanwhile is taken once they are.
TerminalCapabilities ProbeTerminal(int fd, const ProbeSettings& settings);

// The terminal's text grid and cell size now; 80 x 25 where it reports none.
TerminalGeometry ReadTerminalGeometry(int fd);
// The same, with the cell size that the terminal answered where its window
// size has no pixels, and the cell shape of the settings where neither does.
TerminalGeometry ReadTerminalGeometry(int fd, const TerminalCapabilities& capabilities);

}  // namespace mirquand
