// The whole program's time as a process, headless (MIRQUAND_DISPLAY=none,
// standard input and output /dev/null), on each engine, as a ratio to the
// reference program (reference_loop: a bare C loop of 10,000,000 volatile
// float increments) run as a process too.
//
// With --compare[=rounds] it runs, round after round, the reference program,
// the program on the x87 engine and on the software engine, and in this
// process the walk and the pause on each engine and the bare loop; then it
// prints the medians as a Markdown table (bench/compare.sh). Interleaving
// them spreads the machine's changing load over all alike.
//
// With --once=x87 or --once=software it sets up the screen, walks the grid
// and pauses once in this process, for callgrind to count the instructions
// of WalkGrid and of Pause.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "memory/memory_display.h"
#include "plotter/plotter.h"
#include "screen/screen.h"

extern char** environ;

namespace mirquand {
namespace {

using Clock = std::chrono::steady_clock;

std::string BuildFolder() {
  char path[4096];
  ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
  std::string self = length > 0 ? std::string(path, static_cast<size_t>(length)) : std::string();
  return self.substr(0, self.rfind('/'));
}

// Both lie beside the benchmarks in the build tree.
const std::string& ReferencePath() {
  static const std::string path = BuildFolder() + "/reference_loop";
  return path;
}
const std::string& ProgramPath() {
  static const std::string path = BuildFolder() + "/../app/mirquand";
  return path;
}

// Runs a program with the given environment only, standard input and output
// on /dev/null; true when it ended with status 0.
bool RunProcess(const std::string& path, std::vector<std::string> env) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  std::vector<char*> vars;
  for (std::string& v : env) vars.push_back(v.data());
  vars.push_back(nullptr);
  std::string program = path;
  char* argv[] = {program.data(), nullptr};
  pid_t pid = 0;
  int failed = posix_spawn(&pid, path.c_str(), &actions, nullptr, argv, vars.data());
  posix_spawn_file_actions_destroy(&actions);
  if (failed != 0) return false;
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

std::vector<std::string> ProgramEnvironment(bool useCoprocessor) {
  std::vector<std::string> env{"MIRQUAND_DISPLAY=none"};
  if (!useCoprocessor) env.push_back("NO87=");
  return env;
}

// Seconds that an action takes, once.
template <class Action>
double SecondsOf(Action&& action) {
  Clock::time_point start = Clock::now();
  action();
  return std::chrono::duration<double>(Clock::now() - start).count();
}

__attribute__((noinline)) void BareLoop() {
  volatile float count = 1.0f;
  while (count <= 1e7f) count = count + 1.0f;
}

// The walk or the pause of the program in this process, headless.
void StartOn(bool useCoprocessor, MemoryDisplay& device) {
  SelectNumericEngine(useCoprocessor);
  InitNumerics();
  ResetScreen();
  AttachDisplay(device, 80, 25);
  SetUpScreen();
}
double WalkSeconds(bool useCoprocessor) {
  MemoryDisplay device;
  StartOn(useCoprocessor, device);
  return SecondsOf([] { WalkGrid(); });
}
double PauseSeconds(bool useCoprocessor) {
  MemoryDisplay device;
  StartOn(useCoprocessor, device);
  return SecondsOf([] { Pause(); });
}

double Quantile(std::vector<double> values, double q) {
  std::sort(values.begin(), values.end());
  double position = q * static_cast<double>(values.size() - 1);
  size_t low = static_cast<size_t>(position);
  size_t high = std::min(low + 1, values.size() - 1);
  return values[low] + (values[high] - values[low]) * (position - static_cast<double>(low));
}
double Median(const std::vector<double>& values) { return Quantile(values, 0.5); }

int CompareRuns(int rounds) {
  enum Measure {
    kReference,
    kX87Run,
    kSoftwareRun,
    kX87Walk,
    kSoftwareWalk,
    kX87Pause,
    kSoftwarePause,
    kBareLoop,
    kMeasures
  };
  auto measure = [](int which) -> double {
    switch (which) {
      case kReference:
        return SecondsOf([] {
          if (!RunProcess(ReferencePath(), {})) throw std::runtime_error("the reference program failed");
        });
      case kX87Run:
        return SecondsOf([] {
          if (!RunProcess(ProgramPath(), ProgramEnvironment(true))) throw std::runtime_error("mirquand failed");
        });
      case kSoftwareRun:
        return SecondsOf([] {
          if (!RunProcess(ProgramPath(), ProgramEnvironment(false))) throw std::runtime_error("mirquand failed");
        });
      case kX87Walk: return WalkSeconds(true);
      case kSoftwareWalk: return WalkSeconds(false);
      case kX87Pause: return PauseSeconds(true);
      case kSoftwarePause: return PauseSeconds(false);
      default: return SecondsOf(BareLoop);
    }
  };
  const bool haveX87 = HaveX87();
  std::vector<double> seconds[kMeasures], x87Ratio, softwareRatio;
  constexpr int kWarmUp = 3;
  for (int round = -kWarmUp; round < rounds; ++round) {
    double taken[kMeasures] = {};
    // Each round starts one measure further on, so that none always follows the same one.
    for (int i = 0; i < kMeasures; ++i) {
      int which = (i + (round + kWarmUp)) % kMeasures;
      if (!haveX87 && (which == kX87Run || which == kX87Walk || which == kX87Pause)) continue;
      taken[which] = measure(which);
    }
    if (round < 0) continue;
    for (int i = 0; i < kMeasures; ++i) seconds[i].push_back(taken[i]);
    x87Ratio.push_back(taken[kX87Run] / taken[kReference]);
    softwareRatio.push_back(taken[kSoftwareRun] / taken[kReference]);
  }

  auto ms = [&](int which) { return 1e3 * Median(seconds[which]); };
  auto ratio = [](const std::vector<double>& r) {
    char text[64];
    std::snprintf(text, sizeof text, "%.2f× (%.2f–%.2f)", Median(r), Quantile(r, 0.25), Quantile(r, 0.75));
    return std::string(text);
  };
  std::printf("| headless run | time | ratio to the reference | walk | pause | the rest: start-up, set-up, end |\n");
  std::printf("|---|---|---|---|---|---|\n");
  std::printf(
      "| reference: bare C loop of 10,000,000 `volatile float` increments | %.1f ms | 1 | | %.1f ms | %.2f ms |\n",
      ms(kReference), ms(kBareLoop), ms(kReference) - ms(kBareLoop));
  auto row = [&](const char* name, int run, int walk, int pause, const std::vector<double>& r) {
    std::printf("| %s | %.1f ms | %s | %.2f ms | %.1f ms | %.2f ms |\n", name, ms(run), ratio(r).c_str(), ms(walk),
                ms(pause), ms(run) - ms(walk) - ms(pause));
  };
  if (haveX87) row("mirquand, x87 engine", kX87Run, kX87Walk, kX87Pause, x87Ratio);
  row("mirquand, software engine (`NO87=`)", kSoftwareRun, kSoftwareWalk, kSoftwarePause, softwareRatio);
  std::printf(
      "\nMedians of %d interleaved rounds; a ratio is the median of the rounds' ratios (quartiles in\n"
      "brackets). The walk and the pause are timed inside one process; the rest is the run's time less\n"
      "both (for the reference: less the same loop timed inside a process).\n",
      rounds);
  return 0;
}

void BM_ReferenceProcess(benchmark::State& state) {
  for (auto _ : state) {
    if (!RunProcess(ReferencePath(), {})) state.SkipWithError("the reference program failed");
  }
}

// The fastest of a few reference processes: the yardstick.
double ReferenceSeconds() {
  static double best = [] {
    double fastest = 1e9;
    for (int i = 0; i < 7; ++i) fastest = std::min(fastest, SecondsOf([] { RunProcess(ReferencePath(), {}); }));
    return fastest;
  }();
  return best;
}

void WholeRun(benchmark::State& state, bool useCoprocessor) {
  double total = 0, fastest = 1e9;
  for (auto _ : state) {
    bool ok = true;
    double seconds = SecondsOf([&] { ok = RunProcess(ProgramPath(), ProgramEnvironment(useCoprocessor)); });
    if (!ok) state.SkipWithError("mirquand did not end with status 0");
    total += seconds;
    fastest = std::min(fastest, seconds);
  }
  double reference = ReferenceSeconds();
  state.counters["ratio"] = total / static_cast<double>(state.iterations()) / reference;
  state.counters["bestRatio"] = fastest / reference;
}

void BM_WholeRunCoprocessor(benchmark::State& state) { WholeRun(state, true); }
void BM_WholeRunSoftware(benchmark::State& state) { WholeRun(state, false); }

BENCHMARK(BM_ReferenceProcess)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_WholeRunCoprocessor)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_WholeRunSoftware)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace mirquand

int main(int argc, char** argv) {
  if (argc == 2 && (std::strcmp(argv[1], "--once=x87") == 0 || std::strcmp(argv[1], "--once=software") == 0)) {
    const bool useCoprocessor = std::strcmp(argv[1], "--once=x87") == 0;
    if (useCoprocessor && !mirquand::HaveX87()) {
      std::fprintf(stderr, "whole_run_bench: this build has no x87 engine\n");
      return 2;
    }
    mirquand::MemoryDisplay device;
    mirquand::StartOn(useCoprocessor, device);
    mirquand::WalkGrid();
    mirquand::Pause();
    return 0;
  }
  if (argc == 2 && std::strncmp(argv[1], "--compare", 9) == 0 && (argv[1][9] == '\0' || argv[1][9] == '=')) {
    int rounds = argv[1][9] == '=' ? std::atoi(argv[1] + 10) : 100;
    if (rounds < 1) {
      std::fprintf(stderr, "whole_run_bench: --compare=ROUNDS needs a positive number\n");
      return 2;
    }
    try {
      return mirquand::CompareRuns(rounds);
    } catch (const std::exception& failure) {
      std::fprintf(stderr, "whole_run_bench: %s\n", failure.what());
      return 1;
    }
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
