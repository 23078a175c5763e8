#include "select/display_module.h"

#include <dlfcn.h>
#include <unistd.h>

#include <climits>

namespace mirquand {

namespace {

// Made on first use: a test may set it from a static initialiser.
std::string& ModuleFolder() {
  static std::string folder;
  return folder;
}

// The folder of the running program, found through the kernel's link.
std::string ProgramFolder() {
  char path[PATH_MAX];
  ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
  if (length <= 0) return ".";
  std::string program(path, static_cast<size_t>(length));
  size_t slash = program.rfind('/');
  return slash == std::string::npos ? "." : program.substr(0, slash);
}

}  // namespace

void SetModuleFolder(const std::string& folder) { ModuleFolder() = folder; }

void* LoadModuleEntry(const char* file, const char* symbol, std::string* failure) {
  const std::string& chosen = ModuleFolder();
  std::string folder = chosen.empty() ? ProgramFolder() + "/" MIRQUAND_MODULE_RELATIVE_DIR : chosen;
  std::string path = folder + "/" + file;
  // Kept loaded for the rest of the run: the device's code lives there.
  void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (module == nullptr) {
    const char* reason = dlerror();
    *failure = reason != nullptr ? reason : "cannot load " + path;
    return nullptr;
  }
  void* entry = dlsym(module, symbol);
  if (entry == nullptr) {
    *failure = path + " has no entry " + symbol;
    dlclose(module);
  }
  return entry;
}

}  // namespace mirquand
