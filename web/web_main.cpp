// mirquand in a browser tab: the page's script starts it with the page's
// query as its one argument. The settings come from the query; the frame
// and the program run as they do natively, on the page's canvas.
#include <emscripten.h>

#include <string_view>

#include "frame/frame.h"
#include "plotter/plotter.h"
#include "web/web_display.h"
#include "web/web_settings.h"

namespace {

// Called by the frame just before the run ends: the page offers to run it again.
EM_JS(void, PageEnded, (int status), { Module.page.ended(status); });

}  // namespace

int main(int argc, char** argv) {
  using namespace mirquand;
  StartOptions options;
  options.settings = ReadPageSettings(argc > 1 ? std::string_view(argv[1]) : std::string_view());
  options.beforeExit = PageEnded;
  StartProgram(PlotSineMap, options);
}
