#ifndef TARNWICK_HOST_WINDOW_HELPER_H_
#define TARNWICK_HOST_WINDOW_HELPER_H_

#include <pthread.h>

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <vector>

namespace tarnwick {

// Takes the page-table work of reading a file through windows off the reader's path, on a
// thread of its own: it maps in the pages of the windows the reader is about to read, ahead of
// it, and unmaps the windows it has left. Without it every 64 KiB of a window costs the reader
// a fault, and every window an unmap before the next can be mapped: on a file the page cache
// holds in 4 KiB pieces, a third of the reading.
//
// The thread maps a page in by reading a byte of it, inside RunCatchingWindowFaults with the
// window its own (host/window_faults.h): a page the file no longer holds ends that fill, and
// the reader's own read of the page meets the fault as it would without the helper. (Filling
// the page tables with MADV_POPULATE_READ instead, which fails where a read faults, was
// markedly slower: it walks them a page at a time.) REQUIRES: window faults claimed for as
// long as the helper lives. It waits blocked for work and takes no asynchronous signal
// (host/quiet_thread.h). Every call comes from one thread, the reader's.
class WindowHelper {
 public:
  WindowHelper() = default;
  // Stops the thread, within one piece of its work, and unmaps what it was given to unmap.
  ~WindowHelper();
  WindowHelper(const WindowHelper&) = delete;
  WindowHelper& operator=(const WindowHelper&) = delete;

  // Starts the thread. False when it cannot be started: the reader then does the work itself.
  bool Start();

  // Maps in the pages of [begin, begin + length), a mapping the reader owns and reads next, in
  // order. Fills are done in the order given and before any unmapping. REQUIRES: started.
  void Populate(const void* begin, size_t length);
  // Takes the mapping [begin, begin + length) over and unmaps it; a fill of it not done yet is
  // given up. The reader must not read it again. REQUIRES: started.
  void Unmap(const void* begin, size_t length);

 private:
  struct Job {
    char* begin;
    size_t length;
    bool unmap;
  };
  static void* Main(void* self);
  void Loop();
  // Takes the next job, fills first; false once told to stop.
  bool TakeJob(Job& job);
  void Fill(const Job& job);

  bool started_ = false;
  pthread_t thread_{};
  std::mutex mutex_;
  std::condition_variable wake_;
  std::vector<Job> jobs_;  // guarded by mutex_
  bool stop_ = false;      // guarded by mutex_
  // The fill the thread is doing, and whether to give it up: the thread looks between pieces.
  char* filling_ = nullptr;  // guarded by mutex_
  std::atomic<bool> give_up_fill_{false};
};

}  // namespace tarnwick

#endif  // TARNWICK_HOST_WINDOW_HELPER_H_
