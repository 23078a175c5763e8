// mirquand: plots w = sin z on the 320 x 200 four-colour screen. The run-time
// frame runs the program; the command line is not read.
#include "frame/frame.h"
#include "plotter/plotter.h"

int main() { mirquand::StartProgram(mirquand::PlotSineMap); }
