// Device modules: shared objects that a display device lives in, loaded only
// when that device is used, so that a run without it loads none of its
// libraries.
#pragma once

#include <string>

namespace mirquand {

// Where the modules are looked for: the folder set here (a test driver's),
// else the one that the install puts beside the program's folder
// (<program folder>/../lib/mirquand/devices, which the build tree mirrors).
void SetModuleFolder(const std::string& folder);

// Loads the module file and finds its entry. The entry, or nullptr with the
// reason in *failure.
void* LoadModuleEntry(const char* file, const char* symbol, std::string* failure);

}  // namespace mirquand
