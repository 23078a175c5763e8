#include "select/display_module.h"

#include <dlfcn.h>
#include <elf.h>
#include <fcntl.h>
#include <link.h>
#include <sys/auxv.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <vector>

#include "settings/quoted_setting.h"

namespace mirquand {

namespace {

// Made on first use: a test may set it from a static initialiser.
std::string& ModuleFolder() {
  static std::string folder;
  return folder;
}

struct ProgramFolderRecord {
  bool looked = false;
  std::string folder;  // empty: none could be found
};

ProgramFolderRecord& ProgramFolderRecorded() {
  static ProgramFolderRecord record;
  return record;
}

std::string FolderOfProgram(const std::string& program) {
  size_t slash = program.rfind('/');
  if (program.empty() || program[0] != '/' || slash == std::string::npos) return "";
  return slash == 0 ? "/" : program.substr(0, slash);
}

// The running program's folder: the kernel's link to it where /proc is
// mounted, else the path that the kernel was asked to run (AT_EXECFN),
// resolved against the current folder, which is still the one it was run
// from at start-up. Empty where neither leads to it (started through an open
// handle without /proc): never the current folder.
std::string LookForProgramFolder() {
  char path[PATH_MAX];
  ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
  if (length > 0 && path[0] == '/') return FolderOfProgram(std::string(path, static_cast<size_t>(length)));
  const char* executed = reinterpret_cast<const char*>(getauxval(AT_EXECFN));
  if (executed != nullptr && realpath(executed, path) != nullptr) return FolderOfProgram(path);
  return "";
}

const std::string& ProgramFolder() {
  ProgramFolderRecord& record = ProgramFolderRecorded();
  if (!record.looked) {
    record.folder = LookForProgramFolder();
    record.looked = true;
  }
  return record.folder;
}

// The folder at a relative path from the program's. The program's folder
// has no link in it, so each leading ".." is its parent.
std::string BesideProgram(const std::string& folder, std::string relative) {
  size_t end = folder.size();  // the folder is absolute: a '/' is always found
  while (relative.rfind("../", 0) == 0 && end > 0) {
    end = folder.rfind('/', end - 1);
    relative.erase(0, 3);
  }
  return folder.substr(0, end) + "/" + relative;
}

// Text from the dynamic loader: it names files that the module leads to.
std::string Shown(const std::string& text) {
  for (char c : text) {
    auto byte = static_cast<unsigned char>(c);
    if (byte < ' ' || byte >= 0x7F) return QuoteSettingValue(text);
  }
  return text;
}

std::string NotWhole(const std::string& shown, const char* why) {
  return shown + " is not a whole shared object: " + why;
}

// Whether the file can be handed to the dynamic loader: a regular file
// (opened without waiting, so that a FIFO in its place cannot hold the run)
// whose ELF header, program headers and every segment lie within it, so that
// mapping it cannot fault on a page past its end. Nothing, or the reason.
std::optional<std::string> CheckModuleFile(const std::string& path) {
  const std::string shown = QuoteSettingValue(path);
  struct stat info;
  if (stat(path.c_str(), &info) != 0) return shown + ": " + std::strerror(errno);
  if (!S_ISREG(info.st_mode)) return shown + " is not a regular file";
  int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return shown + ": " + std::strerror(errno);
  std::optional<std::string> refused;
  ElfW(Ehdr) header;
  const auto size = static_cast<unsigned long long>(info.st_size);
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    refused = shown + " is not a regular file";
  } else if (pread(fd, &header, sizeof header, 0) != static_cast<ssize_t>(sizeof header)) {
    refused = NotWhole(shown, "it is shorter than an ELF header");
  } else if (std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0) {
    refused = NotWhole(shown, "it has no ELF header");
  } else if (header.e_phentsize != sizeof(ElfW(Phdr)) || header.e_phoff > size ||
             static_cast<unsigned long long>(header.e_phnum) * sizeof(ElfW(Phdr)) > size - header.e_phoff) {
    refused = NotWhole(shown, "its program headers are not in it");
  } else {
    std::vector<ElfW(Phdr)> segments(header.e_phnum);
    auto bytes = static_cast<ssize_t>(segments.size() * sizeof(ElfW(Phdr)));
    if (pread(fd, segments.data(), static_cast<size_t>(bytes), static_cast<off_t>(header.e_phoff)) != bytes) {
      refused = NotWhole(shown, "its program headers cannot be read");
    } else {
      for (const ElfW(Phdr) & segment : segments) {
        if (segment.p_offset > size || segment.p_filesz > size - segment.p_offset) {
          refused = NotWhole(shown, "it ends before its segments do");
          break;
        }
      }
    }
  }
  close(fd);
  return refused;
}

}  // namespace

void SetModuleFolder(const std::string& folder) { ModuleFolder() = folder; }

void FindProgramFolder() { (void)ProgramFolder(); }

void* LoadModuleEntry(const char* file, const char* symbol, std::string* failure) {
  std::string folder = ModuleFolder();
  if (folder.empty()) {
    const std::string& program = ProgramFolder();
    if (program.empty()) {
      *failure = std::string(
                     "the program's folder cannot be found (there is no /proc/self/exe, and the program was not "
                     "started by a path that leads to it), so ") +
                 file + " is not looked for";
      return nullptr;
    }
    folder = BesideProgram(program, MIRQUAND_MODULE_RELATIVE_DIR);
  }
  std::string path = folder + "/" + file;
  if (std::optional<std::string> refused = CheckModuleFile(path)) {
    *failure = *refused;
    return nullptr;
  }
  // Kept loaded for the rest of the run: the device's code lives there.
  void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (module == nullptr) {
    const char* reason = dlerror();
    std::string text = reason != nullptr ? reason : "";
    // The loader's text begins with the path as it is: it is shown quoted.
    if (text.rfind(path + ": ", 0) == 0) text.erase(0, path.size() + 2);
    *failure = QuoteSettingValue(path) + ": " + (text.empty() ? "cannot be loaded" : Shown(text));
    return nullptr;
  }
  void* entry = dlsym(module, symbol);
  if (entry == nullptr) {
    *failure = QuoteSettingValue(path) + " has no entry " + symbol;
    dlclose(module);
  }
  return entry;
}

}  // namespace mirquand
