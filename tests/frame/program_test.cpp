// The whole program, run as a process: what it writes, its exit status, the
// numeric setting of the environment, broken outputs, signals, snapshots.
#include <signal.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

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

// A signal sent in the middle of the run: once the title is out, the program
// is stopped, and the signal is sent only if it has not ended yet and still
// holds the interrupt and the termination signal (it is not in its exit,
// which gives them back); then it is continued. A run that was past that
// point is tried again, so that the outcome never depends on speed.
struct Signalling {
  int signal;
  bool tried = false;
  bool sent = false;
  int interruptAtDefault = 0;  // stops that found the termination signal taken, the interrupt not
};

void SignalInMidRun(pid_t pid, const std::string& sofar, void* context) {
  auto* s = static_cast<Signalling*>(context);
  if (s->tried || sofar.find(kTitleLine) == std::string::npos) return;
  s->tried = true;
  if (!mirquand::test::StopWhileRunning(pid)) return;
  bool interrupt = mirquand::test::SignalIsTaken(pid, SIGINT),
       termination = mirquand::test::SignalIsTaken(pid, SIGTERM);
  if (interrupt && termination) s->sent = kill(pid, s->signal) == 0;
  if (termination && !interrupt) ++s->interruptAtDefault;
  kill(pid, SIGCONT);
}

Outcome RunSignalledInMidRun(Signalling& signalling) {
  Outcome outcome;
  for (int attempt = 0; attempt < 50 && !signalling.sent; ++attempt) {
    signalling.tried = false;
    outcome = mirquand::test::RunWatched(Program({}, Output::Pipe), SignalInMidRun, &signalling);
  }
  return outcome;
}

TEST(WholeProgram, AnInterruptDoesNotStopTheProgram) {
  Signalling interrupt{SIGINT};
  Outcome outcome = RunSignalledInMidRun(interrupt);
  ASSERT_TRUE(interrupt.sent) << "never caught the program in mid-run; " << interrupt.interruptAtDefault
                              << " times with the interrupt at its default";
  EXPECT_TRUE(ExitedWith(outcome.status, 0)) << outcome.status;
  EXPECT_EQ(outcome.out, kTitleLine);
}

TEST(WholeProgram, ATerminationSignalStillEndsItBySignal) {
  Signalling terminate{SIGTERM};
  Outcome outcome = RunSignalledInMidRun(terminate);
  ASSERT_TRUE(terminate.sent) << "never caught the program in mid-run; " << terminate.interruptAtDefault
                              << " times with the interrupt at its default";
  EXPECT_TRUE(WIFSIGNALED(outcome.status) && WTERMSIG(outcome.status) == SIGTERM) << outcome.status;
}

}  // namespace
