// The browser's form of the module loader: a page is one file of code and
// loads no modules, and it has no program folder to look in.
#include "select/display_module.h"

namespace mirquand {

void SetModuleFolder(const std::string&) {}

void FindProgramFolder() {}

void* LoadModuleEntry(const char* file, const char*, std::string* failure) {
  *failure = std::string("a page loads no modules, ") + file + " among them";
  return nullptr;
}

}  // namespace mirquand
