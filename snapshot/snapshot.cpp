#include "snapshot/snapshot.h"

#include <fcntl.h>
#include <limits.h>
#include <linux/magic.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "select/display_module.h"
#include "settings/quoted_setting.h"
#include "snapshot/png_module.h"
#include "system/system.h"

namespace mirquand {

namespace {

// Symbolic links followed before giving up, as the kernel does.
constexpr int kLinksFollowed = 40;
// The temporary file's name in the target's folder: short, so that it fits
// wherever the target's own name does.
constexpr char kTemporaryPrefix[] = ".mirquand-";
constexpr int kRandomLetters = 8;
constexpr int kNameAttempts = 100;

std::string FolderOf(const std::string& path) {
  size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string Failure(const char* what, const std::string& path, const std::string& why) {
  return std::string(what) + " " + QuoteSettingValue(path) + ": " + why;
}

// What stands under a name that is not a regular file, in the words of the
// system's own error texts.
std::string WhatItIs(mode_t mode) {
  if (S_ISDIR(mode)) return std::strerror(EISDIR);
  const char* kind = S_ISCHR(mode)    ? "a character device"
                     : S_ISBLK(mode)  ? "a block device"
                     : S_ISFIFO(mode) ? "a FIFO"
                     : S_ISSOCK(mode) ? "a socket"
                                      : "something";
  return std::string("Is ") + kind + ", not a regular file";
}

// The file that the snapshot replaces or creates: the name itself, or where
// its chain of symbolic links ends, so that the links stay as they are.
struct Target {
  std::string path;
  bool exists = false;
  struct stat info {};
};

bool OnProcessFileSystem(const std::string& folder) {
  struct statfs info;
  return statfs(folder.c_str(), &info) == 0 && info.f_type == PROC_SUPER_MAGIC;
}

// The kernel's rule for links (fs.protected_symlinks), applied whatever the
// system's setting: in a sticky folder that everyone may write to, such as
// /tmp, an open follows a link only when it is the follower's own or the
// folder's owner's, so that no other user's link can lead the writer to a
// file of its choosing.
bool KernelWouldFollow(const std::string& link, const struct stat& linkInfo) {
  if (linkInfo.st_uid == geteuid()) return true;
  struct stat folder;
  if (stat(FolderOf(link).c_str(), &folder) != 0) return false;
  if ((folder.st_mode & (S_ISVTX | S_IWOTH)) != (S_ISVTX | S_IWOTH)) return true;
  return folder.st_uid == linkInfo.st_uid;
}

std::optional<std::string> FindTarget(const std::string& name, Target& target) {
  std::string path = name;
  for (int followed = 0;; ++followed) {
    struct stat info;
    if (lstat(path.c_str(), &info) != 0) {
      if (errno != ENOENT) return Failure("cannot write", name, std::strerror(errno));
      target.path = path;  // a new file, made where the name leads
      return std::nullopt;
    }
    if (!S_ISLNK(info.st_mode)) {
      if (!S_ISREG(info.st_mode)) {
        std::string why = WhatItIs(info.st_mode);
        if (path != name) why += " (the link leads to " + QuoteSettingValue(path) + ")";
        return Failure("cannot write", name, why);
      }
      target.path = path;
      target.exists = true;
      target.info = info;
      return std::nullopt;
    }
    if (followed == kLinksFollowed) return Failure("cannot write", name, std::strerror(ELOOP));
    if (!KernelWouldFollow(path, info))
      return Failure("cannot write", name,
                     std::string(std::strerror(EACCES)) + " (the link " + QuoteSettingValue(path) +
                         " is another user's, in a sticky folder that everyone may write to: it is not followed)");
    // A process's open handles (/dev/stdout leads to /proc/self/fd/1) are no
    // file's name: their text need not lead back to the file, and replacing
    // the file that it names would pull it from under the handle.
    if (OnProcessFileSystem(FolderOf(path)))
      return Failure("cannot write", name, "Is an open handle of a process, not a regular file");
    std::string text(PATH_MAX, '\0');
    ssize_t length = readlink(path.c_str(), text.data(), text.size());
    if (length < 0) return Failure("cannot write", name, std::strerror(errno));
    text.resize(static_cast<size_t>(length));
    if (text.empty()) return Failure("cannot write", name, std::strerror(ENOENT));
    path = text[0] == '/' || path.find('/') == std::string::npos ? text : FolderOf(path) + "/" + text;
  }
}

void AppendRandomLetters(std::string& name, int attempt) {
  static const char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  unsigned char random[kRandomLetters];
  if (getrandom(random, sizeof random, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof random)) {
    struct timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    unsigned long mix = static_cast<unsigned long>(now.tv_nsec) * 2654435761u ^ static_cast<unsigned long>(getpid()) ^
                        static_cast<unsigned long>(attempt) << 20;
    for (unsigned char& byte : random) byte = static_cast<unsigned char>(mix >>= 5);
  }
  for (unsigned char byte : random) name += kLetters[byte % (sizeof kLetters - 1)];
}

// A new file of a unique name in the folder. The name is handed to the
// signal handler before the file exists, so that no moment has the file on
// disk without the handler knowing it. Returns the descriptor, or -1 with
// errno.
int CreateTemporary(const std::string& folder, mode_t mode, std::string& name) {
  for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
    name = (folder == "/" ? "" : folder) + "/" + kTemporaryPrefix;
    AppendRandomLetters(name, attempt);
    SetSignalledTemporaryFile(name.c_str());
    int fd = open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd >= 0) return fd;
    int saved = errno;
    SetSignalledTemporaryFile(nullptr);
    errno = saved;
    if (errno != EEXIST) return -1;
  }
  return -1;
}

// A replaced file keeps its permissions, and its owner and group where the
// program may give them (as their owner or as root); chown comes first, as
// it may clear the set-user and set-group bits.
void KeepOwnerAndMode(int fd, const struct stat& old) {
  if (geteuid() == 0 || geteuid() == old.st_uid) (void)!fchown(fd, old.st_uid, old.st_gid);
  (void)!fchmod(fd, old.st_mode & 07777);
}

void RemoveTemporary(const std::string& name) {
  unlink(name.c_str());
  SetSignalledTemporaryFile(nullptr);
}

// Writes a file under path through a temporary one in the same folder,
// renamed once whole and synced, with write filling it.
template <class Write>
std::optional<std::string> WriteReplacing(const std::string& path, const Target& target, Write write) {
  // A new file gets the permissions of any new file (the umask applies); a
  // replacement starts private and takes the old file's before the contents.
  std::string temporary;
  int fd = CreateTemporary(FolderOf(target.path), target.exists ? 0600 : 0666, temporary);
  if (fd < 0) return Failure("cannot create a file beside", path, std::strerror(errno));
  if (target.exists) KeepOwnerAndMode(fd, target.info);
  std::FILE* file = fdopen(fd, "wb");
  if (file == nullptr) {
    int saved = errno;
    close(fd);
    RemoveTemporary(temporary);
    return Failure("cannot write", path, std::strerror(saved));
  }

  errno = 0;
  std::optional<std::string> failed = write(file);
  int writeErrno = 0;
  if (!failed && std::fflush(file) != 0) writeErrno = errno;
  if (!failed && writeErrno == 0 && fsync(fd) != 0) writeErrno = errno;
  if (std::fclose(file) != 0 && writeErrno == 0) writeErrno = errno;
  if (failed || writeErrno != 0) {
    RemoveTemporary(temporary);
    if (failed) return Failure("cannot write", path, *failed);
    return Failure("cannot write", path, std::strerror(writeErrno));
  }
  // The name is looked at again: something else may have been put there
  // while the file was written.
  Target now;
  if (std::optional<std::string> refused = FindTarget(path, now)) {
    RemoveTemporary(temporary);
    return refused;
  }
  if (std::rename(temporary.c_str(), now.path.c_str()) != 0) {
    int saved = errno;
    RemoveTemporary(temporary);
    return Failure("cannot rename the finished file to", path, std::strerror(saved));
  }
  SetSignalledTemporaryFile(nullptr);
  // The folder synced as well, so that a crash right after the run cannot
  // lose the new name. A folder that cannot be read, or a file system that
  // syncs no folders (EINVAL), gives nothing more to do; a failed sync is
  // said: the name may not be kept.
  int folder = open(FolderOf(now.path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder >= 0) {
    int syncErrno = fsync(folder) == 0 ? 0 : errno;
    close(folder);
    if (syncErrno != 0 && syncErrno != EINVAL)
      return Failure("cannot sync the folder of", path, std::strerror(syncErrno));
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::string> CheckReplaceableFile(const std::string& path) {
  Target target;
  if (std::optional<std::string> refused = FindTarget(path, target)) return refused;
  struct stat folder;
  if (stat(FolderOf(target.path).c_str(), &folder) != 0) return Failure("cannot write", path, std::strerror(errno));
  if (!S_ISDIR(folder.st_mode)) return Failure("cannot write", path, std::strerror(ENOTDIR));
  return std::nullopt;
}

std::optional<std::string> WriteReplacingFile(const std::string& path, const uint8_t* data, size_t size) {
  Target target;
  if (std::optional<std::string> refused = FindTarget(path, target)) return refused;
  return WriteReplacing(path, target, [&](std::FILE* file) -> std::optional<std::string> {
    if (size > 0 && std::fwrite(data, 1, size, file) != size) return std::string(std::strerror(errno));
    return std::nullopt;
  });
}

std::optional<std::string> WriteSnapshot(const std::string& path, const PixelPicture& picture) {
  Target target;
  if (std::optional<std::string> refused = FindTarget(path, target)) return refused;
  // The encoder is loaded once, before anything is created.
  static EncodePngFunction encode = nullptr;
  if (encode == nullptr) {
    std::string failure;
    encode = reinterpret_cast<EncodePngFunction>(LoadModuleEntry(kPngModuleFile, kEncodePngSymbol, &failure));
    if (encode == nullptr) return Failure("cannot write", path, "the PNG encoder cannot be loaded: " + failure);
  }
  return WriteReplacing(path, target, [&](std::FILE* file) -> std::optional<std::string> {
    PngFailure error;
    if (encode(file, picture, &error)) return std::nullopt;
    if (error.errorNumber != 0) return std::string(std::strerror(error.errorNumber));
    return std::string(error.message);
  });
}

}  // namespace mirquand
