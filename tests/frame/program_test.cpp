// The whole program, run as a process: what it writes, its exit status, the
// numeric setting of the environment, broken outputs, signals, snapshots.
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

#include "tests/support/process.h"
#include "tests/support/test_files.h"

namespace {

using mirquand::test::ExitedWith;
using mirquand::test::Launch;
using mirquand::test::Outcome;
using mirquand::test::Output;

const std::string kTitleLine = "Mirquand Vel\r\n";

#ifdef MIRQUAND_EMULATED
constexpr bool kEmulated = true;  // the program runs under a user-mode emulator
#else
constexpr bool kEmulated = false;
#endif

Launch Program(std::vector<std::string> env = {}, Output output = Output::File) {
  Launch launch;
  launch.argv = {MIRQUAND_PROGRAM};
  launch.env = {"MIRQUAND_DISPLAY=none"};
  launch.env.insert(launch.env.end(), env.begin(), env.end());
  launch.output = output;
  return launch;
}

TEST(WholeProgram, OutputToAFileIsTheTitleAlone) {
  Outcome outcome = mirquand::test::Run(Program());
  EXPECT_TRUE(ExitedWith(outcome.status, 0)) << outcome.status;
  EXPECT_EQ(outcome.out, kTitleLine);
  EXPECT_EQ(outcome.err, "");
}

TEST(WholeProgram, HelpAndVersionAreAnsweredAndEveryOtherArgumentIgnored) {
  struct Case {
    std::vector<std::string> arguments;
    std::string firstLine;  // empty: the program runs
  };
  const Case cases[] = {
      {{"--help"}, "Usage: mirquand [--help | --version]\n"},
      {{"--version", "more"}, "mirquand " MIRQUAND_VERSION "\n"},
      {{"-h"}, ""},
      {{"--helpful"}, ""},
      {{"run", "--help"}, ""},
      {{"--"}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments.front());
    Launch launch = Program();
    launch.argv.insert(launch.argv.end(), c.arguments.begin(), c.arguments.end());
    Outcome outcome = mirquand::test::Run(launch);
    EXPECT_TRUE(ExitedWith(outcome.status, 0)) << outcome.status;
    EXPECT_EQ(outcome.err, "");
    if (c.firstLine.empty()) {
      EXPECT_EQ(outcome.out, kTitleLine);
      continue;
    }
    EXPECT_EQ(outcome.out.substr(0, outcome.out.find('\n') + 1), c.firstLine);
    EXPECT_EQ(outcome.out.find("Mirquand Vel"), std::string::npos) << "the program did not run";
  }
  // Every setting the program reads is named in the usage.
  Launch help = Program();
  help.argv.push_back("--help");
  std::string usage = mirquand::test::Run(help).out;
  for (const char* name : {"MIRQUAND_DISPLAY", "MIRQUAND_PACE", "MIRQUAND_HOLD", "MIRQUAND_SNAPSHOT", "MIRQUAND_RECORD",
                           "MIRQUAND_RECORD_SCALE", "MIRQUAND_CONSOLE", "MIRQUAND_CELL_SHAPE", "NO87="})
    EXPECT_NE(usage.find(name), std::string::npos) << name;
  // An answer that cannot be written is a failure.
  help.output = Output::Full;
  EXPECT_TRUE(ExitedWith(mirquand::test::Run(help).status, 1));
}

TEST(WholeProgram, TheNumericSettingOfTheEnvironment) {
  const std::string longValue = [] {
    std::string value;
    for (int i = 0; i < 4000; ++i) value += static_cast<char>('!' + i % 90);
    return value;
  }();
  struct Case {
    std::vector<std::string> env;
    std::string echoed;
    bool repeatsAName = false;
  };
  const Case cases[] = {
      {{"NO87=  word"}, "word\r\n"},
      {{"NO87="}, ""},
      {{"NO87=   "}, ""},
      {{"NO87=" + longValue}, longValue + "\r\n"},
      {{"OTHER=1", "NO87=first", "NO87=second"}, "first\r\n", true},
      {{"no87=lower"}, ""},
      {{"NO87X=near"}, ""},
      {{"XNO87=inside"}, ""},
      {{"NO87=a b "}, "a b \r\n"},
  };
  bool skipped = false;
  for (const Case& c : cases) {
    // Under the emulator the program is given one entry of a name, never two.
    if (c.repeatsAName && kEmulated) {
      skipped = true;
      continue;
    }
    SCOPED_TRACE(c.env.back().substr(0, 20));
    Outcome outcome = mirquand::test::Run(Program(c.env));
    EXPECT_TRUE(ExitedWith(outcome.status, 0));
    EXPECT_EQ(outcome.out, c.echoed + kTitleLine);
  }
  if (skipped)
    GTEST_SKIP() << "the other cases ran; skipped two NO87= entries: under the emulator the program gets only one";
}

class Snapshots : public ::testing::Test {
 protected:
  void SetUp() override { dir_ = mirquand::test::MakeTempDir("frame"); }
  void TearDown() override {
    for (const char* name : {"x87.png", "soft.png"}) unlink((dir_ + "/" + name).c_str());
    rmdir(dir_.c_str());
  }
  std::string dir_;
};

TEST_F(Snapshots, ThePictureIsTheSameWithTheCoprocessorOff) {
  Outcome x87 = mirquand::test::Run(Program({"MIRQUAND_SNAPSHOT=" + dir_ + "/x87.png"}));
  Outcome soft = mirquand::test::Run(Program({"NO87=", "MIRQUAND_SNAPSHOT=" + dir_ + "/soft.png"}));
  EXPECT_TRUE(ExitedWith(x87.status, 0));
  EXPECT_TRUE(ExitedWith(soft.status, 0));
  std::string a = mirquand::test::ReadFile(dir_ + "/x87.png");
  std::string b = mirquand::test::ReadFile(dir_ + "/soft.png");
  ASSERT_GT(a.size(), 8u);
  EXPECT_EQ(a.substr(0, 8), "\x89PNG\r\n\x1a\n");
  EXPECT_TRUE(a == b) << "the two pictures differ";
}

// A whole run's snapshot on x86-64 with the x87 engine: the title and the
// dots of the MPFR picture (the plotter's tests), as a palette PNG (the
// snapshot tests). Every machine, with either engine, must give these bytes.
constexpr char kReferenceSnapshotSha256[] = "9e52c48454ab2a32979eea1436e90c25b2bd1f81a2d4e068a56f92b73f0cc581";

std::string Sha256Of(const std::string& path) {
  std::string digest;
  if (FILE* pipe = popen(("sha256sum '" + path + "'").c_str(), "r")) {
    char text[65] = {};
    if (std::fread(text, 1, 64, pipe) == 64) digest = text;
    pclose(pipe);
  }
  return digest;
}

TEST_F(Snapshots, EveryMachineAndEitherEngineGiveTheSameBits) {
  struct utsname machine;
  ASSERT_EQ(uname(&machine), 0);
  for (bool coprocessorOff : {false, true}) {
    std::string path = dir_ + (coprocessorOff ? "/soft.png" : "/x87.png");
    std::vector<std::string> env = {"MIRQUAND_SNAPSHOT=" + path};
    if (coprocessorOff) env.push_back("NO87=");
    Outcome outcome = mirquand::test::Run(Program(env));
    EXPECT_TRUE(ExitedWith(outcome.status, 0)) << outcome.status;
    std::string digest = Sha256Of(path);
    std::string where = std::string(machine.machine) + (coprocessorOff ? ", NO87=" : ", NO87 unset");
    std::cout << "snapshot sha256 on " << where << ": " << digest << std::endl;
    RecordProperty(coprocessorOff ? "sha256_no87" : "sha256", digest);
    EXPECT_EQ(digest, kReferenceSnapshotSha256) << "on " << where;
  }
}

TEST_F(Snapshots, AnUnwritablePathIsNamedAndTheStatusIsOne) {
  std::string path = dir_ + "/missing/picture.png";
  Outcome outcome = mirquand::test::Run(Program({"MIRQUAND_SNAPSHOT=" + path}));
  EXPECT_TRUE(ExitedWith(outcome.status, 1)) << outcome.status;
  EXPECT_EQ(outcome.out, kTitleLine);
  ASSERT_FALSE(outcome.err.empty());
  EXPECT_EQ(outcome.err.find('\n'), outcome.err.size() - 1) << "not one line: " << outcome.err;
  EXPECT_NE(outcome.err.find(path), std::string::npos) << outcome.err;
  struct stat info;
  EXPECT_NE(stat(path.c_str(), &info), 0);
}

TEST(WholeProgram, BrokenOutputsChangeNothing) {
  for (Output output : {Output::Closed, Output::Full, Output::BrokenPipe}) {
    SCOPED_TRACE(static_cast<int>(output));
    // The echo of the environment writes as well: that write must not end
    // the run either.
    Outcome outcome = mirquand::test::Run(Program({"NO87=echoed"}, output));
    EXPECT_FALSE(WIFSIGNALED(outcome.status)) << "killed by signal " << WTERMSIG(outcome.status);
    EXPECT_TRUE(ExitedWith(outcome.status, 0)) << outcome.status;
    EXPECT_EQ(outcome.err, "");
  }
}

// A signal sent in the middle of the run, once: standard output is a pipe
// that is full when the program starts, so that its one write of the title
// waits until the test reads. Blocked in that write, the program is certainly
// in mid-run: the interrupt is ignored and the termination signal taken
// (both before the program's first step, and given back only in its exit),
// the display device is known to the handlers, the graphics screen is set
// (the title is printed on it), and the walk, the pause and the end are
// still to come. Neither signal's handling changes from there to the end of
// the pause, so the outcome is that of any moment of the run; and a signal
// that broke the write it came in would lose the title.
struct SignalledRun {
  Outcome outcome;
  bool blockedInTheTitle = false;  // the signal was sent there
  bool interruptTaken = false, terminationTaken = false;
  std::string filler;  // what came out first: the bytes put in before the start
};

// Generous for a busy machine and for an emulator; each wait ends on the
// state it waits for: the program blocked in its title, then its end.
constexpr int kPatienceMilliseconds = 120000;
constexpr int kRunMilliseconds = 600000;

// What the handle gives until its writers have all closed it, or until the
// time given has passed.
std::string ReadToEnd(int handle, int milliseconds) {
  std::string text;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
  while (std::chrono::steady_clock::now() < deadline) {
    pollfd watch{handle, POLLIN, 0};
    if (poll(&watch, 1, 10) <= 0) continue;
    char buffer[4096];
    ssize_t got = read(handle, buffer, sizeof buffer);
    if (got <= 0) break;
    text.append(buffer, static_cast<size_t>(got));
  }
  return text;
}

SignalledRun RunSignalledInMidRun(int signal) {
  SignalledRun run;
  mirquand::test::Started started = mirquand::test::Start(Program({}, Output::FullPipe));
  if (started.pid < 0) return run;
  run.blockedInTheTitle =
      mirquand::test::AwaitBlockedCall(started.pid, STDOUT_FILENO, kTitleLine.size(), kPatienceMilliseconds);
  if (run.blockedInTheTitle) {
    run.interruptTaken = mirquand::test::SignalIsTaken(started.pid, SIGINT);
    run.terminationTaken = mirquand::test::SignalIsTaken(started.pid, SIGTERM);
    kill(started.pid, signal);
  } else {
    kill(started.pid, SIGKILL);
  }
  // Everything the program writes, read to its end: the run goes on.
  std::string out = ReadToEnd(started.output, kRunMilliseconds);
  close(started.output);
  run.outcome.status = mirquand::test::AwaitExit(started.pid, kPatienceMilliseconds);
  if (run.outcome.status == -1) {
    kill(started.pid, SIGKILL);
    waitpid(started.pid, nullptr, 0);
  }
  const size_t filler = mirquand::test::kPipeFiller;
  run.filler = out.substr(0, filler);
  run.outcome.out = out.substr(std::min(out.size(), filler));
  return run;
}

void ExpectInMidRun(const SignalledRun& run) {
  ASSERT_TRUE(run.blockedInTheTitle) << "the program never waited in the write of its title";
  EXPECT_TRUE(run.interruptTaken) << "the interrupt at its default in mid-run";
  EXPECT_TRUE(run.terminationTaken) << "the termination signal at its default in mid-run";
  EXPECT_EQ(run.filler, std::string(mirquand::test::kPipeFiller, '.')) << "the pipe's first bytes";
}

TEST(WholeProgram, AnInterruptDoesNotStopTheProgram) {
  SignalledRun run = RunSignalledInMidRun(SIGINT);
  ExpectInMidRun(run);
  EXPECT_TRUE(ExitedWith(run.outcome.status, 0)) << run.outcome.status;
  EXPECT_EQ(run.outcome.out, kTitleLine);
}

TEST(WholeProgram, ATerminationSignalStillEndsItBySignal) {
  SignalledRun run = RunSignalledInMidRun(SIGTERM);
  ExpectInMidRun(run);
  EXPECT_TRUE(WIFSIGNALED(run.outcome.status) && WTERMSIG(run.outcome.status) == SIGTERM) << run.outcome.status;
}

}  // namespace
