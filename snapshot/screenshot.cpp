// The window's screenshot key: the picture as the snapshot writes it, saved
// under a new name in the pictures folder.
#include "snapshot/snapshot.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "settings/quoted_setting.h"
#include "settings/settings.h"

namespace mirquand {

namespace {

// The pictures folder as `xdg-user-dir PICTURES` reads it: XDG_PICTURES_DIR
// in $XDG_CONFIG_HOME/user-dirs.dirs (default ~/.config), "$HOME/" at its
// start expanded; the current folder where it is not set or missing.
std::string PicturesFolder() {
  const char* home = std::getenv("HOME");
  const char* config = std::getenv("XDG_CONFIG_HOME");
  std::string file = config != nullptr && config[0] == '/' ? std::string(config)
                     : home != nullptr && home[0] == '/'   ? std::string(home) + "/.config"
                                                           : std::string();
  if (file.empty()) return ".";
  FILE* dirs = std::fopen((file + "/user-dirs.dirs").c_str(), "re");
  if (dirs == nullptr) return ".";
  std::string folder;
  char line[4096];
  while (std::fgets(line, sizeof line, dirs) != nullptr) {
    std::string text = line;
    const std::string key = "XDG_PICTURES_DIR=\"";
    if (text.compare(0, key.size(), key) != 0) continue;
    size_t end = text.find('"', key.size());
    if (end == std::string::npos) continue;
    folder = text.substr(key.size(), end - key.size());
    if (folder.compare(0, 6, "$HOME/") == 0 && home != nullptr) {
      std::string expanded(home);
      expanded.append(folder, 5, std::string::npos);
      folder.swap(expanded);
    }
  }
  std::fclose(dirs);
  struct stat info;
  if (folder.empty() || folder[0] != '/' || stat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) return ".";
  return folder;
}

}  // namespace

std::string SaveScreenshot(const PixelPicture& frame) {
  std::string folder = PicturesFolder();
  time_t now = std::time(nullptr);
  struct tm local {};
  localtime_r(&now, &local);
  char stamp[40];
  std::strftime(stamp, sizeof stamp, "mirquand-%Y%m%d-%H%M%S", &local);
  std::string temporary = folder + "/." + stamp + "-" + std::to_string(getpid()) + ".png";
  if (std::optional<std::string> failure = WriteSnapshot(temporary, frame))
    return RefusalLine("the screenshot cannot be saved: " + *failure);
  constexpr int kNames = 1000;  // the name of the second, then -2 to -1000
  std::string said;
  for (int number = 1; number <= kNames && said.empty(); ++number) {
    char suffix[16] = "";
    if (number > 1) std::snprintf(suffix, sizeof suffix, "-%d", number);
    std::string name = folder + "/" + stamp + suffix + ".png";
    if (link(temporary.c_str(), name.c_str()) == 0)
      said = RefusalLine("the screenshot is saved as " + QuoteSettingValue(name.c_str()));
    else if (const int error = errno; error != EEXIST)
      said = RefusalLine("the screenshot cannot be saved as " + QuoteSettingValue(name.c_str()) + ": " +
                         std::strerror(error));
  }
  // Every name of this second taken: said, as any other failure is.
  if (said.empty())
    said = RefusalLine("the screenshot cannot be saved: " + QuoteSettingValue((folder + "/" + stamp + ".png").c_str()) +
                       " and its numbered names to -" + std::to_string(kNames) + " are all taken");
  unlink(temporary.c_str());
  return said;
}

}  // namespace mirquand
