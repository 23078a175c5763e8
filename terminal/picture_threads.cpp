#include "terminal/picture_threads.h"

#include <chafa.h>
#include <dirent.h>
#include <pthread.h>
#include <time.h>

namespace mirquand {

namespace {

void* Nothing(void*) { return nullptr; }

}  // namespace

void UseThreadsIfAny() {
  pthread_t thread;
  bool started = pthread_create(&thread, nullptr, Nothing, nullptr) == 0;
  if (started) pthread_join(thread, nullptr);
  chafa_set_n_threads(started ? -1 : 1);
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

void StopPictureThreads(int threadsBefore) {
  // Threads that finish their work from now on end instead of waiting.
  g_thread_pool_set_max_unused_threads(0);
  g_thread_pool_stop_unused_threads();
  for (int wait = 0; wait < 100 && ThreadCount() > threadsBefore; ++wait) {
    timespec step{0, 10'000'000};
    nanosleep(&step, nullptr);
  }
}

}  // namespace mirquand
