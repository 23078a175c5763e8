// Hostile surroundings, run against the real program: snapshot names that are
// no regular file, links, long names, kept modes, resource limits (prlimit),
// signals at chosen moments of the snapshot's write (strace), device names in
// a private mount namespace, setting values with controls in them, and
// terminals that claim too much, understand nothing or cannot be opened. Each
// case: how the run ended, what standard error said, the files left.
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/support/process.h"
#include "tests/support/pseudo_terminal.h"
#include "tests/support/test_files.h"

namespace {

namespace fs = std::filesystem;
using mirquand::test::ExitedWith;
using mirquand::test::kPatienceMilliseconds;
using mirquand::test::Launch;
using mirquand::test::Outcome;
using mirquand::test::PseudoTerminal;
using mirquand::test::TerminalLaunch;
using mirquand::test::TerminalOptions;

const std::string kTitleLine = "Mirquand Vel\r\n";
const std::string kPrompt = "Hit any key to return to system";
const char kPath[] = "PATH=/usr/sbin:/usr/bin:/sbin:/bin";

bool Executable(const std::string& path) { return access(path.c_str(), X_OK) == 0; }

// The program, or the program under a wrapper (prlimit, strace, unshare),
// on the memory device.
Launch Program(std::vector<std::string> env, std::vector<std::string> wrapper = {}) {
  Launch launch;
  launch.argv = wrapper;
  launch.argv.push_back(MIRQUAND_PROGRAM);
  launch.env = {"MIRQUAND_DISPLAY=none", kPath};
  launch.env.insert(launch.env.end(), env.begin(), env.end());
  return launch;
}

// The folder's entries by name, sorted, marked by kind: "name/" a folder,
// "name|" a FIFO, "name -> text" a symbolic link, the bare name a file.
std::vector<std::string> Listing(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) {
    std::string name = entry.path().filename();
    fs::file_status status = fs::symlink_status(entry.path());
    if (fs::is_symlink(status))
      name += " -> " + fs::read_symlink(entry.path()).string();
    else if (fs::is_directory(status))
      name += "/";
    else if (fs::is_fifo(status))
      name += "|";
    names.push_back(name);
  }
  std::sort(names.begin(), names.end());
  return names;
}

Launch Plain(std::vector<std::string> argv) {
  Launch launch;
  launch.argv = std::move(argv);
  launch.env = {kPath};
  return launch;
}

bool IsPng(const fs::path& path) { return mirquand::test::ReadFile(path).rfind("\x89PNG\r\n\x1a\n", 0) == 0; }

bool OneLine(const std::string& text) { return !text.empty() && text.find('\n') == text.size() - 1; }

// Exactly one line on standard error, naming the path and the reason.
void ExpectOneLineNaming(const std::string& err, const std::string& path, const std::string& reason) {
  EXPECT_TRUE(OneLine(err)) << err;
  EXPECT_NE(err.find(path), std::string::npos) << err;
  EXPECT_NE(err.find(reason), std::string::npos) << err;
}

class Faults : public ::testing::Test {
 protected:
  void SetUp() override { dir_ = mirquand::test::MakeTempDir("frame"); }
  void TearDown() override { fs::remove_all(dir_); }
  std::string dir_;
};

struct SnapshotCase {
  const char* what;
  std::function<void(const fs::path& dir)> prepare;
  std::string name;                  // MIRQUAND_SNAPSHOT, in the folder
  std::vector<std::string> wrapper;  // e.g. a resource limit
  int exitCode;
  const char* reason;             // on standard error; nullptr: nothing said
  std::vector<std::string> left;  // the folder afterwards
  const char* picture;            // the file that holds the picture, or nullptr
};

TEST_F(Faults, SnapshotNamesAndLimits) {
  const std::string longest(251, 'n'), tooLong(252, 'n');
  const SnapshotCase cases[] = {
      {"a FIFO",
       [](const fs::path& d) { mkfifo((d / "fifo").c_str(), 0644); },
       "fifo",
       {},
       1,
       "Is a FIFO, not a regular file",
       {"fifo|"},
       nullptr},
      {"a link to a folder",
       [](const fs::path& d) {
         fs::create_directory(d / "folder");
         fs::create_symlink("folder", d / "link");
       },
       "link",
       {},
       1,
       "Is a directory",
       {"folder/", "link -> folder"},
       nullptr},
      {"a link to a file",
       [](const fs::path& d) {
         std::ofstream(d / "old.png") << "old";
         fs::create_symlink("old.png", d / "link.png");
       },
       "link.png",
       {},
       0,
       nullptr,
       {"link.png -> old.png", "old.png"},
       "old.png"},
      {"a link to no file yet",
       [](const fs::path& d) { fs::create_symlink("new.png", d / "link.png"); },
       "link.png",
       {},
       0,
       nullptr,
       {"link.png -> new.png", "new.png"},
       "new.png"},
      {"a name of 255 bytes", nullptr, longest + ".png", {}, 0, nullptr, {longest + ".png"}, nullptr},
      {"a name of 249 bytes",
       nullptr,
       longest.substr(6) + ".png",
       {},
       0,
       nullptr,
       {longest.substr(6) + ".png"},
       nullptr},
      {"a name of 256 bytes", nullptr, tooLong + ".png", {}, 1, "File name too long", {}, nullptr},
      {"a file-size limit below the picture's size",
       nullptr,
       "picture.png",
       {"/usr/bin/prlimit", "--fsize=4096"},
       1,
       "File too large",
       {},
       nullptr},
  };
  for (const SnapshotCase& c : cases) {
    SCOPED_TRACE(c.what);
    if (!c.wrapper.empty() && !Executable(c.wrapper[0])) {
      ADD_FAILURE() << c.wrapper[0] << " is missing";
      continue;
    }
    fs::path folder = fs::path(dir_) / "case";
    fs::create_directory(folder);
    if (c.prepare) c.prepare(folder);
    std::string path = (folder / c.name).string();
    Outcome outcome = mirquand::test::Run(Program({"MIRQUAND_SNAPSHOT=" + path}, c.wrapper));
    EXPECT_TRUE(ExitedWith(outcome.status, c.exitCode)) << outcome.status;
    EXPECT_EQ(outcome.out, kTitleLine);
    if (c.reason != nullptr) {
      ExpectOneLineNaming(outcome.err, path, c.reason);
    } else {
      EXPECT_EQ(outcome.err, "");
    }
    EXPECT_EQ(Listing(folder), c.left);
    if (c.picture != nullptr) {
      EXPECT_TRUE(IsPng(folder / c.picture));
    } else if (c.exitCode == 0) {
      EXPECT_TRUE(IsPng(path));
    }
    fs::remove_all(folder);
  }
}

// The kernel's rule for links in a folder that is sticky and that everyone
// may write to (/tmp): an open follows one only when the link is the
// follower's own or the folder's owner's. Run as root, a link that another
// user planted there must lead nowhere: nothing is written or made.
TEST_F(Faults, ALinkInAStickyFolderOpenToAllIsFollowedOnlyAsTheKernelWould) {
  if (geteuid() != 0) GTEST_SKIP() << "links of another user need root to be made";
  constexpr uid_t kNobody = 65534;
  const struct {
    const char* what;
    mode_t folderMode;
    uid_t folderOwner, linkOwner;
    bool existing;  // the link leads to a file that exists
    bool followed;
  } cases[] = {
      {"another user's link to a file", 01777, 0, kNobody, true, false},
      {"another user's dangling link", 01777, 0, kNobody, false, false},
      {"the user's own link to a file", 01777, 0, 0, true, true},
      {"the user's own dangling link", 01777, 0, 0, false, true},
      {"the folder owner's link", 01777, kNobody, kNobody, true, true},
      {"the folder owner's dangling link", 01777, kNobody, kNobody, false, true},
      {"another user's link, the folder not sticky", 0777, 0, kNobody, true, true},
      {"another user's link, the folder sticky but closed to others", 01775, 0, kNobody, false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::path shared = fs::path(dir_) / "shared", victim = fs::path(dir_) / "victim";
    fs::create_directory(shared);
    fs::create_directory(victim);
    ASSERT_EQ(chown(shared.c_str(), c.folderOwner, 0), 0);
    ASSERT_EQ(chmod(shared.c_str(), c.folderMode), 0);
    if (c.existing) std::ofstream(victim / "file") << "precious";
    fs::path link = shared / "picture.png";
    fs::create_symlink(victim / "file", link);
    ASSERT_EQ(lchown(link.c_str(), c.linkOwner, 0), 0);
    Outcome outcome = mirquand::test::Run(Program({"MIRQUAND_SNAPSHOT=" + link.string()}));
    EXPECT_EQ(outcome.out, kTitleLine);
    EXPECT_EQ(Listing(shared), std::vector<std::string>{"picture.png -> " + (victim / "file").string()});
    if (c.followed) {
      EXPECT_TRUE(ExitedWith(outcome.status, 0)) << outcome.status << outcome.err;
      EXPECT_EQ(outcome.err, "");
      EXPECT_TRUE(IsPng(victim / "file"));
    } else {
      EXPECT_TRUE(ExitedWith(outcome.status, 1)) << outcome.status;
      ExpectOneLineNaming(outcome.err, link.string(), "Permission denied");
      EXPECT_EQ(Listing(victim), c.existing ? std::vector<std::string>{"file"} : std::vector<std::string>{});
      if (c.existing) {
        EXPECT_TRUE(mirquand::test::ReadFile(victim / "file") == "precious") << "the file is written";
      }
    }
    fs::remove_all(shared);
    fs::remove_all(victim);
  }
}

// A chain of links is judged link by link: the user's own link, outside any
// shared folder, that leads to another user's link in a sticky folder open to
// all stops there.
TEST_F(Faults, AChainOfLinksStopsAtTheFirstThatTheKernelWouldNotFollow) {
  if (geteuid() != 0) GTEST_SKIP() << "links of another user need root to be made";
  fs::path shared = fs::path(dir_) / "shared";
  fs::create_directory(shared);
  ASSERT_EQ(chmod(shared.c_str(), 01777), 0);
  std::ofstream(fs::path(dir_) / "victim") << "precious";
  fs::create_symlink(fs::path(dir_) / "victim", shared / "planted");
  ASSERT_EQ(lchown((shared / "planted").c_str(), 65534, 65534), 0);
  fs::path own = fs::path(dir_) / "own.png";
  fs::create_symlink(shared / "planted", own);
  Outcome outcome = mirquand::test::Run(Program({"MIRQUAND_SNAPSHOT=" + own.string()}));
  EXPECT_TRUE(ExitedWith(outcome.status, 1)) << outcome.status;
  ExpectOneLineNaming(outcome.err, own.string(), "Permission denied");
  EXPECT_NE(outcome.err.find((shared / "planted").string()), std::string::npos) << outcome.err;
  EXPECT_TRUE(mirquand::test::ReadFile(fs::path(dir_) / "victim") == "precious") << "the file is written";
  EXPECT_EQ(Listing(dir_),
            (std::vector<std::string>{"own.png -> " + (shared / "planted").string(), "shared/", "victim"}));
  EXPECT_EQ(Listing(shared), std::vector<std::string>{"planted -> " + (fs::path(dir_) / "victim").string()});
}

TEST_F(Faults, AReplacedSnapshotKeepsItsModeAndOwner) {
  fs::path path = fs::path(dir_) / "private.png";
  std::ofstream(path) << "old";
  ASSERT_EQ(chmod(path.c_str(), 0600), 0);
  bool root = geteuid() == 0;
  if (root) {
    ASSERT_EQ(chown(path.c_str(), 65534, 65534), 0);  // nobody, nogroup
  }
  Outcome outcome = mirquand::test::Run(Program({"MIRQUAND_SNAPSHOT=" + path.string()}));
  EXPECT_TRUE(ExitedWith(outcome.status, 0)) << outcome.status << outcome.err;
  struct stat info;
  ASSERT_EQ(stat(path.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0600u);
  if (root) {
    EXPECT_EQ(info.st_uid, 65534u);
    EXPECT_EQ(info.st_gid, 65534u);
  }
  EXPECT_TRUE(IsPng(path));
  EXPECT_EQ(Listing(dir_), std::vector<std::string>{"private.png"});
}

TEST_F(Faults, BeyondTheFileSizeLimitTheTitleWriteFailsAndTheRunEndsNormally) {
  if (!Executable("/usr/bin/prlimit")) GTEST_SKIP() << "prlimit is missing";
  // Standard output is a file: with a limit of 0 bytes every write to it fails.
  Outcome outcome = mirquand::test::Run(Program({}, {"/usr/bin/prlimit", "--fsize=0"}));
  EXPECT_FALSE(WIFSIGNALED(outcome.status)) << "killed by signal " << WTERMSIG(outcome.status);
  EXPECT_TRUE(ExitedWith(outcome.status, 0)) << outcome.status;
  EXPECT_EQ(outcome.out, "");
}

// strace delivers the signal as the program enters the system call: fchmod
// when the temporary file is new and empty (the old file's mode is being
// given to it), fsync when the whole picture is in it but not yet renamed.
TEST_F(Faults, ASignalDuringTheSnapshotWriteLeavesNoTemporaryFile) {
  const std::string strace = "/usr/bin/strace";
  if (!Executable(strace) ||
      !ExitedWith(mirquand::test::Run(Plain({strace, "-qq", "-o", "/dev/null", "/bin/true"})).status, 0))
    GTEST_SKIP() << "strace is missing or may not trace here";
  fs::path folder = fs::path(dir_);
  const struct {
    int number;
    const char* name;
  } signals[] = {{SIGTERM, "SIGTERM"}, {SIGHUP, "SIGHUP"}, {SIGQUIT, "SIGQUIT"}};
  for (const char* call : {"fchmod", "fsync"}) {
    for (const auto& [signal, name] : signals) {
      SCOPED_TRACE(std::string(call) + " " + name);
      std::ofstream(folder / "picture.png") << "old";
      std::vector<std::string> wrapper = {strace, "-qq",
                                          "-o",   "/dev/null",
                                          "-e",   std::string("trace=") + call,
                                          "-e",   std::string("inject=") + call + ":signal=" + name};
      Outcome outcome =
          mirquand::test::Run(Program({"MIRQUAND_SNAPSHOT=" + (folder / "picture.png").string()}, wrapper));
      EXPECT_TRUE(WIFSIGNALED(outcome.status) && WTERMSIG(outcome.status) == signal) << outcome.status;
      EXPECT_EQ(Listing(folder), std::vector<std::string>{"picture.png"});
      EXPECT_EQ(mirquand::test::ReadFile(folder / "picture.png"), "old") << "the old picture stays whole";
      EXPECT_EQ(outcome.err, "");
    }
  }
}

// The new name is on disk only once its folder is synced: after the rename
// the folder is opened and synced, and a failure of that sync is said and
// gives status 1, the picture being under its name but not surely kept.
TEST_F(Faults, TheSnapshotsFolderIsSyncedAfterTheRename) {
  const std::string strace = "/usr/bin/strace";
  if (!Executable(strace) ||
      !ExitedWith(mirquand::test::Run(Plain({strace, "-qq", "-o", "/dev/null", "/bin/true"})).status, 0))
    GTEST_SKIP() << "strace is missing or may not trace here";
  fs::path folder = fs::path(dir_) / "pictures", path = folder / "picture.png", trace = fs::path(dir_) / "trace";
  fs::create_directory(folder);
  Outcome outcome = mirquand::test::Run(Program(
      {"MIRQUAND_SNAPSHOT=" + path.string()},
      {strace, "-qq", "-o", trace.string(), "-e", "trace=openat,open,rename,renameat,renameat2,fsync,fdatasync"}));
  ASSERT_TRUE(ExitedWith(outcome.status, 0)) << outcome.status << outcome.err;
  ASSERT_TRUE(IsPng(path));
  // In the order made: the rename to the name, the folder opened, synced.
  std::ifstream in(trace);
  bool renamed = false;
  std::string handle;
  bool synced = false;
  for (std::string line; std::getline(in, line);) {
    if (!renamed && line.find("rename") != std::string::npos &&
        line.find('"' + path.string() + '"') != std::string::npos)
      renamed = true;
    if (renamed && handle.empty() && line.find("open") != std::string::npos &&
        line.find('"' + folder.string() + '"') != std::string::npos && line.find("O_DIRECTORY") != std::string::npos &&
        line.rfind(" = ") != std::string::npos)
      handle = line.substr(line.rfind(" = ") + 3);
    if (!handle.empty() &&
        (line.rfind("fsync(" + handle + ")", 0) == 0 || line.rfind("fdatasync(" + handle + ")", 0) == 0))
      synced = line.find(" = 0") != std::string::npos;
  }
  EXPECT_TRUE(renamed) << "no rename to the name";
  EXPECT_FALSE(handle.empty()) << "the folder is not opened after the rename";
  EXPECT_TRUE(synced) << "the folder is not synced after the rename";

  // The folder's sync, the second, fails.
  fs::remove(path);
  outcome = mirquand::test::Run(
      Program({"MIRQUAND_SNAPSHOT=" + path.string()}, {strace, "-qq", "-o", "/dev/null", "-e", "trace=fsync,fdatasync",
                                                       "-e", "inject=fsync,fdatasync:error=EIO:when=2"}));
  EXPECT_TRUE(ExitedWith(outcome.status, 1)) << outcome.status;
  ExpectOneLineNaming(outcome.err, path.string(), "Input/output error");
  EXPECT_NE(outcome.err.find("folder"), std::string::npos) << outcome.err;
  EXPECT_EQ(Listing(folder), std::vector<std::string>{"picture.png"});
}

// A tmpfs over /dev in a mount namespace of its own, with the nodes made
// afresh: the host's /dev is never the target.
TEST_F(Faults, DeviceNamesAreRefusedAndLeftAlone) {
  const std::string unshare = "/usr/bin/unshare";
  const std::vector<std::string> isolated = {unshare, "-m", "--propagation", "private", "/bin/sh", "-c"};
  auto probe = isolated;
  probe.push_back("mount -t tmpfs tmpfs /dev");
  if (!Executable(unshare) || !ExitedWith(mirquand::test::Run(Plain(probe)).status, 0))
    GTEST_SKIP() << "no private mount namespace may be made here";
  const std::string script =
      "set -e\n"
      "mount -t tmpfs tmpfs /dev\n"
      "mknod -m 666 /dev/null c 1 3\n"
      "mknod -m 666 /dev/full c 1 7\n"
      "ln -s /proc/self/fd /dev/fd\n"
      "ln -s /proc/self/fd/1 /dev/stdout\n"
      "set +e\n"
      "MIRQUAND_SNAPSHOT=\"$1\" \"$2\"\n"
      "status=$?\n"
      "stat -c '%n %F %t:%T' /dev/* > \"$3\"\n"
      "exit $status\n";
  const std::vector<std::string> unchanged = {"/dev/fd symbolic link 0:0", "/dev/full character special file 1:7",
                                              "/dev/null character special file 1:3", "/dev/stdout symbolic link 0:0"};
  const struct {
    const char* path;
    const char* reason;
  } cases[] = {
      {"/dev/null", "Is a character device, not a regular file"},
      {"/dev/full", "Is a character device, not a regular file"},
      // Standard output is a file here: that file keeps the title alone.
      {"/dev/stdout", "Is an open handle of a process, not a regular file"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    std::string listing = dir_ + "/dev";
    Launch launch;
    launch.argv = isolated;
    launch.argv.insert(launch.argv.end(), {script, "sh", c.path, MIRQUAND_PROGRAM, listing});
    launch.env = {"MIRQUAND_DISPLAY=none", kPath};
    Outcome outcome = mirquand::test::Run(launch);
    EXPECT_TRUE(ExitedWith(outcome.status, 1)) << outcome.status;
    EXPECT_EQ(outcome.out, kTitleLine);
    ExpectOneLineNaming(outcome.err, c.path, c.reason);
    std::vector<std::string> after;
    std::ifstream in(listing);
    for (std::string line; std::getline(in, line);) after.push_back(line);
    EXPECT_EQ(after, unchanged);
  }
}

TEST_F(Faults, SettingValuesInDiagnosticsCannotSplitTheLineOrReachTheTerminal) {
  const struct {
    std::string setting;
    std::string shown;  // as the line gives it
  } cases[] = {
      {"MIRQUAND_DISPLAY=bad\nline\x1b[2J", "MIRQUAND_DISPLAY=\"bad\\nline\\x1B[2J\""},
      {"MIRQUAND_SNAPSHOT=" + dir_ + "/no\nsuch/\x1b]0;title\a.png",
       "\"" + dir_ + "/no\\nsuch/\\x1B]0;title\\x07.png\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.shown);
    // In a session of its own: the unknown display setting means "auto",
    // which must find no terminal to draw on.
    Launch launch = Program({}, {"/usr/bin/setsid", "-w"});
    launch.env.insert(launch.env.begin(), c.setting);  // the first one counts
    Outcome outcome = mirquand::test::Run(launch);
    EXPECT_TRUE(OneLine(outcome.err)) << outcome.err;
    EXPECT_NE(outcome.err.find(c.shown), std::string::npos) << outcome.err;
    EXPECT_EQ(outcome.err.find('\x1b'), std::string::npos) << outcome.err;
    EXPECT_EQ(outcome.err.find('\a'), std::string::npos) << outcome.err;
  }
}

// On a pseudo-terminal of the size given, standard error to a file.
class TerminalFaults : public Faults {
 protected:
  TerminalLaunch OnTerminal(std::vector<std::string> env, std::vector<std::string> wrapper = {}) const {
    Launch launch = Program(env, wrapper);
    launch.env.erase(launch.env.begin());  // the display is the terminal's
    return mirquand::test::OnTerminal(launch, ErrorPath());
  }
  std::string ErrorPath() const { return dir_ + "/err"; }
  std::string Err() const { return mirquand::test::ReadFile(ErrorPath()); }
};

TEST_F(TerminalFaults, AHugeCellIsBelievedOnlyUpToARealScreen) {
  // One cell of 20000 x 20000 pixels: before, an allocation of many
  // gigabytes and a crash on the alternate screen.
  TerminalOptions terminal = mirquand::test::BareTerminal(/*echo=*/false);
  terminal.columns = terminal.rows = 1;
  terminal.pixelWidth = terminal.pixelHeight = 20000;
  PseudoTerminal session(terminal);
  session.Start(OnTerminal({"TERM=xterm-256color", "MIRQUAND_DISPLAY=sixel"}));
  int status = session.Finish(kPatienceMilliseconds);
  EXPECT_TRUE(ExitedWith(status, 0)) << status << " " << Err();
  const std::string& out = session.Output();
  size_t enter = out.find("\x1b[?1049h"), image = out.rfind("\x1bP"), leave = out.rfind("\x1b[?1049l");
  ASSERT_NE(image, std::string::npos);
  EXPECT_LT(enter, image);
  EXPECT_NE(leave, std::string::npos);
  EXPECT_LT(image, leave);
  // Raster attributes "pan;pad;width;height": within the sixel limit.
  size_t raster = out.find('"', image);
  ASSERT_NE(raster, std::string::npos);
  int pan = 0, pad = 0, width = 0, height = 0;
  ASSERT_EQ(std::sscanf(out.c_str() + raster, "\"%d;%d;%d;%d", &pan, &pad, &width, &height), 4);
  EXPECT_EQ(width, 1000);
  EXPECT_EQ(height, 996);
}

TEST_F(TerminalFaults, ATerminalThatCannotBeOpenedIsNotTakenForAMonochromeOne) {
  if (!Executable("/usr/bin/prlimit")) GTEST_SKIP() << "prlimit is missing";
#ifdef MIRQUAND_SANITIZED
  GTEST_SKIP() << "the sanitizer's vptr check needs a pipe of its own to read memory, and fails without one";
#endif
  // Four descriptors: the three standard ones and the terminal; its
  // terminfo entry cannot be read.
  PseudoTerminal session(mirquand::test::BareTerminal(/*echo=*/false));
  session.Start(OnTerminal({"TERM=xterm-256color"}, {"/usr/bin/prlimit", "--nofile=4"}));
  int status = session.Finish(kPatienceMilliseconds);
  EXPECT_TRUE(ExitedWith(status, 0)) << status;
  EXPECT_EQ(Err(), "mirquand: the terminal cannot be opened: Too many open files (none is used)\n");
  EXPECT_EQ(session.Output().find("Illegal function call"), std::string::npos) << session.Output();
  EXPECT_EQ(session.Output().find(kPrompt), std::string::npos);
}

TEST_F(TerminalFaults, ADumbTerminalGetsNoControlSequence) {
  PseudoTerminal session(mirquand::test::BareTerminal(/*echo=*/false));
  session.Start(OnTerminal({"TERM=dumb"}));
  ASSERT_TRUE(session.AwaitOutput(kPrompt, kPatienceMilliseconds)) << session.Output();
  // A key typed before the prompt's wait would be discarded: typed once the
  // wait has begun.
  ASSERT_TRUE(session.AwaitKeyRead(kPatienceMilliseconds)) << "did not wait for a key";
  session.Type("x");
  int status = session.Finish(kPatienceMilliseconds);
  EXPECT_TRUE(ExitedWith(status, 0)) << status;
  const std::string& out = session.Output();
  EXPECT_EQ(out.find('\x1b'), std::string::npos) << out;
  EXPECT_EQ(out.rfind("\r\nIllegal function call in module MIRQUAND at address ", 0), 0u) << out;
  EXPECT_NE(out.find("\r\n\r\n" + kPrompt + "\r\n"), std::string::npos) << out;
}

// While the run draws on a terminal its messages are held back and written
// once the text screen is back; a file-size limit of 0 must not lose them.
// script(1) gives the program a terminal for all three handles.
TEST_F(TerminalFaults, AFileSizeLimitOfNoBytesLosesNoHeldMessage) {
  const std::string script = "/usr/bin/script", prlimit = "/usr/bin/prlimit";
  if (!Executable(script) || !Executable(prlimit)) GTEST_SKIP() << "script or prlimit is missing";
  Launch launch = Plain(
      {script, "-qec",
       prlimit + " --fsize=0 env TERM=xterm-256color MIRQUAND_DISPLAY=symbols MIRQUAND_HOLD=soon " + MIRQUAND_PROGRAM,
       "/dev/null"});
  launch.output = mirquand::test::Output::Pipe;
  Outcome outcome = mirquand::test::Run(launch);
  EXPECT_TRUE(ExitedWith(outcome.status, 0)) << outcome.status;
  const std::string line = "mirquand: MIRQUAND_HOLD=soon is not a number of seconds (0 is used)";
  size_t leave = outcome.out.rfind("\x1b[?1049l"), said = outcome.out.find(line);
  ASSERT_NE(leave, std::string::npos) << outcome.out;
  EXPECT_NE(said, std::string::npos) << "the message is lost";
  if (said != std::string::npos) {
    EXPECT_GT(said, leave) << "the message is written on the alternate screen";
  }
}

// The terminal hangs up and no SIGHUP reaches the program: the session's
// leader (a shell here) ignores it, or the program was started with it
// ignored (nohup). The write that fails ends the display as a hang-up does:
// by SIGHUP where that is not ignored (the shell gives 128 + 1); else the
// run goes on without its display, unpaced, to its end, and writes the
// snapshot. The pace of ten minutes is far beyond the patience.
TEST_F(TerminalFaults, AHangUpThatBringsNoSignalEndsTheDisplay) {
  const struct {
    const char* what;
    std::vector<std::string> wrapper;
    bool ignoreHangUp;
    int exitCode;
  } cases[] = {
      {"the session's leader ignores SIGHUP", {"/bin/sh", "-c", "trap '' HUP; (trap - HUP; exec \"$0\")"}, false, 129},
      {"started with SIGHUP ignored", {}, true, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::path snapshot = fs::path(dir_) / "picture.png";
    TerminalLaunch launch = OnTerminal({"TERM=xterm-256color", "MIRQUAND_DISPLAY=symbols", "MIRQUAND_PACE=600",
                                        "MIRQUAND_SNAPSHOT=" + snapshot.string()},
                                       c.wrapper);
    if (c.ignoreHangUp) launch.ignoredSignals = {SIGHUP};
    PseudoTerminal session(mirquand::test::BareTerminal(/*echo=*/false));
    session.Start(launch);
    ASSERT_TRUE(session.AwaitOutput("\x1b[?1049h", kPatienceMilliseconds)) << session.Output();
    session.HangUp();
    int status = session.Finish(kPatienceMilliseconds);
    EXPECT_TRUE(ExitedWith(status, c.exitCode)) << status << " " << Err();
    EXPECT_EQ(IsPng(snapshot), c.exitCode == 0);
    std::vector<std::string> left = {"err"};
    if (c.exitCode == 0) left.push_back("picture.png");
    EXPECT_EQ(Listing(dir_), left);
    fs::remove(snapshot);
  }
}

// Terminfo strings are programs of the entry's own language: a string with
// %-codes in it is sent as tparm makes it, not as the entry spells it.
TEST_F(TerminalFaults, TerminfoStringsWithParametersAreSentAsTparmMakesThem) {
  if (!Executable("/usr/bin/tic")) GTEST_SKIP() << "tic is missing";
  const std::string source = dir_ + "/mqparm.src", terminfo = dir_ + "/terminfo";
  std::ofstream(source) << "mqparm|a colour terminal whose strings have parameters,\n"
                           "\tcolors#256, cols#80, lines#24,\n"
                           "\tsmcup=\\E[?%{1049}%dh, rmcup=\\E[?%{1049}%dl,\n"
                           "\tcivis=\\E[?%{25}%dl, cnorm=\\E[?%{25}%dh,\n";
  Outcome compiled = mirquand::test::Run(Plain({"/usr/bin/tic", "-o", terminfo, source}));
  ASSERT_TRUE(ExitedWith(compiled.status, 0)) << compiled.err;
  PseudoTerminal session(mirquand::test::BareTerminal(/*echo=*/false));
  session.Start(OnTerminal({"TERM=mqparm", "TERMINFO=" + terminfo, "MIRQUAND_DISPLAY=symbols"}));
  EXPECT_TRUE(ExitedWith(session.Finish(kPatienceMilliseconds), 0)) << Err();
  const std::string& out = session.Output();
  for (const char* sent : {"\x1b[?1049h", "\x1b[?1049l", "\x1b[?25l", "\x1b[?25h"})
    EXPECT_NE(out.find(sent), std::string::npos) << testing::PrintToString(std::string(sent));
  EXPECT_EQ(out.find("%{"), std::string::npos) << testing::PrintToString(out.substr(0, 200));
}

TEST_F(TerminalFaults, ControlsInTheHoldSettingAreShownEscaped) {
  PseudoTerminal session(mirquand::test::BareTerminal(/*echo=*/false));
  session.Start(OnTerminal({"TERM=xterm-256color", "MIRQUAND_DISPLAY=symbols", "MIRQUAND_HOLD=1\x1b]0;x\a"}));
  EXPECT_TRUE(ExitedWith(session.Finish(kPatienceMilliseconds), 0));
  EXPECT_EQ(Err(), "mirquand: MIRQUAND_HOLD=\"1\\x1B]0;x\\x07\" is not a number of seconds (0 is used)\n");
}

}  // namespace
