// The device modules as the real program finds and loads them: only beside
// its own folder, also where there is no /proc, never beside the current
// folder; a module file that is no whole shared object is named and not
// loaded; the folder in the line that says so is quoted.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/process.h"
#include "tests/support/pseudo_terminal.h"
#include "tests/support/test_files.h"

namespace {

namespace fs = std::filesystem;
using mirquand::test::ExitedWith;
using mirquand::test::kNoNamespace;
using mirquand::test::Outcome;

const char kPath[] = "PATH=/usr/sbin:/usr/bin:/sbin:/bin";
const std::string kTitleLine = "Mirquand Vel\r\n";
const char* const kModules[] = {"mirquand_png.so", "mirquand_terminal.so", "mirquand_window.so"};

// The emulator's words before the program, in a cross build.
std::vector<std::string> EmulatorWords() {
  std::vector<std::string> words;
  std::istringstream all(MIRQUAND_EMULATOR_WORDS);
  for (std::string word; std::getline(all, word, '|');)
    if (!word.empty()) words.push_back(word);
  return words;
}

struct Start {
  std::string program;  // as handed to execve: absolute, or relative to the folder
  std::string folder;   // the current folder
  std::vector<std::string> env;
  bool withoutProc = false;  // in a mount namespace of its own, an empty /proc
  bool byHandle = false;     // started through an open handle: no path leads to it
};

// Runs the program to its end (or kills it at the deadline: status -1), with
// standard input /dev/null and standard output and error captured.
Outcome RunStarted(const Start& start) {
  mirquand::test::Launch launch;
  launch.argv = EmulatorWords();
  launch.argv.push_back(start.program);
  launch.env = start.env;
  launch.directory = start.folder;
  launch.emptyProc = start.withoutProc;
  launch.byHandle = start.byHandle;
  return mirquand::test::Run(launch);
}

bool IsPng(const fs::path& path) { return mirquand::test::ReadFile(path).rfind("\x89PNG\r\n\x1a\n", 0) == 0; }

bool OneLine(const std::string& text) { return !text.empty() && text.find('\n') == text.size() - 1; }

std::string Described(const Outcome& outcome) {
  std::string text = "status " + std::to_string(outcome.status);
  if (WIFSIGNALED(outcome.status)) text += " (signal " + std::to_string(WTERMSIG(outcome.status)) + ")";
  return text + ", standard error: " + outcome.err;
}

void Copy(const fs::path& from, const fs::path& to) {
  fs::create_directories(to.parent_path());
  fs::copy_file(from, to, fs::copy_options::overwrite_existing);
}

// The offset halfway through the largest loaded segment of a 32-bit or
// 64-bit ELF file of either byte order (a debug build keeps its symbols after the
// segments, so that half the file may still hold them all).
uintmax_t MiddleOfLargestSegment(const fs::path& path) {
  const std::string bytes = mirquand::test::ReadFile(path);
  const bool little = bytes.size() > 5 && bytes[5] == 1;  // EI_DATA: ELFDATA2LSB
  auto number = [&](size_t at, int size) {
    uintmax_t value = 0;
    for (int i = 0; i < size; ++i) {
      size_t index = at + static_cast<size_t>(little ? size - 1 - i : i);
      value = value << 8 | static_cast<unsigned char>(bytes.at(index));
    }
    return value;
  };
  const bool wide = bytes.at(4) == 2;  // EI_CLASS: ELFCLASS64, else ELFCLASS32
  EXPECT_TRUE(wide || bytes.at(4) == 1) << "not an ELF file";
  // The program headers' place and size, and in each its offset and size in the file.
  const int word = wide ? 8 : 4;
  uintmax_t headers = number(wide ? 0x20 : 0x1C, word), entry = number(wide ? 0x36 : 0x2A, 2),
            count = number(wide ? 0x38 : 0x2C, 2), middle = 0, largest = 0;
  for (uintmax_t i = 0; i < count; ++i) {
    size_t at = static_cast<size_t>(headers + i * entry);
    if (number(at, 4) != 1) continue;  // PT_LOAD
    uintmax_t offset = number(at + (wide ? 8 : 4), word), size = number(at + (wide ? 0x20 : 0x10), word);
    if (size > largest) {
      largest = size;
      middle = offset + size / 2;
    }
  }
  EXPECT_GT(largest, 0u) << "no loaded segment";
  return middle;
}

class Modules : public ::testing::Test {
 protected:
  void SetUp() override { dir_ = mirquand::test::MakeTempDir("module"); }
  void TearDown() override { fs::remove_all(dir_); }

  // The program and its modules copied to <folder>/bin and
  // <folder>/lib/mirquand/devices, as an install lays them out.
  fs::path CopyProgram(const fs::path& folder) {
    Copy(MIRQUAND_PROGRAM_FILE, folder / "bin/mirquand");
    for (const char* module : kModules)
      Copy(fs::path(MIRQUAND_MODULE_FOLDER) / module, folder / "lib/mirquand/devices" / module);
    return folder / "bin/mirquand";
  }

  fs::path dir_;
};

// Without /proc the program's folder is found from the path it was started
// by; modules planted in ../lib/mirquand/devices beside the current folder
// are never loaded, also where the program's folder cannot be found at all.
TEST_F(Modules, WithoutProcNoModuleIsLoadedFromBesideTheCurrentFolder) {
#ifdef MIRQUAND_EMULATED
  GTEST_SKIP() << "the emulator itself needs /proc";
#endif
#ifdef MIRQUAND_SANITIZED
  GTEST_SKIP() << "the sanitizer's run-time reads /proc and says so on standard error where there is none";
#endif
  fs::path program = CopyProgram(dir_ / "installed");
  fs::path work = dir_ / "work";
  fs::create_directories(work);
  for (const char* module : kModules) Copy(PLANTED_MODULE, dir_ / "lib/mirquand/devices" / module);
  fs::path mark = dir_ / "mark";
  const struct {
    const char* what;
    std::string path;
    bool byHandle;
    bool found;  // the program's folder, and so the real encoder
  } cases[] = {
      {"started by its absolute path", program.string(), false, true},
      {"started by a path relative to the current folder", "../installed/bin/mirquand", false, true},
      {"started through an open handle", program.string(), true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::path snapshot = dir_ / "picture.png";
    Start start;
    start.program = c.path;
    start.folder = work.string();
    start.withoutProc = true;
    start.byHandle = c.byHandle;
    start.env = {kPath, "MIRQUAND_DISPLAY=none", "MIRQUAND_SNAPSHOT=" + snapshot.string(),
                 "PLANTED_MODULE_MARK=" + mark.string()};
    Outcome outcome = RunStarted(start);
    if (ExitedWith(outcome.status, kNoNamespace)) GTEST_SKIP() << "no mount namespace of its own may be made here";
    EXPECT_FALSE(fs::exists(mark)) << "a planted module was loaded";
    EXPECT_EQ(outcome.out, kTitleLine);
    if (c.found) {
      EXPECT_TRUE(ExitedWith(outcome.status, 0)) << Described(outcome);
      EXPECT_EQ(outcome.err, "");
      EXPECT_TRUE(IsPng(snapshot));
    } else {
      // Without its encoder the snapshot cannot be written: one line, status 1.
      EXPECT_TRUE(ExitedWith(outcome.status, 1)) << Described(outcome);
      EXPECT_TRUE(OneLine(outcome.err)) << outcome.err;
      EXPECT_NE(outcome.err.find(snapshot.string()), std::string::npos) << outcome.err;
      EXPECT_NE(outcome.err.find("the program's folder cannot be found"), std::string::npos) << outcome.err;
      EXPECT_FALSE(fs::exists(snapshot));
    }
    fs::remove(mark);
    fs::remove(snapshot);
  }
}

// A module file that is no whole shared object: one line naming it, then
// what the run does without that module (no snapshot and status 1 without
// the encoder; nothing shown without the window's module). No fault, no
// wait on a FIFO.
TEST_F(Modules, AModuleThatIsNoWholeSharedObjectIsNamedAndNotLoaded) {
  fs::path program = CopyProgram(dir_ / "installed");
  fs::path devices = dir_ / "installed/lib/mirquand/devices";
  const struct {
    const char* what;
    void (*spoil)(const fs::path& module);
    const char* reason;
  } defects[] = {
      {"cut in its largest segment", [](const fs::path& m) { fs::resize_file(m, MiddleOfLargestSegment(m)); },
       "is not a whole shared object"},
      {"truncated within its headers", [](const fs::path& m) { fs::resize_file(m, 100); },
       "is not a whole shared object"},
      {"empty", [](const fs::path& m) { fs::resize_file(m, 0); }, "is not a whole shared object"},
      {"a FIFO",
       [](const fs::path& m) {
         fs::remove(m);
         mkfifo(m.c_str(), 0644);
       },
       "is not a regular file"},
      {"a folder",
       [](const fs::path& m) {
         fs::remove(m);
         fs::create_directory(m);
       },
       "is not a regular file"},
  };
  const struct {
    const char* module;
    const char* display;
    int exitCode;
    const char* said;  // the start of the line
  } uses[] = {
      {"mirquand_png.so", "none", 1, "mirquand: cannot write "},
      {"mirquand_window.so", "window", 0, "mirquand: MIRQUAND_DISPLAY=window: the window device cannot be loaded: "},
  };
  for (const auto& use : uses) {
    for (const auto& defect : defects) {
      SCOPED_TRACE(std::string(use.module) + " " + defect.what);
      fs::path module = devices / use.module;
      defect.spoil(module);
      fs::path snapshot = dir_ / "picture.png";
      Start start;
      start.program = program.string();
      start.folder = dir_.string();
      start.env = {kPath, std::string("MIRQUAND_DISPLAY=") + use.display, "DISPLAY=:1999999",
                   "MIRQUAND_SNAPSHOT=" + snapshot.string()};
      Outcome outcome = RunStarted(start);
      EXPECT_TRUE(ExitedWith(outcome.status, use.exitCode)) << Described(outcome);
      EXPECT_EQ(outcome.out, kTitleLine);
      EXPECT_TRUE(OneLine(outcome.err)) << outcome.err;
      EXPECT_EQ(outcome.err.rfind(use.said, 0), 0u) << outcome.err;
      EXPECT_NE(outcome.err.find(module.string()), std::string::npos) << outcome.err;
      EXPECT_NE(outcome.err.find(defect.reason), std::string::npos) << outcome.err;
      EXPECT_EQ(IsPng(snapshot), use.exitCode == 0) << "the snapshot is written where its encoder is whole";
      fs::remove_all(module);
      fs::remove(snapshot);
      Copy(fs::path(MIRQUAND_MODULE_FOLDER) / use.module, module);
    }
  }
}

// The line that says a module cannot be loaded quotes its path as the other
// diagnostics quote a setting's value: no control of a folder's name reaches
// the terminal.
TEST_F(Modules, TheFolderInTheLineIsQuoted) {
  const std::string name = "odd\x1b]0;title\a\n";
  fs::path program = CopyProgram(dir_ / name);
  fs::remove(dir_ / name / "lib/mirquand/devices/mirquand_png.so");
  fs::path snapshot = dir_ / "picture.png";
  Start start;
  start.program = program.string();
  start.folder = dir_.string();
  start.env = {kPath, "MIRQUAND_DISPLAY=none", "MIRQUAND_SNAPSHOT=" + snapshot.string()};
  Outcome outcome = RunStarted(start);
  EXPECT_TRUE(ExitedWith(outcome.status, 1)) << Described(outcome);
  EXPECT_TRUE(OneLine(outcome.err)) << outcome.err;
  EXPECT_EQ(outcome.err.find('\x1b'), std::string::npos) << outcome.err;
  EXPECT_EQ(outcome.err.find('\a'), std::string::npos) << outcome.err;
  std::string quoted = "\"";
  quoted += dir_.string();
  quoted += "/odd\\x1B]0;title\\x07\\n/lib/mirquand/devices/mirquand_png.so\": ";
  EXPECT_NE(outcome.err.find(quoted), std::string::npos) << outcome.err;
}

}  // namespace
