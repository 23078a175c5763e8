// Signals, keys, limits and faults at chosen moments of a run of the real
// program on a terminal: during the start-up query, on the graphics screen,
// in the held picture, at the key prompt; a paused terminal, late answers,
// a background job, job control during the hold, a monochrome terminal of
// its own size, messages of the run. Each case: how the run ended, the
// terminal's modes and screen afterwards, the input left queued, the files
// left.
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/process.h"
#include "tests/support/pseudo_terminal.h"
#include "tests/support/test_files.h"
#include "tests/support/tmux_shell.h"

namespace {

namespace fs = std::filesystem;
using mirquand::test::ExitedWith;
using mirquand::test::ProcessState;
using mirquand::test::PseudoTerminal;
using mirquand::test::TerminalLaunch;
using mirquand::test::TerminalOptions;
using mirquand::test::TmuxShell;

// A wait for something that must happen: only a hang runs out of it.
constexpr int kPatience = mirquand::test::kPatienceMilliseconds;
const std::string kPrompt = "Hit any key to return to system";
const char kPath[] = "PATH=/usr/sbin:/usr/bin:/sbin:/bin";

bool Executable(const std::string& path) { return access(path.c_str(), X_OK) == 0; }

// The oldest child of a process, 0 for none.
pid_t ChildOf(pid_t parent) {
  if (parent <= 0) return 0;
  std::ifstream children("/proc/" + std::to_string(parent) + "/task/" + std::to_string(parent) + "/children");
  pid_t child = 0;
  children >> child;
  return child;
}

bool KilledBy(int status, int signal) { return status != -1 && WIFSIGNALED(status) && WTERMSIG(status) == signal; }

std::string Describe(int status) {
  if (status == -1) return "hung (killed by the test)";
  if (WIFSIGNALED(status)) return std::string("killed by ") + strsignal(WTERMSIG(status));
  if (WIFEXITED(status)) return "exit status " + std::to_string(WEXITSTATUS(status));
  return "status " + std::to_string(status);
}

std::vector<std::string> Listing(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

// The signals whose default action ends the process (the two that cannot be
// caught aside), as the kernel's table gives them.
struct NamedSignal {
  int number;
  const char* name;
};
#ifdef MIRQUAND_EMULATED
constexpr bool kEmulated = true;  // the program runs under a user-mode emulator
#else
constexpr bool kEmulated = false;
#endif
// Under qemu's x86 emulation (qemu-i386, and qemu-x86_64 alike) the program
// dies by SIGSEGV when it is continued after a stop while its picture is up;
// the same program natively, 32-bit or 64-bit, and under qemu's other CPUs
// does not.
#if defined(__i386__) || defined(__x86_64__)
constexpr bool kEmulatedX86 = kEmulated;
#else
constexpr bool kEmulatedX86 = false;
#endif
constexpr char kEmulatedX86Stop[] =
    "under qemu's x86 emulation the program dies by SIGSEGV when continued after a stop (natively it does not)";

const std::vector<NamedSignal>& EndingSignals() {
  static const std::vector<NamedSignal> signals = {
      {SIGHUP, "SIGHUP"},           {SIGQUIT, "SIGQUIT"},   {SIGILL, "SIGILL"},       {SIGTRAP, "SIGTRAP"},
      {SIGABRT, "SIGABRT"},         {SIGBUS, "SIGBUS"},     {SIGFPE, "SIGFPE"},       {SIGUSR1, "SIGUSR1"},
      {SIGSEGV, "SIGSEGV"},         {SIGUSR2, "SIGUSR2"},   {SIGALRM, "SIGALRM"},     {SIGTERM, "SIGTERM"},
      {SIGSTKFLT, "SIGSTKFLT"},     {SIGXCPU, "SIGXCPU"},   {SIGVTALRM, "SIGVTALRM"}, {SIGPROF, "SIGPROF"},
      {SIGPOLL, "SIGPOLL"},         {SIGPWR, "SIGPWR"},     {SIGSYS, "SIGSYS"},       {SIGRTMIN, "SIGRTMIN"},
      {SIGRTMIN + 7, "SIGRTMIN+7"}, {SIGRTMAX, "SIGRTMAX"},
  };
  return signals;
}

class TerminalRun : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = mirquand::test::MakeTempDir("signals");
    run_ = dir_ + "/run";
    fs::create_directory(run_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  // The program in a colour terminal (block symbols), holding its finished
  // picture for long enough that the signal comes while it is shown.
  TerminalLaunch Program(std::vector<std::string> env, std::vector<std::string> wrapper = {}) const {
    TerminalLaunch launch;
    launch.argv = wrapper;
    launch.argv.push_back(MIRQUAND_PROGRAM);
    launch.env = {"TERM=xterm-256color", "MIRQUAND_DISPLAY=symbols", "MIRQUAND_HOLD=60", kPath};
    for (const std::string& setting : env) {
      std::string name = setting.substr(0, setting.find('=') + 1);
      std::erase_if(launch.env, [&name](const std::string& old) { return old.rfind(name, 0) == 0; });
      launch.env.push_back(setting);
    }
    launch.directory = run_;
    launch.errorPath = dir_ + "/err";
    return launch;
  }

  // A terminal as a shell leaves it, 80 x 24, that answers the start-up's
  // queries at once, or withholds the answers.
  static TerminalOptions Shell(bool answerQueries = true) {
    TerminalOptions options;
    options.modes = mirquand::test::TerminalModes::Shell;
    if (answerQueries) options.answers = mirquand::test::XtermAnswers();
    return options;
  }

  // Whether the snapshot has been written in the run's folder.
  bool AwaitPicture() const {
    return mirquand::test::AwaitCondition([this] { return fs::exists(fs::path(run_) / "picture.png"); }, kPatience);
  }

  // The terminal as the program found it: the same modes, the normal screen
  // with its cursor shown.
  static void ExpectTerminalBack(PseudoTerminal& terminal) {
    termios now = terminal.Modes();
    EXPECT_TRUE(mirquand::test::SameModes(now, terminal.InitialModes()))
        << "modes now:" << mirquand::test::DescribeModes(now)
        << "\nat start: " << mirquand::test::DescribeModes(terminal.InitialModes());
    mirquand::test::ScreenState screen = mirquand::test::ScreenAfter(terminal.Output());
    EXPECT_FALSE(screen.alternate) << "left on the alternate screen";
    EXPECT_FALSE(screen.cursorHidden) << "left with the cursor hidden";
  }

  std::string dir_, run_;
};

enum class Moment { Query, Graphics, Hold, Prompt };

// The signals that a fault raises in the thread that faults.
bool IsFault(int signal) {
  return signal == SIGSEGV || signal == SIGBUS || signal == SIGILL || signal == SIGFPE || signal == SIGTRAP ||
         signal == SIGSYS || signal == SIGABRT;
}

struct SignalCase {
  std::string what;
  Moment moment;
  int signal;
  std::vector<std::string> env;
};

// The chosen moments: the start-up query (strace raises the signal as the
// program begins its wait for the answers, which are withheld), the graphics
// screen once entered, the held picture once the snapshot is written, the
// key prompt once the key is being read.
TEST_F(TerminalRun, EveryEndingSignalAtEveryMomentPutsTheTerminalBack) {
  const std::string strace = "/usr/bin/strace";
  mirquand::test::Launch trial;
  trial.argv = {strace, "-qq", "-o", "/dev/null", "/bin/true"};
  trial.env = {kPath};
  bool canTrace = Executable(strace) && ExitedWith(mirquand::test::Run(trial).status, 0);
  std::vector<SignalCase> cases;
  for (const auto& [number, name] : std::vector<NamedSignal>{
           {SIGTERM, "SIGTERM"}, {SIGHUP, "SIGHUP"}, {SIGQUIT, "SIGQUIT"}, {SIGINT, "SIGINT (the interrupt key)"}})
    cases.push_back({std::string("query, ") + name, Moment::Query, number, {}});
  for (const NamedSignal& s : EndingSignals())
    cases.push_back({std::string("graphics, ") + s.name, Moment::Graphics, s.number, {}});
  for (const NamedSignal& s :
       std::vector<NamedSignal>{{SIGTERM, "SIGTERM"}, {SIGUSR1, "SIGUSR1"}, {SIGSEGV, "SIGSEGV"}})
    cases.push_back({std::string("hold, ") + s.name, Moment::Hold, s.number, {"MIRQUAND_SNAPSHOT=picture.png"}});
  for (const NamedSignal& s :
       std::vector<NamedSignal>{{SIGTERM, "SIGTERM"}, {SIGHUP, "SIGHUP"}, {SIGQUIT, "SIGQUIT"}}) {
    cases.push_back({std::string("prompt, monochrome, ") + s.name, Moment::Prompt, s.number, {"TERM=xterm-mono"}});
    cases.push_back({std::string("prompt, dumb, ") + s.name, Moment::Prompt, s.number, {"TERM=dumb"}});
  }

  std::string skipped;
  for (const SignalCase& c : cases) {
    // Under the emulator strace sees the emulator's system calls, not the
    // program's, and the emulator keeps the highest real-time signal for
    // itself.
    if (kEmulated && (c.moment == Moment::Query || c.signal == SIGRTMAX)) {
      skipped += (skipped.empty() ? "" : "; ") + c.what;
      continue;
    }
    SCOPED_TRACE(c.what);
    if (c.moment == Moment::Query && !canTrace) {
      ADD_FAILURE() << "strace is missing or may not trace here";
      continue;
    }
    std::vector<std::string> wrapper;
    if (c.moment == Moment::Query) {
      wrapper = {strace, "-qq",        "-o", "/dev/null",
                 "-e",   "trace=poll", "-e", "inject=poll:signal=" + std::to_string(c.signal) + ":when=1"};
    }
    // A fault's signal sent to the whole process may land on one of the
    // picture library's worker threads. Natively the program ends in order
    // there too; the emulator was seen to end it by SIGSEGV before its
    // handler ran (1 run in 3 on a busy machine). A real fault comes to the
    // thread that faults, so under the emulator it goes to the main thread.
    auto send = [&](PseudoTerminal& terminal) {
      if (kEmulated && IsFault(c.signal))
        terminal.SignalMainThread(c.signal);
      else
        terminal.Signal(c.signal);
    };
    PseudoTerminal terminal(Shell(c.moment != Moment::Query));
    terminal.Start(Program(c.env, wrapper));
    switch (c.moment) {
      case Moment::Query: break;  // strace raises it
      case Moment::Graphics:
        ASSERT_TRUE(terminal.AwaitOutput("\x1b[?1049h", kPatience)) << terminal.Output();
        send(terminal);
        break;
      case Moment::Hold:
        ASSERT_TRUE(AwaitPicture());
        send(terminal);
        break;
      case Moment::Prompt:
        ASSERT_TRUE(terminal.AwaitOutput(kPrompt, kPatience)) << terminal.Output();
        ASSERT_TRUE(terminal.AwaitKeyRead(kPatience));
        send(terminal);
        break;
    }
    int status = terminal.Finish(kPatience);
    EXPECT_TRUE(KilledBy(status, c.signal)) << Describe(status);
    ExpectTerminalBack(terminal);
    EXPECT_EQ(terminal.QueuedInput(), "");
    std::vector<std::string> left = Listing(run_);
    EXPECT_EQ(left, c.moment == Moment::Hold ? std::vector<std::string>{"picture.png"} : std::vector<std::string>{});
    fs::remove_all(run_);
    fs::create_directory(run_);
  }
  if (!skipped.empty())
    GTEST_SKIP() << "the other cases ran; skipped under the emulator, whose system calls strace sees and which "
                    "keeps SIGRTMAX: "
                 << skipped;
}

TEST_F(TerminalRun, ASignalIgnoredAtTheStartStaysIgnored) {
  TerminalLaunch launch = Program({});
  launch.ignoredSignals = {SIGUSR1, SIGALRM};
  PseudoTerminal terminal(Shell());
  terminal.Start(launch);
  ASSERT_TRUE(terminal.AwaitOutput("\x1b[?1049h", kPatience));
  terminal.Signal(SIGUSR1);
  terminal.Signal(SIGALRM);
  // Taken in order of their numbers: the two ignored ones come first.
  terminal.Signal(SIGTERM);
  int status = terminal.Finish(kPatience);
  EXPECT_TRUE(KilledBy(status, SIGTERM)) << Describe(status);
  ExpectTerminalBack(terminal);
}

// The answers come after the start-up's wait for them, at three moments:
// while the run is stopped on the graphics screen (it then ends by itself),
// before an ending signal, and under the key prompt (whose key takes their
// first byte). None of them is left for the shell.
TEST_F(TerminalRun, AnswersThatComeAfterTheWaitAreNotLeftForTheShell) {
  bool skippedStop = false;
  for (const char* moment : {"graphics", "signal", "prompt"}) {
    SCOPED_TRACE(moment);
    std::string when = moment;
    if (when == "graphics" && kEmulatedX86) {  // stopped and continued
      skippedStop = true;
      continue;
    }
    PseudoTerminal terminal(Shell(false));
    terminal.Start(Program({when == "graphics" ? "MIRQUAND_HOLD=0" : "MIRQUAND_HOLD=60",
                            when == "prompt" ? "TERM=xterm-mono" : "TERM=xterm-256color"}));
    ASSERT_TRUE(terminal.AwaitQueries(kPatience));
    if (when == "graphics") {
      ASSERT_TRUE(terminal.AwaitOutput("\x1b[?1049h", kPatience)) << "the wait is over";
      terminal.Signal(SIGSTOP);
      ASSERT_TRUE(terminal.AwaitStopped(kPatience));
      terminal.Answer();
      terminal.Signal(SIGCONT);
    } else if (when == "signal") {
      ASSERT_TRUE(terminal.AwaitOutput("\x1b[?1049h", kPatience)) << "the wait is over";
      terminal.Answer();
      terminal.Signal(SIGTERM);
    } else {
      ASSERT_TRUE(terminal.AwaitOutput(kPrompt, kPatience));
      ASSERT_TRUE(terminal.AwaitKeyRead(kPatience));
      terminal.Answer();
    }
    int status = terminal.Finish(kPatience);
    if (when == "signal") {
      EXPECT_TRUE(KilledBy(status, SIGTERM)) << Describe(status);
    } else {
      EXPECT_TRUE(ExitedWith(status, 0)) << Describe(status);
    }
    ExpectTerminalBack(terminal);
    EXPECT_EQ(terminal.QueuedInput(), "");
  }
  if (skippedStop) GTEST_SKIP() << "the other moments ran; skipped graphics: " << kEmulatedX86Stop;
}

TEST_F(TerminalRun, KeysTypedDuringARunThatGotItsAnswersStayForTheShell) {
  PseudoTerminal terminal(Shell());
  terminal.Start(Program({"MIRQUAND_HOLD=60"}));
  ASSERT_TRUE(terminal.AwaitOutput("\x1b[?1049h", kPatience));
  terminal.Type("ls");
  terminal.Signal(SIGTERM);
  int status = terminal.Finish(kPatience);
  EXPECT_TRUE(KilledBy(status, SIGTERM)) << Describe(status);
  EXPECT_EQ(terminal.QueuedInput(), "ls");
}

// A plain program leaves what was typed before or while it starts for the
// shell: the start-up query takes the terminal's answers alone. Keys typed
// ahead (a whole line among them) and keys typed while the query waits for
// its answers are all still there after the run.
TEST_F(TerminalRun, KeysTypedAheadOrDuringTheQueryStayForTheShell) {
  const struct {
    const char* what;
    std::string ahead, during;
  } cases[] = {
      {"typed ahead", "ls", ""},
      {"a line typed ahead", "ls -l\rcd", ""},
      {"typed during the query", "", "ls"},
      {"an arrow key during the query", "", "\x1b[Ax"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TerminalLaunch launch = Program({"MIRQUAND_HOLD=0"});
    launch.typedAhead = c.ahead;
    PseudoTerminal terminal(Shell(c.during.empty()));
    terminal.Start(launch);
    if (!c.during.empty()) {
      ASSERT_TRUE(terminal.AwaitQueries(kPatience));
      terminal.Type(c.during);
      terminal.Answer();
    }
    int status = terminal.Finish(kPatience);
    EXPECT_TRUE(ExitedWith(status, 0)) << Describe(status);
    ExpectTerminalBack(terminal);
    std::string typed = c.ahead + c.during;
    for (size_t at; (at = typed.find('\r')) != std::string::npos;) typed[at] = '\n';  // ICRNL
    EXPECT_EQ(terminal.QueuedInput(), typed);
  }
}

// Standard input left non-blocking by another program: the key prompt still
// waits for a key, and reads it (none is left for the shell).
TEST_F(TerminalRun, TheKeyPromptWaitsOnANonBlockingInput) {
  TerminalLaunch launch = Program({"TERM=xterm-mono"});
  launch.nonBlocking = true;
  PseudoTerminal terminal(Shell());
  terminal.Start(launch);
  ASSERT_TRUE(terminal.AwaitOutput(kPrompt, kPatience)) << terminal.Output();
  // A prompt that does not wait has put the modes back and ended by now.
  ASSERT_TRUE(terminal.AwaitKeyRead(kPatience)) << "the prompt did not wait for a key";
  terminal.Type("x");
  int status = terminal.Finish(kPatience);
  EXPECT_TRUE(ExitedWith(status, 0)) << Describe(status);
  ExpectTerminalBack(terminal);
  EXPECT_EQ(terminal.QueuedInput(), "") << "the prompt did not read the key";
}

// Ctrl-S stops the terminal's output: whatever the program writes waits. An
// ending signal must still put the terminal back, and soon.
TEST_F(TerminalRun, ASignalWhileTheOutputIsPausedStillPutsTheTerminalBack) {
  for (const char* moment : {"graphics", "hold"}) {
    SCOPED_TRACE(moment);
    TerminalOptions options = Shell();
    options.flowControl = true;
    PseudoTerminal terminal(options);
    terminal.Start(Program({"MIRQUAND_SNAPSHOT=picture.png"}));
    ASSERT_TRUE(terminal.AwaitOutput("\x1b[?1049h", kPatience));
    if (std::string(moment) == "hold") {
      AwaitPicture();
    }
    terminal.Type("\x13");
    ASSERT_TRUE(terminal.AwaitOutputPaused(kPatience));
    terminal.Signal(SIGTERM);
    int status = terminal.Finish(kPatience);
    EXPECT_TRUE(KilledBy(status, SIGTERM)) << Describe(status);
    ExpectTerminalBack(terminal);
    fs::remove_all(run_);
    fs::create_directory(run_);
  }
}

// At the prompt every key counts, the control keys too: they end the wait
// and the run ends normally.
TEST_F(TerminalRun, TheKeyPromptTakesTheControlKeysAsKeys) {
  const struct {
    const char* what;
    const char* key;
  } keys[] = {{"Ctrl-C", "\x03"}, {"Ctrl-Z", "\x1a"}, {"Ctrl-\\", "\x1c"}, {"a letter", "k"}};
  for (const char* term : {"TERM=xterm-mono", "TERM=dumb"}) {
    for (const auto& k : keys) {
      SCOPED_TRACE(std::string(term) + ", " + k.what);
      PseudoTerminal terminal(Shell());
      terminal.Start(Program({term}));
      ASSERT_TRUE(terminal.AwaitOutput(kPrompt, kPatience)) << terminal.Output();
      ASSERT_TRUE(terminal.AwaitKeyRead(kPatience));
      terminal.Type(k.key);
      int status = terminal.Finish(kPatience);
      EXPECT_TRUE(ExitedWith(status, 0)) << Describe(status);
      ExpectTerminalBack(terminal);
      EXPECT_EQ(terminal.QueuedInput(), "");
    }
  }
}

// Every thread but the program's own has the asynchronous signals blocked:
// their handlers never run beside the main thread's work on the terminal.
TEST_F(TerminalRun, OnlyTheMainThreadTakesAsynchronousSignals) {
  TerminalOptions options = Shell();
  options.columns = 200;
  options.rows = 60;
  PseudoTerminal terminal(options);
  terminal.Start(Program({"MIRQUAND_SNAPSHOT=picture.png"}));
  AwaitPicture();
  ASSERT_TRUE(fs::exists(fs::path(run_) / "picture.png"));
  const std::string tasks = "/proc/" + std::to_string(terminal.Pid()) + "/task";
  int others = 0;
  for (const auto& task : fs::directory_iterator(tasks)) {
    if (task.path().filename() == std::to_string(terminal.Pid())) continue;
    std::ifstream status(task.path() / "status");
    std::string name;
    std::getline(std::ifstream(task.path() / "comm"), name);
    std::optional<unsigned long long> blocked;
    for (std::string line; std::getline(status, line);)
      if (line.rfind("SigBlk:", 0) == 0) blocked = std::stoull(line.substr(7), nullptr, 16);
    if (!blocked) continue;  // it has ended meanwhile
    ++others;
    for (int signal : {SIGTERM, SIGHUP, SIGQUIT, SIGINT, SIGUSR1, SIGALRM, SIGTSTP, SIGCONT, SIGWINCH})
      EXPECT_TRUE((*blocked >> (signal - 1)) & 1)
          << "thread " << task.path().filename() << " (" << name << "): " << strsignal(signal);
  }
  terminal.Signal(SIGTERM);
  EXPECT_TRUE(KilledBy(terminal.Finish(kPatience), SIGTERM));
  if (others == 0) GTEST_SKIP() << "the picture was encoded without other threads";
}

// No thread can be started: the picture is encoded by the program's own
// thread, and the run ends as usual.
TEST_F(TerminalRun, ARunWhereNoThreadCanBeStartedEndsNormally) {
#ifdef MIRQUAND_SANITIZED
  GTEST_SKIP() << "the sanitizers reserve far more address space than the limit allows";
#endif
  if (kEmulated) GTEST_SKIP() << "the emulator cannot start without a thread of its own";
  if (!Executable("/usr/bin/prlimit") || !Executable("/usr/bin/setpriv"))
    GTEST_SKIP() << "prlimit or setpriv is missing";
  const struct {
    const char* what;
    std::vector<std::string> wrapper;
  } limits[] = {
      // 14 MB of address space: no thread stack of 8 MB fits beside the program.
      {"address space", {"/usr/bin/prlimit", "--as=14336000"}},
      // One process for the user, the program itself.
      {"processes",
       {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "/usr/bin/prlimit", "--nproc=1"}},
  };
  for (const auto& limit : limits) {
    SCOPED_TRACE(limit.what);
    if (limit.wrapper[0] == std::string("/usr/bin/setpriv")) {
      if (geteuid() != 0) continue;
      // The user "nobody" must be able to reach the program: a checkout in a
      // private home folder (root's) is out of its reach.
      std::string reach = std::string("/usr/bin/setpriv --reuid=65534 --regid=65534 --clear-groups /usr/bin/test -x ") +
                          MIRQUAND_PROGRAM;
      if (mirquand::test::RunCommand(reach).status != 0)
        GTEST_SKIP() << "the process limit is not tried: user 65534 cannot reach " << MIRQUAND_PROGRAM;
    }
    TerminalLaunch launch = Program({"MIRQUAND_HOLD=0"}, limit.wrapper);
    fs::permissions(run_, fs::perms::all);
    PseudoTerminal terminal(Shell());
    terminal.Start(launch);
    int status = terminal.Finish(kPatience);
    EXPECT_TRUE(ExitedWith(status, 0)) << Describe(status) << terminal.ErrorText();
    ExpectTerminalBack(terminal);
    const std::string out = terminal.Output();
    EXPECT_NE(out.find("\x1b[?1049h"), std::string::npos) << "the picture was shown";
  }
}

// Faults of the program's own: an exception other than the run-time error
// runs the same end (one line on standard error, status 1); a stack overflow
// still puts the display back, from a stack of the handler's own.
TEST_F(TerminalRun, ExceptionsAndAStackOverflowRunTheEnd) {
  const struct {
    const char* name;
    int exitCode;  // -1: ended by SIGSEGV
    const char* err;
  } cases[] = {
      {"allocation", 1, "mirquand: std::bad_alloc (the run is ended)\n"},
      {"exception", 1, "mirquand: no such thing (the run is ended)\n"},
      {"unknown", 1, "mirquand: an unknown exception (the run is ended)\n"},
      {"stack", -1, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string record = dir_ + "/record";
    mirquand::test::Launch launch;
    launch.argv = {FRAME_DRIVER, c.name, record};
    mirquand::test::Outcome outcome = mirquand::test::Run(launch);
    std::map<std::string, std::string> values;
    std::istringstream in(mirquand::test::ReadFile(record));
    for (std::string line; std::getline(in, line);) {
      size_t space = line.find(' ');
      values[line.substr(0, space)] = line.substr(space + 1);
    }
    if (c.exitCode >= 0) {
      EXPECT_TRUE(ExitedWith(outcome.status, c.exitCode)) << Describe(outcome.status);
      EXPECT_EQ(outcome.err, c.err);
      EXPECT_EQ(values["modes"], "1,0") << "the display back in its text mode";
      EXPECT_EQ(values["hooksBack"], "1");
      EXPECT_EQ(values["status"], std::to_string(c.exitCode));
    } else {
      EXPECT_TRUE(KilledBy(outcome.status, SIGSEGV)) << Describe(outcome.status);
      EXPECT_TRUE(fs::exists(record + ".abandoned")) << "the handler put the display back";
    }
    fs::remove(record);
    fs::remove(record + ".abandoned");
  }
}

// An interactive shell in a tmux pane: job control, the shell's own view of
// the terminal afterwards.
class ShellRun : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!TmuxShell::Available()) GTEST_SKIP() << "tmux is not installed";
    dir_ = mirquand::test::MakeTempDir("signals");
  }
  void TearDown() override {
    if (!dir_.empty()) fs::remove_all(dir_);
  }
  std::string File(const std::string& name) const { return dir_ + "/" + name; }
  std::string Read(const std::string& name) const {
    std::string text = mirquand::test::ReadFile(File(name));
    while (!text.empty() && text.back() == '\n') text.pop_back();
    return text;
  }
  bool AwaitFile(const std::string& name) {
    return mirquand::test::AwaitCondition([&] { return !Read(name).empty(); }, kPatience);
  }
  // Waits until the process is in one of the states (' ': gone).
  static bool AwaitState(pid_t pid, std::string_view states) {
    return mirquand::test::AwaitCondition([&] { return states.find(ProcessState(pid)) != std::string_view::npos; },
                                          kPatience);
  }
  // The modes that the shell's next command finds.
  void SaveModes(TmuxShell& shell, const std::string& name) { shell.Run("stty -g > " + File(name)); }
  std::string dir_;
};

TEST_F(ShellRun, AnEndingSignalEndsABackgroundRun) {
  const struct {
    const char* what;
    const char* start;   // the program started so that it is not in the foreground
    const char* end;     // what ends it
    const char* status;  // as the shell reports it
  } cases[] = {
      // The job is waited for by its process id: bash keeps the status of
      // a background process it has reaped, whereas the job (%1) is gone
      // from its table once a prompt has reported it ended, which may come
      // before the wait is typed. A stopped job that kill %1 ended may stay
      // a zombie, its stop the last state the shell took in, and wait then
      // gives the stop's status (150, SIGTTOU): an outside command first,
      // for which the shell reaps every child that has ended.
      {"a background job", "%s & echo $! > %s", "/bin/true; wait %d; echo $? > %s", "143"},
      {"under timeout", "", "", "143"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TmuxShell shell(80, 24, "tmux-256color");
    SaveModes(shell, "before");
    ASSERT_TRUE(AwaitFile("before"));
    char command[512];
    pid_t program = 0;
    if (std::string(c.what) == "a background job") {
      std::snprintf(command, sizeof command, c.start, "MIRQUAND_HOLD=60 " MIRQUAND_PROGRAM, File("pid").c_str());
      shell.Run(command);
      ASSERT_TRUE(AwaitFile("pid"));
      program = std::stoi(Read("pid"));
    } else {
      shell.Run("(MIRQUAND_HOLD=60 timeout 600 " MIRQUAND_PROGRAM "; echo $? > " + File("status") + ") & echo $! > " +
                File("pid"));
      ASSERT_TRUE(AwaitFile("pid"));
      // The subshell's child is timeout, and its child the program, in
      // timeout's own process group.
      pid_t subshell = std::stoi(Read("pid"));
      mirquand::test::AwaitCondition([&] { return (program = ChildOf(ChildOf(subshell))) != 0; }, kPatience);
      ASSERT_GT(program, 0);
    }
    // In the background it stops as soon as it would change the terminal.
    bool stopped = AwaitState(program, "T");
    ASSERT_TRUE(stopped) << "state " << ProcessState(program);
    if (std::string(c.what) == "a background job") {
      shell.Run("kill %1");
      // Ended once it is no longer running: a zombie, or reaped.
      AwaitState(program, "Z ");
      std::snprintf(command, sizeof command, c.end, static_cast<int>(program), File("status").c_str());
      shell.Run(command);
    } else {
      kill(program, SIGTERM);
      kill(program, SIGCONT);
    }
    ASSERT_TRUE(AwaitFile("status")) << "the run did not end";
    EXPECT_EQ(Read("status"), c.status);
    EXPECT_EQ(shell.Format("#{alternate_on}"), "0");
    EXPECT_EQ(shell.Format("#{cursor_flag}"), "1");
    SaveModes(shell, "after");
    ASSERT_TRUE(AwaitFile("after"));
    EXPECT_EQ(Read("after"), Read("before")) << "the shell's terminal modes";
    for (const char* name : {"before", "after", "status", "pid"}) fs::remove(File(name));
  }
}

// Ctrl-Z, bg and fg while the picture is held, round after round: the shell
// reports each stop (status 148) and the end (status 0); the terminal is
// back on its normal screen after every stop and after the end, which Enter
// brings once the picture is back.
TEST_F(ShellRun, StopBackgroundAndForegroundDuringTheHold) {
  if (kEmulatedX86) GTEST_SKIP() << kEmulatedX86Stop;
  TmuxShell shell(80, 24, "tmux-256color");
  const std::string status = File("status");
  shell.Run(std::string("MIRQUAND_HOLD=600 ") + MIRQUAND_PROGRAM + "; echo $? > " + status);
  bool ended = false;
  for (int round = 0; round < 3 && !ended; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    // Back on the picture, or at its end.
    mirquand::test::AwaitCondition(
        [&] { return (ended = !Read("status").empty()) || shell.Format("#{alternate_on}") == "1"; }, kPatience);
    if (ended) break;
    shell.Keys("C-z");
    ASSERT_TRUE(AwaitFile("status"));
    std::string stopped = Read("status");
    fs::remove(status);
    if (stopped != "148") {  // the hold ended before the stop
      ended = true;
      EXPECT_EQ(stopped, "0");
      break;
    }
    EXPECT_EQ(shell.Format("#{alternate_on}"), "0");
    EXPECT_EQ(shell.Format("#{cursor_flag}"), "1");
    shell.Run("bg");
    // In the background it stops again as soon as it would take the terminal.
    pid_t program = 0;
    mirquand::test::AwaitCondition([&] { return (program = shell.Child()) != 0; }, kPatience);
    bool again = AwaitState(program, "T");
    EXPECT_TRUE(again) << "state " << ProcessState(program);
    shell.Run("fg; echo $? > " + status);
  }
  if (!ended) {
    shell.AwaitFormat("#{alternate_on}", "1", kPatience);
    shell.Keys("Enter");
    ASSERT_TRUE(AwaitFile("status")) << "the run did not end";
    EXPECT_EQ(Read("status"), "0");
  }
  EXPECT_EQ(shell.Format("#{alternate_on}"), "0");
  EXPECT_EQ(shell.Format("#{cursor_flag}"), "1");
}

// A monochrome terminal of 80 x 24, a size of its own: the report and the
// prompt stay on the screen after the key, as on a text screen of the PC.
TEST_F(ShellRun, AMonochromeTerminalOfItsOwnSizeKeepsTheReport) {
  for (int rows : {24, 30}) {
    SCOPED_TRACE(std::to_string(rows) + " rows");
    TmuxShell shell(80, rows, "tmux-256color");
    shell.Run("clear; TERM=xterm-mono " MIRQUAND_PROGRAM "; echo $? > " + File("status"));
    ASSERT_TRUE(shell.AwaitRow(kPrompt, kPatience));
    shell.Keys("x");
    ASSERT_TRUE(AwaitFile("status"));
    EXPECT_EQ(Read("status"), "0");
    std::vector<std::string> screen = shell.Rows();
    EXPECT_EQ(screen[1].rfind("Illegal function call in module MIRQUAND at address ", 0), 0u) << screen[1];
    EXPECT_EQ(screen[3], kPrompt);
    fs::remove(File("status"));
  }
}

// What the run says on standard error while the picture is shown, or before
// the screen is first cleared, stands on the screen after the run.
TEST_F(ShellRun, TheRunsMessagesCanBeReadAfterIt) {
  TmuxShell shell(100, 30, "tmux-256color");
  shell.Run(
      "clear; MIRQUAND_DISPLAY=terminal2 MIRQUAND_HOLD=x MIRQUAND_SNAPSHOT=/nonexistent/picture.png " MIRQUAND_PROGRAM
      "; echo $? > " +
      File("status"));
  ASSERT_TRUE(AwaitFile("status"));
  EXPECT_EQ(Read("status"), "1");
  std::string screen;
  for (const std::string& row : shell.Rows()) screen += row + "\n";
  for (const char* line : {"mirquand: MIRQUAND_DISPLAY=terminal2 is not known", "mirquand: MIRQUAND_HOLD=x is not",
                           "mirquand: cannot create a file beside /nonexistent/picture.png"})
    EXPECT_NE(screen.find(line), std::string::npos) << line << " in\n" << screen;
}

}  // namespace
