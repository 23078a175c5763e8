// Signals at random moments of whole runs on pseudo-terminals: for each
// signal, the program is started again and again and sent the signal after
// a random delay within the length of a run (the start-up query, the walk,
// the pause, the snapshot's write, the restore, the end), and each run is
// checked: the terminal's modes as at the start, the normal screen with its
// cursor shown, no answer or key left queued, no temporary file beside the
// snapshot. Not a test: a measure of how often a run goes wrong.
//
//   signal_storm [--runs N] [--jobs J] [--program PATH] [SIGNAL...]
//
// Prints one line per signal with the counts and exits 1 when any run went
// wrong.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/pseudo_terminal.h"

namespace {

namespace fs = std::filesystem;
using mirquand::test::PseudoTerminal;
using mirquand::test::TerminalLaunch;
using mirquand::test::TerminalOptions;

constexpr int kHangMilliseconds = 60000;

struct NamedSignal {
  const char* name;
  int number;
};

std::vector<NamedSignal> KnownSignals() {
  return {{"SIGTERM", SIGTERM},   {"SIGHUP", SIGHUP},       {"SIGQUIT", SIGQUIT},     {"SIGINT", SIGINT},
          {"SIGUSR1", SIGUSR1},   {"SIGUSR2", SIGUSR2},     {"SIGALRM", SIGALRM},     {"SIGTRAP", SIGTRAP},
          {"SIGXCPU", SIGXCPU},   {"SIGVTALRM", SIGVTALRM}, {"SIGPROF", SIGPROF},     {"SIGSYS", SIGSYS},
          {"SIGPOLL", SIGPOLL},   {"SIGPWR", SIGPWR},       {"SIGSTKFLT", SIGSTKFLT}, {"SIGABRT", SIGABRT},
          {"SIGSEGV", SIGSEGV},   {"SIGBUS", SIGBUS},       {"SIGILL", SIGILL},       {"SIGFPE", SIGFPE},
          {"SIGRTMIN", SIGRTMIN}, {"SIGRTMAX", SIGRTMAX}};
}

struct Counts {
  int killed = 0;    // ended by the signal
  int ended = 0;     // had ended (or ignored it) before: exit status 0
  int otherEnd = 0;  // any other status
  int hung = 0;
  int modesLeft = 0;   // modes not as at the start
  int screenLeft = 0;  // alternate screen or hidden cursor left
  int inputLeft = 0;   // answers or keys left queued
  int fileLeft = 0;    // a temporary file left
  int Wrong() const { return otherEnd + hung + modesLeft + screenLeft + inputLeft + fileLeft; }
};

std::string program = MIRQUAND_PROGRAM;

TerminalLaunch Launch(const std::string& directory) {
  TerminalLaunch launch;
  launch.argv = {program};
  launch.env = {"TERM=xterm-256color", "MIRQUAND_DISPLAY=symbols", "MIRQUAND_SNAPSHOT=picture.png",
                "PATH=/usr/bin:/bin"};
  launch.directory = directory;
  launch.errorPath = directory + ".err";
  return launch;
}

// A terminal as a shell leaves it that answers the start-up's queries.
TerminalOptions Shell() {
  TerminalOptions options;
  options.modes = mirquand::test::TerminalModes::Shell;
  options.answers = mirquand::test::XtermAnswers();
  return options;
}

std::string MakeFolder() {
  std::string pattern = "/tmp/mirquand-storm-XXXXXX";
  if (mkdtemp(pattern.data()) == nullptr) {
    std::perror("mkdtemp");
    std::exit(2);
  }
  return pattern;
}

// One run: the signal after the delay (none for a negative delay). Returns
// the run's length in seconds.
double RunOnce(int signal, double delay, Counts& counts, std::mutex& lock) {
  std::string folder = MakeFolder();
  auto start = std::chrono::steady_clock::now();
  int status = -1;
  bool modes = true, screen = true, input = true, files = true;
  {
    PseudoTerminal terminal(Shell());
    terminal.Start(Launch(folder));
    if (delay >= 0) {
      std::this_thread::sleep_for(std::chrono::duration<double>(delay));
      terminal.Signal(signal);
    }
    status = terminal.Finish(kHangMilliseconds);
    modes = mirquand::test::SameModes(terminal.Modes(), terminal.InitialModes());
    mirquand::test::ScreenState after = mirquand::test::ScreenAfter(terminal.Output());
    screen = !after.alternate && !after.cursorHidden;
    input = terminal.QueuedInput().empty();
  }
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  for (const auto& entry : fs::directory_iterator(folder))
    if (entry.path().filename() != "picture.png") files = false;
  fs::remove_all(folder);
  fs::remove(folder + ".err");
  std::lock_guard<std::mutex> guard(lock);
  if (status == -1)
    ++counts.hung;
  else if (WIFSIGNALED(status) && WTERMSIG(status) == signal)
    ++counts.killed;
  else if (WIFEXITED(status) && WEXITSTATUS(status) == 0)
    ++counts.ended;
  else
    ++counts.otherEnd;
  counts.modesLeft += !modes;
  counts.screenLeft += !screen;
  counts.inputLeft += !input;
  counts.fileLeft += !files;
  return seconds;
}

}  // namespace

int main(int argc, char** argv) {
  int runs = 200, jobs = 4;
  std::vector<NamedSignal> chosen;
  for (int i = 1; i < argc; ++i) {
    std::string argument = argv[i];
    if (argument == "--runs" && i + 1 < argc) {
      runs = std::atoi(argv[++i]);
    } else if (argument == "--jobs" && i + 1 < argc) {
      jobs = std::max(1, std::atoi(argv[++i]));
    } else if (argument == "--program" && i + 1 < argc) {
      program = argv[++i];
    } else {
      bool found = false;
      for (const NamedSignal& known : KnownSignals())
        if (argument == known.name) chosen.push_back(known), found = true;
      if (!found) {
        std::fprintf(stderr,
                     "signal_storm: %s is no option (--runs N, --jobs J, --program PATH) and no signal's name\n",
                     argv[i]);
        return 2;
      }
    }
  }
  if (chosen.empty()) chosen = KnownSignals();

  // The length of a run without a signal, as many at a time as the storm
  // runs: the delays are spread over the shortest of them.
  std::mutex lock;
  Counts calibration;
  std::vector<double> lengths(static_cast<size_t>(jobs));
  {
    std::vector<std::thread> trials;
    for (int j = 0; j < jobs; ++j)
      trials.emplace_back([&, j] { lengths[static_cast<size_t>(j)] = RunOnce(SIGTERM, -1, calibration, lock); });
    for (std::thread& trial : trials) trial.join();
  }
  if (calibration.Wrong() != 0 || calibration.ended != jobs) {
    std::fprintf(stderr, "signal_storm: a run without a signal went wrong\n");
    return 2;
  }
  double length = *std::min_element(lengths.begin(), lengths.end());
  std::printf("a run without a signal: %.3f s; %d runs per signal, delays from 0 to %.3f s, %d at a time\n", length,
              runs, length, jobs);
  std::printf("%-10s %7s %7s %7s %5s %6s %7s %6s %6s\n", "signal", "killed", "ended", "other", "hung", "modes",
              "screen", "input", "files");
  bool anyWrong = false;
  for (const NamedSignal& s : chosen) {
    Counts counts;
    std::atomic<int> next{0};
    std::vector<std::thread> workers;
    for (int j = 0; j < jobs; ++j) {
      workers.emplace_back([&, j] {
        std::mt19937_64 random(static_cast<unsigned>(s.number) * 7919u + static_cast<unsigned>(j));
        std::uniform_real_distribution<double> delay(0.0, length);
        while (next++ < runs) RunOnce(s.number, delay(random), counts, lock);
      });
    }
    for (std::thread& worker : workers) worker.join();
    std::printf("%-10s %7d %7d %7d %5d %6d %7d %6d %6d\n", s.name, counts.killed, counts.ended, counts.otherEnd,
                counts.hung, counts.modesLeft, counts.screenLeft, counts.inputLeft, counts.fileLeft);
    std::fflush(stdout);
    anyWrong = anyWrong || counts.Wrong() != 0;
  }
  return anyWrong ? 1 : 0;
}
