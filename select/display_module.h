// Device modules: shared objects that a display device lives in, loaded only
// when that device is used, so that a run without it loads none of its
// libraries.
#pragma once

#include <string>

namespace mirquand {

// Where the modules are looked for: the folder set here (a test driver's),
// else the one that the install puts beside the program's folder
// (<program folder>/../lib/mirquand/devices, which the build tree mirrors),
// never the current folder.
void SetModuleFolder(const std::string& folder);

// Finds the program's folder now, at start-up: without /proc it comes from
// the path the program was started by, which a later change of the current
// folder would make lead elsewhere. Done on the first load otherwise.
void FindProgramFolder();

// Loads the module file and finds its entry. The entry, or nullptr with the
// reason in *failure, which names the file quoted as a setting's value is.
// A file that is no regular file or no whole shared object is not loaded.
void* LoadModuleEntry(const char* file, const char* symbol, std::string* failure);

}  // namespace mirquand
