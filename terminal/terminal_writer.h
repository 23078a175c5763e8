// Turns the pictures that the terminal device shows into the terminal's
// bytes: the picture in its form, fitted to the terminal's current size,
// drawn whole on a cleared screen after a resize or a picture cut off, and
// nothing at all for the picture that the terminal shows already.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "display/display_device.h"
#include "pacing/shown_picture.h"
#include "terminal/terminal_picture.h"
#include "terminal/terminal_probe.h"

namespace mirquand {

class TerminalWriter {
 public:
  // The capabilities must outlive the writer.
  explicit TerminalWriter(const TerminalCapabilities& capabilities) : capabilities_(capabilities) {}

  // The form that the picture takes at a geometry; fills in an assumed cell
  // size where a forced pixel form needs one.
  PictureForm FormAt(TerminalGeometry& geometry) const;
  // The form and the layout of the pictures drawn now (before the first:
  // the form at geometry, and no layout).
  PictureForm Form(TerminalGeometry geometry) const;
  PictureLayout Layout() const;

  // The graphics screen has just been put up and cleared: nothing is shown.
  void Begin(const TerminalGeometry& geometry);
  // Follows the terminal's size: at a new size the next picture is fitted
  // anew and drawn whole on a cleared screen.
  void Follow(const TerminalGeometry& geometry);
  bool Fits(const TerminalGeometry& geometry) const { return encoder_ && geometry == geometry_; }
  // The picture on the terminal is lost or incomplete: the next one is drawn
  // whole on a cleared screen.
  void Invalidate();
  // The next picture is drawn even if the terminal shows it already.
  void DrawAgain() { shown_.Forget(); }

  // The bytes that make the terminal show picture; nullptr when it shows it
  // already. The picture counts as shown from now on.
  const std::string* Draw(const PixelPicture& picture);
  // The picture drawn last, while there is one.
  bool Showing() const { return shown_.Valid(); }
  PixelPicture Shown() const { return shown_.Picture(); }

 private:
  const TerminalCapabilities& capabilities_;
  TerminalGeometry geometry_{};
  std::unique_ptr<PictureEncoder> encoder_;
  ShownPicture shown_;
  bool clearBeforeNext_ = false;
  std::string bytes_;
};

}  // namespace mirquand
