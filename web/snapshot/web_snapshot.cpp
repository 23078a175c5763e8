// The browser's form of the snapshot writer: a page writes no files (nothing
// in a page sets MIRQUAND_SNAPSHOT or MIRQUAND_RECORD). The page's "Save PNG"
// button saves the same picture (web/page/page.js).
#include "snapshot/snapshot.h"

namespace mirquand {

namespace {

std::string Refusal(const std::string& path) {
  return "cannot write " + path + ": a page writes no files (its Save PNG button saves the picture)";
}

}  // namespace

std::optional<std::string> WriteSnapshot(const std::string& path, const PixelPicture&) { return Refusal(path); }

std::optional<std::string> CheckReplaceableFile(const std::string& path) { return Refusal(path); }

std::optional<std::string> WriteReplacingFile(const std::string& path, const uint8_t*, size_t) { return Refusal(path); }

// No device of the page takes a screenshot key (web/select/web_select.cpp): this is
// never called, and keeps the pictures folder's code out of the page.
std::string SaveScreenshot(const PixelPicture&) { return {}; }

}  // namespace mirquand
