// Files, folders, commands and captured output, as the tests of several
// subsystems use them.
#pragma once

#include <unistd.h>

#include <cstdio>
#include <string>

namespace mirquand::test {

// A fresh folder /tmp/mirquand-<purpose>-XXXXXX; throws when none can be made.
std::string MakeTempDir(const std::string& purpose);

// A folder of MakeTempDir's, removed with everything in it when the object
// goes, so that a test leaves nothing behind in /tmp.
class TempFolder {
 public:
  explicit TempFolder(const std::string& purpose) : path_(MakeTempDir(purpose)) {}
  ~TempFolder();
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
  const std::string& Path() const { return path_; }

 private:
  std::string path_;
};

// The whole file, byte for byte; empty when it cannot be read.
std::string ReadFile(const std::string& path);

struct CommandResult {
  int status = -1;     // as pclose gives it; -1 when the shell could not start
  std::string output;  // what the command wrote to standard output
};

// Runs a shell command to its end.
CommandResult RunCommand(const std::string& command);

// Everything written to the handle while f runs. The handle writes to a
// temporary file meanwhile, so that any amount of output is taken.
template <class F>
std::string CaptureHandle(int handle, F f) {
  std::FILE* file = std::tmpfile();
  if (file == nullptr) return "no temporary file";
  std::fflush(nullptr);
  int saved = dup(handle);
  dup2(fileno(file), handle);
  f();
  dup2(saved, handle);
  close(saved);
  std::string out;
  std::rewind(file);
  char buffer[4096];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0) out.append(buffer, n);
  std::fclose(file);
  return out;
}

}  // namespace mirquand::test
