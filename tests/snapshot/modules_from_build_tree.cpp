// The PNG encoder's module from the build tree, not from beside the test.
#include "select/display_module.h"

namespace mirquand {
namespace {

const bool kModulesFromTheBuildTree = (SetModuleFolder(MIRQUAND_MODULE_FOLDER), true);

}  // namespace
}  // namespace mirquand
