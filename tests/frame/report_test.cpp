// Error reports, the key prompt, the version checks and the end state, run
// through the test driver as processes.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "screen/text.h"
#include "tests/support/png_file.h"
#include "tests/support/process.h"
#include "tests/support/pseudo_terminal.h"
#include "tests/support/test_files.h"

namespace {

using mirquand::test::BareTerminal;
using mirquand::test::ExitedWith;
using mirquand::test::kPatienceMilliseconds;
using mirquand::test::Launch;
using mirquand::test::OnTerminal;
using mirquand::test::PseudoTerminal;

const std::string kPrompt = "Hit any key to return to system";

// A fresh folder holding the driver's record of the end.
class DriverRun : public ::testing::Test {
 protected:
  void SetUp() override { dir_ = mirquand::test::MakeTempDir("frame"); }
  void TearDown() override {
    unlink(RecordPath().c_str());
    unlink(AbandonPath().c_str());
    unlink(SnapshotPath().c_str());
    rmdir(dir_.c_str());
  }
  std::string RecordPath() const { return dir_ + "/record"; }
  std::string SnapshotPath() const { return dir_ + "/picture.png"; }
  // Made by the driver's display when the frame abandons it.
  std::string AbandonPath() const { return RecordPath() + ".abandoned"; }
  bool Abandoned() const { return access(AbandonPath().c_str(), F_OK) == 0; }

  Launch Driver(const std::string& name, std::vector<std::string> extra = {}) const {
    Launch launch;
    launch.argv = {FRAME_DRIVER, name, RecordPath()};
    launch.argv.insert(launch.argv.end(), extra.begin(), extra.end());
    return launch;
  }

  // The driver left running in a process group of its own (so that job
  // control can stop it), standard output a pipe of the test's, standard
  // error dropped.
  mirquand::test::Started StartDriver(const std::string& name) const {
    Launch launch = Driver(name);
    launch.output = mirquand::test::Output::Pipe;
    launch.errorPath = "/dev/null";
    launch.session = mirquand::test::Session::OwnGroup;
    return mirquand::test::Start(launch);
  }

  std::map<std::string, std::string> Record() const {
    std::map<std::string, std::string> values;
    std::istringstream in(mirquand::test::ReadFile(RecordPath()));
    std::string line;
    while (std::getline(in, line)) {
      size_t space = line.find(' ');
      values[line.substr(0, space)] = space == std::string::npos ? "" : line.substr(space + 1);
    }
    return values;
  }

  std::string dir_;
};

struct ReportCase {
  const char* name;
  const char* line;  // the report line the driver's failure must give
  bool displayUsed;
  bool needsDivisionFault = false;  // the driver has the machine divide an integer by zero
};

volatile int zero = 0;
__attribute__((noinline, no_sanitize("undefined"))) int Quotient(int dividend, int divisor) {
  return dividend / divisor;
}

// Whether an integer division by zero is the CPU's own fault on this
// machine (the kernel's FPE_INTDIV), as it is on x86 and s390x; on ARM64 it
// gives 0 and the program goes on, and on 32-bit ARM the run-time library's
// division routine sends itself SIGFPE. The child catches the fault itself,
// as the frame does (a sanitizer's own handler would end it otherwise).
bool IntegerDivisionFaults() {
  static const bool faults = [] {
    pid_t child = fork();
    if (child == 0) {
      struct sigaction action {};
      action.sa_flags = SA_SIGINFO;
      action.sa_sigaction = [](int, siginfo_t* info, void*) { _exit(info->si_code == FPE_INTDIV ? 3 : 4); };
      sigaction(SIGFPE, &action, nullptr);
      _exit(Quotient(100, zero) == 0 ? 0 : 1);
    }
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 3;
  }();
  return faults;
}

// Skips the cases that need a division fault where there is none, and says so.
class CaseSkips {
 public:
  bool Skip(const ReportCase& c) {
    if (!c.needsDivisionFault || IntegerDivisionFaults()) return false;
    skipped_ += std::string(skipped_.empty() ? "" : ", ") + c.name;
    return true;
  }
  std::string Reason() const {
    return skipped_.empty()
               ? ""
               : "the other cases ran; skipped " + skipped_ + ": integer division is no CPU fault on this machine";
  }

 private:
  std::string skipped_;
};

// The lines, written out by hand from the report's rule: text, " in ",
// "module ", the module name, " at address ", segment:offset in hex.
const ReportCase kReports[] = {
    {"illegal", "Illegal function call in module MIRQUAND at address 12F4:0030", true},
    {"overflow", "Overflow in module MIRQUAND at address 12F4:0044", false},
    {"division", "Division by zero in module MIRQUAND at address 12F4:0058", false},
    {"division-fault", "Division by zero in module MIRQUAND at address 12F4:005C", false, true},
    {"unprintable", "Unprintable error in module MIRQUAND at address 12F4:006C", false},
    {"unused", "Unprintable error in module MIRQUAND at address 12F4:BEEF", false},
};

TEST_F(DriverRun, ReportToAFileIsOneLineBetweenTwoLineEnds) {
  EXPECT_EQ(std::string(kReports[0].line).size(), 61u);
  CaseSkips skips;
  for (const ReportCase& c : kReports) {
    if (skips.Skip(c)) continue;
    SCOPED_TRACE(c.name);
    mirquand::test::Outcome outcome = mirquand::test::Run(Driver(c.name));
    EXPECT_TRUE(ExitedWith(outcome.status, 0)) << outcome.status;
    EXPECT_EQ(outcome.out, std::string("\r\n") + c.line + "\r\n");
    auto record = Record();
    EXPECT_EQ(record["status"], "0");
    EXPECT_NE(record["errorCode"], "0");
    EXPECT_EQ(record["hooksBack"], "1");
    // An error before the first display operation leaves the display alone.
    EXPECT_EQ(record["screenUsed"], c.displayUsed ? "1" : "0");
    EXPECT_EQ(record["modes"], "");
  }
  if (!skips.Reason().empty()) GTEST_SKIP() << skips.Reason();
}

TEST_F(DriverRun, OnTheConsoleTheReportIsFollowedByThePromptAndTheWait) {
  CaseSkips skips;
  for (const ReportCase& c : kReports) {
    if (skips.Skip(c)) continue;
    SCOPED_TRACE(c.name);
    PseudoTerminal session(BareTerminal(/*echo=*/true));
    session.Start(OnTerminal(Driver(c.name)));
    ASSERT_TRUE(session.AwaitOutput(kPrompt, kPatienceMilliseconds)) << session.Output();
    ASSERT_TRUE(session.AwaitKeyRead(kPatienceMilliseconds)) << "did not wait for a key";
    // A wait that ends by itself would have a time limit in the modes.
    EXPECT_TRUE(session.AwaitKeyWait(kPatienceMilliseconds)) << "did not wait for a key";
    EXPECT_TRUE(session.Running()) << "did not wait for a key";
    session.Type("z");
    int status = session.Finish(kPatienceMilliseconds);
    EXPECT_TRUE(ExitedWith(status, 0)) << status;
    // The key is read without echo: nothing follows the prompt's line end.
    EXPECT_EQ(session.Output(), std::string("\r\n") + c.line + "\r\n\r\n" + kPrompt + "\r\n");
    auto record = Record();
    EXPECT_EQ(record["terminalBack"], "1");
    EXPECT_EQ(record["hooksBack"], "1");
  }
  if (!skips.Reason().empty()) GTEST_SKIP() << skips.Reason();
}

TEST_F(DriverRun, AKeyTypedBeforeThePromptDoesNotCount) {
  PseudoTerminal session(BareTerminal(/*echo=*/false));
  mirquand::test::TerminalLaunch launch = OnTerminal(Driver("unprintable"));
  launch.typedAhead = "a";
  session.Start(launch);
  ASSERT_TRUE(session.AwaitOutput(kPrompt, kPatienceMilliseconds)) << session.Output();
  ASSERT_TRUE(session.AwaitKeyRead(kPatienceMilliseconds)) << "did not wait for a key";
  // A key left over from before would be read at once and end the run.
  EXPECT_TRUE(session.AwaitKeyWait(kPatienceMilliseconds)) << "the key typed early ended the wait";
  EXPECT_TRUE(session.Running()) << "the key typed early ended the wait";
  session.Type("z");
  EXPECT_TRUE(ExitedWith(session.Finish(kPatienceMilliseconds), 0));
}

TEST_F(DriverRun, ATerminalThatHangsUpUnderThePromptEndsTheRun) {
  // The hang-up signal ends the process by that signal, as it should.
  {
    PseudoTerminal session(BareTerminal(/*echo=*/false));
    session.Start(OnTerminal(Driver("unprintable")));
    ASSERT_TRUE(session.AwaitOutput(kPrompt, kPatienceMilliseconds)) << session.Output();
    ASSERT_TRUE(session.AwaitKeyRead(kPatienceMilliseconds)) << "did not wait for a key";
    session.HangUp();
    int status = session.Finish(kPatienceMilliseconds);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGHUP) << status;
  }
  // Started with hang-ups ignored, the wait meets the end of its input and
  // the run ends normally instead of waiting for ever.
  {
    Launch launch = Driver("unprintable");
    launch.ignoreHangUp = true;
    PseudoTerminal session(BareTerminal(/*echo=*/false));
    session.Start(OnTerminal(launch));
    ASSERT_TRUE(session.AwaitOutput(kPrompt, kPatienceMilliseconds)) << session.Output();
    ASSERT_TRUE(session.AwaitKeyRead(kPatienceMilliseconds)) << "did not wait for a key";
    session.HangUp();
    int status = session.Finish(kPatienceMilliseconds);
    EXPECT_TRUE(ExitedWith(status, 0)) << status;
    EXPECT_EQ(Record()["hooksBack"], "1");
  }
}

TEST_F(DriverRun, AStopSuspendsTheDisplayAndAContinueResumesIt) {
  auto [pid, output] = StartDriver("wait");
  ASSERT_TRUE(mirquand::test::AwaitText(output, "waiting", kPatienceMilliseconds));
  ASSERT_EQ(kill(pid, SIGTSTP), 0);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, WUNTRACED), pid);
  EXPECT_TRUE(WIFSTOPPED(status)) << status;
  ASSERT_EQ(kill(pid, SIGCONT), 0);
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  close(output);
  EXPECT_TRUE(ExitedWith(status, 0)) << status;
  auto record = Record();
  EXPECT_EQ(record["suspends"], "1");
  EXPECT_EQ(record["resumes"], "1");
  EXPECT_EQ(record["hooksBack"], "1");
  EXPECT_FALSE(Abandoned());
}

TEST_F(DriverRun, EndingSignalsAbandonTheDisplayAndStillEndTheProcess) {
  {
    auto [pid, output] = StartDriver("wait");
    ASSERT_TRUE(mirquand::test::AwaitText(output, "waiting", kPatienceMilliseconds));
    kill(pid, SIGTERM);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    close(output);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status;
    EXPECT_TRUE(Abandoned());
  }
  unlink(AbandonPath().c_str());
  {
    auto [pid, output] = StartDriver("crash");
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    close(output);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGSEGV) << status;
    EXPECT_TRUE(Abandoned());
  }
}

TEST_F(DriverRun, RefusedModeReportsOnTheClearedTextScreen) {
  PseudoTerminal session(BareTerminal(/*echo=*/true));
  session.Start(OnTerminal(Driver("refused")));
  ASSERT_TRUE(session.AwaitOutput(kPrompt, kPatienceMilliseconds)) << session.Output();
  ASSERT_TRUE(session.AwaitKeyRead(kPatienceMilliseconds)) << "did not wait for a key";
  EXPECT_TRUE(session.AwaitKeyWait(kPatienceMilliseconds)) << "did not wait for a key";
  EXPECT_TRUE(session.Running());
  session.Type("k");
  EXPECT_TRUE(ExitedWith(session.Finish(kPatienceMilliseconds), 0));
  // From row 1 of the cleared screen: the report on row 2, row 3 empty, the
  // prompt on row 4, and after the key the cursor on row 5.
  EXPECT_EQ(session.Output(),
            "\r\nIllegal function call in module MIRQUAND at address 12F4:0020\r\n\r\n" + kPrompt + "\r\n");
  auto record = Record();
  EXPECT_EQ(record["textCursor"], "5 1");
  EXPECT_EQ(record["deviceCursor"], "5 1");
  EXPECT_EQ(record["modes"], "") << "the display was switched";
  EXPECT_EQ(record["hooksBack"], "1");
}

TEST_F(DriverRun, RefusedModeWithOutputToAFileHasNoPrompt) {
  mirquand::test::Outcome outcome = mirquand::test::Run(Driver("refused"));
  EXPECT_TRUE(ExitedWith(outcome.status, 0));
  EXPECT_EQ(outcome.out, "\r\nIllegal function call in module MIRQUAND at address 12F4:0020\r\n");
  auto record = Record();
  EXPECT_EQ(record["textCursor"], "3 1");
  EXPECT_EQ(record["modes"], "");
}

// The snapshot as attributes: white is 3, black 0, anything else -1.
std::vector<int> ReadPicture(const std::string& path) {
  mirquand::test::RgbImage image = mirquand::test::ReadPng(path);
  if (!image.valid || image.width != 320 || image.height != 200) return {};
  std::vector<int> attributes(320 * 200);
  for (size_t i = 0; i < attributes.size(); ++i) {
    const uint8_t* p = &image.rgb[3 * i];
    attributes[i] = p[0] == 0xFF && p[1] == 0xFF && p[2] == 0xFF ? 3 : (p[0] | p[1] | p[2]) == 0 ? 0 : -1;
  }
  return attributes;
}

// The cell's 64 pixels against the glyph: 3 where its bit is set, else 0.
::testing::AssertionResult CellShows(const std::vector<int>& picture, int row, int column, uint8_t code) {
  const auto& glyph = mirquand::Font8x8[code];
  for (int k = 0; k < 8; ++k)
    for (int i = 0; i < 8; ++i) {
      int expected = (glyph[k] >> (7 - i)) & 1 ? 3 : 0;
      int actual = picture[(8 * (row - 1) + k) * 320 + 8 * (column - 1) + i];
      if (actual != expected)
        return ::testing::AssertionFailure()
               << "cell (" << row << ", " << column << ") should show '" << static_cast<char>(code) << "': pixel " << i
               << ", " << k << " is " << actual;
    }
  return ::testing::AssertionSuccess();
}

TEST_F(DriverRun, ReportOnTheGraphicsScreenWrapsAtFortyColumns) {
  Launch launch = Driver("graphics");
  launch.env = {"MIRQUAND_SNAPSHOT=" + SnapshotPath()};
  PseudoTerminal session(BareTerminal(/*echo=*/true));
  session.Start(OnTerminal(launch));
  // The console draws the report on the picture: nothing reaches the
  // terminal as text. The program waits for the key all the same.
  ASSERT_TRUE(session.AwaitKeyRead(kPatienceMilliseconds)) << "did not wait for a key";
  EXPECT_TRUE(session.Running()) << "did not wait for a key";
  session.Type("z");
  int status = session.Finish(kPatienceMilliseconds);
  EXPECT_TRUE(ExitedWith(status, 0));
  EXPECT_EQ(session.Output(), "");
  auto record = Record();
  EXPECT_EQ(record["modes"], "1,0");
  EXPECT_NE(record["picturesPresented"], "0") << "the device was not shown the report";

  std::vector<int> picture = ReadPicture(SnapshotPath());
  ASSERT_EQ(picture.size(), 320u * 200u);
  const std::string line = "Illegal function call in module MIRQUAND at address 12F4:0A1B";
  ASSERT_EQ(line.size(), 61u);
  // Title on row 1, row 2 empty, the report over rows 3 and 4, row 5 empty,
  // the prompt on row 6; every other cell blank.
  std::vector<std::string> rows(26, std::string(40, ' '));
  rows[1].replace(0, 12, "Mirquand Vel");
  rows[3].replace(0, 40, line.substr(0, 40));
  rows[4].replace(0, 21, line.substr(40));
  rows[6].replace(0, kPrompt.size(), kPrompt);
  for (int row = 1; row <= 25; ++row)
    for (int column = 1; column <= 40; ++column)
      ASSERT_TRUE(CellShows(picture, row, column, static_cast<uint8_t>(rows[row][column - 1])));
}

TEST_F(DriverRun, GraphicsScreenErrorWithOutputToAFile) {
  mirquand::test::Outcome outcome = mirquand::test::Run(Driver("graphics"));
  EXPECT_TRUE(ExitedWith(outcome.status, 0));
  EXPECT_EQ(outcome.out, "Mirquand Vel\r\n\r\nIllegal function call in module MIRQUAND at address 12F4:0A1B\r\n");
  EXPECT_EQ(Record()["modes"], "1,0");
}

TEST_F(DriverRun, TheDisplayFoundAtStartUp) {
  struct StartCase {
    const char* name;
    const char* out;
    const char* textCursor;
    const char* modes;
    const char* scrolls;
  };
  const StartCase cases[] = {
      // Cursor on row 25 of 25: the TextCursor starts on row 24, and a report
      // before any display operation stays on that bottom row of the window.
      {"lastrow", "\r\nOverflow in module MIRQUAND at address 12F4:0044\r\n", "24 1", "", "0"},
      // The same with a display operation: the window scrolls once first.
      {"lastrow-display", "\r\nIllegal function call in module MIRQUAND at address 12F4:0020\r\n", "3 1", "", "1"},
      // A screen this layer has no mode for: switched to its text mode at the
      // first display operation, and back in hardware at the end.
      {"foreign", "Mirquand Vel\r\n", "1 1", "0,1,0", "0"},
  };
  for (const StartCase& c : cases) {
    SCOPED_TRACE(c.name);
    mirquand::test::Outcome outcome = mirquand::test::Run(Driver(c.name));
    EXPECT_TRUE(ExitedWith(outcome.status, 0));
    EXPECT_EQ(outcome.out, c.out);
    auto record = Record();
    EXPECT_EQ(record["textCursor"], c.textCursor);
    EXPECT_EQ(record["modes"], c.modes);
    EXPECT_EQ(record["scrolls"], c.scrolls);
  }
}

TEST_F(DriverRun, SystemVersions) {
  struct VersionCase {
    const char* major;
    const char* minor;
    const char* out;
    bool runs;
  };
  const VersionCase cases[] = {
      {"0", "0", "", false},
      {"1", "99", "", false},
      {"2", "0", "\r\nRequires DOS 2.10 or later\r\n", false},
      {"2", "9", "\r\nRequires DOS 2.10 or later\r\n", false},
      {"2", "10", "Mirquand Vel\r\n", true},
      {"3", "30", "Mirquand Vel\r\n", true},
  };
  for (const VersionCase& c : cases) {
    SCOPED_TRACE(std::string(c.major) + "." + c.minor);
    mirquand::test::Outcome outcome = mirquand::test::Run(Driver("version", {c.major, c.minor}));
    EXPECT_TRUE(ExitedWith(outcome.status, 0));
    EXPECT_EQ(outcome.out, c.out);
    auto record = Record();
    EXPECT_EQ(record["startupReads"], c.runs ? "1" : "0") << "the display was looked at";
    EXPECT_EQ(record["modes"], c.runs ? "1,0" : "");
    EXPECT_EQ(record["clears"] != "0", c.runs);
    EXPECT_EQ(record["hooksBack"], "1");
  }
}

TEST_F(DriverRun, VersionMessageComesAfterTheEchoAndWithoutAPrompt) {
  Launch launch = Driver("version", {"2", "5"});
  launch.env = {"NO87=  word"};
  mirquand::test::Outcome outcome = mirquand::test::Run(launch);
  EXPECT_EQ(outcome.out, "word\r\n\r\nRequires DOS 2.10 or later\r\n");

  Launch old = Driver("version", {"1", "0"});
  old.env = {"NO87=word"};
  EXPECT_EQ(mirquand::test::Run(old).out, "") << "a system older than 2.0 ends before anything is written";

  PseudoTerminal session(BareTerminal(/*echo=*/true));
  session.Start(OnTerminal(Driver("version", {"2", "0"})));
  EXPECT_TRUE(ExitedWith(session.Finish(kPatienceMilliseconds), 0)) << "waited on the console";
  EXPECT_EQ(session.Output(), "\r\nRequires DOS 2.10 or later\r\n");
}

}  // namespace
