// The browser's form of the choice of device: the page's canvas is the one
// display there is, whatever the setting says. It holds the finished picture
// as the page's hold asks, and says a refused hold once, as the native
// choice does.
#include "select/display_select.h"
#include "settings/settings.h"
#include "system/console.h"
#include "web/web_display.h"

namespace mirquand {

// The page saves the screen with its own button, so no device here takes a
// screenshot key and the saver is not needed.
void SetScreenshotSaver(void (* /*save*/)(const PixelPicture& picture)) {}

std::unique_ptr<DisplayDevice> OpenDisplayDevice(const RunSettings& settings) {
  if (settings.hold.refusal) WriteErrorText(RefusalLine(*settings.hold.refusal));
  return std::make_unique<WebDisplay>(settings.hold.seconds);
}

}  // namespace mirquand
