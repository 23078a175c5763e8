// The whole program's time as a process, headless (MIRQUAND_DISPLAY=none,
// standard output /dev/null), on each engine, and as a ratio to a bare loop
// of 10,000,000 Single increments that also runs as a process of its own
// (this executable started with --bare-loop).
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <string>
#include <vector>

namespace {

// The bare loop at -O2 whatever the build's level (GCC; Clang has no such attribute).
#if defined(__clang__)
int BareLoop() {
#else
__attribute__((optimize("O2"))) int BareLoop() {
#endif
  volatile float count = 1.0f;
  while (count <= 1e7f) count = count + 1.0f;
  return 0;
}

std::string SelfPath() {
  char path[4096];
  ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
  return length > 0 ? std::string(path, static_cast<size_t>(length)) : std::string();
}

// The program lies beside the benchmarks in the build tree.
std::string ProgramPath() {
  std::string self = SelfPath();
  return self.substr(0, self.rfind('/')) + "/../app/mirquand";
}

bool RunProcess(std::vector<std::string> argv, std::vector<std::string> env) {
  std::vector<char*> args, vars;
  for (std::string& a : argv) args.push_back(a.data());
  for (std::string& v : env) vars.push_back(v.data());
  args.push_back(nullptr);
  vars.push_back(nullptr);
  pid_t pid = fork();
  if (pid == 0) {
    int null = open("/dev/null", O_RDWR);
    dup2(null, 0);
    dup2(null, 1);
    execve(args[0], args.data(), vars.data());
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

double SecondsOf(const std::vector<std::string>& argv, const std::vector<std::string>& env) {
  auto start = std::chrono::steady_clock::now();
  RunProcess(argv, env);
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The fastest of a few bare-loop processes: the yardstick.
double BareLoopSeconds() {
  static double best = [] {
    double fastest = 1e9;
    for (int i = 0; i < 7; ++i) fastest = std::min(fastest, SecondsOf({SelfPath(), "--bare-loop"}, {}));
    return fastest;
  }();
  return best;
}

void BM_BareLoopProcess(benchmark::State& state) {
  for (auto _ : state) {
    if (!RunProcess({SelfPath(), "--bare-loop"}, {})) state.SkipWithError("the bare loop failed");
  }
}

void WholeRun(benchmark::State& state, std::vector<std::string> env) {
  env.insert(env.begin(), "MIRQUAND_DISPLAY=none");
  double total = 0, fastest = 1e9;
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    if (!RunProcess({ProgramPath()}, env)) state.SkipWithError("mirquand did not end with status 0");
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    total += seconds;
    fastest = std::min(fastest, seconds);
  }
  double bare = BareLoopSeconds();
  state.counters["ratio"] = total / static_cast<double>(state.iterations()) / bare;
  state.counters["bestRatio"] = fastest / bare;
}

void BM_WholeRunCoprocessor(benchmark::State& state) { WholeRun(state, {}); }
void BM_WholeRunSoftware(benchmark::State& state) { WholeRun(state, {"NO87="}); }

BENCHMARK(BM_BareLoopProcess)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_WholeRunCoprocessor)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_WholeRunSoftware)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && std::strcmp(argv[1], "--bare-loop") == 0) return BareLoop();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
