// The threads that chafa's encoders start: used only where a thread can be
// started at all, counted, and ended before the process exits.
#pragma once

namespace mirquand {

// chafa hands its work to a pool of threads and waits for it: where no
// thread can be started, the work would wait for ever. There it is done by
// the calling thread alone.
void UseThreadsIfAny();

// The threads for a picture of that much work (symbols: its cells; the
// pixel forms: its pixels): one for a small picture, one more for each
// further share of work, never more than the processors or kMostThreads.
// Waking a pool costs more than a small picture takes: the number follows
// the picture, not the machine.
constexpr int kMostThreads = 4;
constexpr long kCellsPerThread = 10000;
constexpr long kPixelsPerThread = 300000;
int ThreadsForPicture(long work, long workPerThread, int processors);
// Tells chafa to use that many threads for what it draws next (one where
// no thread can be started).
void UseThreadsForPicture(long work, long workPerThread);

// The threads of the process now (from /proc; 0 where it cannot be read).
int ThreadCount();
// Whether threads started since are still alive: the count now above the
// count before. 0 is a count that could not be read: before, it is taken
// as the one thread that every process has; now, as none left.
bool ThreadsLeftSince(int before, int now);
// Ends the encoders' idle worker threads and waits, up to a second, until
// the process has no more threads than before the encoders started (the
// count given): none of theirs is alive when the process exits.
void StopPictureThreads(int threadsBefore);

}  // namespace mirquand
