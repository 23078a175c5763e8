/*
 * Makes temporary folders and removes them with their contents, reads files whole, and runs shell
 * commands to their end while collecting their output.
 */
#include "tests/support/test_files.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace mirquand::test {

std::string MakeTempDir(const std::string& purpose) {
  std::string pattern = "/tmp/mirquand-" + purpose + "-XXXXXX";
  // mkdtemp writes its chosen characters over the six X's in place, so pattern holds the real path
  // afterwards.
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp " + pattern + " failed");
  return pattern;
}

TempFolder::~TempFolder() {
  // An exception leaving a destructor would end the process, so a failed removal is reported here
  // and dropped.
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream contents;
  contents << in.rdbuf();
  return contents.str();
}

CommandResult RunCommand(const std::string& command) {
  CommandResult result;
  std::FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return result;
  char chunk[4096];
  size_t n;
  while ((n = std::fread(chunk, 1, sizeof chunk, pipe)) > 0) result.output.append(chunk, n);
  result.status = pclose(pipe);
  return result;
}

}  // namespace mirquand::test
