/*
 * Probes once whether a thread can be started, sizes chafa's pool for each picture, and at the end
 * lets the idle threads go. UseThreadsIfAny leaves its answer in threadsAvailable, which
 * UseThreadsForPicture reads: until the first has run, the second settles on one thread.
 */
#include "terminal/picture_threads.h"

#include <chafa.h>
#include <dirent.h>
#include <pthread.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>

namespace mirquand {

namespace {

void* Nothing(void*) { return nullptr; }

bool threadsAvailable = false;

}  // namespace

void UseThreadsIfAny() {
  pthread_t thread;
  threadsAvailable = pthread_create(&thread, nullptr, Nothing, nullptr) == 0;
  if (threadsAvailable) pthread_join(thread, nullptr);
  chafa_set_n_threads(1);
}

int ThreadsForPicture(long work, long workPerThread, int processors) {
  // Whole shares only: 25000 cells at 10000 a thread give 2, and 9999 give 0, which the clamp
  // raises to 1.
  long threads = workPerThread > 0 ? work / workPerThread : 1;
  return static_cast<int>(std::clamp<long>(threads, 1, std::clamp(processors, 1, kMostThreads)));
}

void UseThreadsForPicture(long work, long workPerThread) {
  static const int processors = static_cast<int>(std::max(1L, sysconf(_SC_NPROCESSORS_ONLN)));
  int threads = threadsAvailable ? ThreadsForPicture(work, workPerThread, processors) : 1;
  if (chafa_get_n_threads() != threads) chafa_set_n_threads(threads);
}

int ThreadCount() {
  DIR* tasks = opendir("/proc/self/task");
  if (tasks == nullptr) return 0;
  int count = 0;
  while (dirent* entry = readdir(tasks))
    if (entry->d_name[0] != '.') ++count;
  closedir(tasks);
  return count;
}

bool ThreadsLeftSince(int before, int now) { return now > std::max(before, 1); }

void StopPictureThreads(int threadsBefore) {
  // Threads that finish their work from now on end instead of waiting.
  g_thread_pool_set_max_unused_threads(0);
  g_thread_pool_stop_unused_threads();
  // At most 100 steps of 10 ms; a count of 0 ends the wait at once.
  for (int wait = 0; wait < 100 && ThreadsLeftSince(threadsBefore, ThreadCount()); ++wait) {
    timespec step{0, 10'000'000};
    nanosleep(&step, nullptr);
  }
}

}  // namespace mirquand
