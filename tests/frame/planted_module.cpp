// A shared object planted where no module may be looked for. Loading it runs
// its constructor, which leaves a mark: the file that PLANTED_MODULE_MARK
// names.
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>

namespace {

__attribute__((constructor)) void LeaveMark() {
  const char* mark = std::getenv("PLANTED_MODULE_MARK");
  if (mark == nullptr) return;
  int fd = open(mark, O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
  if (fd >= 0) close(fd);
}

}  // namespace
