#include "host/window_helper.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>

#include "host/quiet_thread.h"
#include "host/window_faults.h"

namespace tarnwick {
namespace {

// One read every this many bytes maps them all: a fault maps in the pages around it that the
// page cache holds (fault-around, 64 KiB unless the system was set otherwise; where it maps
// fewer, the reader's own faults map the rest).
constexpr size_t kFaultAround = size_t{64} << 10;

// The fill of one window, run by RunCatchingWindowFaults: a read of one byte in every
// kFaultAround, until done or given up (looked at between reads).
struct Touch {
  const char* begin;
  size_t length;
  const std::atomic<bool>* give_up;
  static void Go(void* arg) {
    const Touch& touch = *static_cast<const Touch*>(arg);
    const volatile char* const bytes = touch.begin;
    for (size_t at = 0; at < touch.length && !touch.give_up->load(std::memory_order_relaxed);
         at += kFaultAround) {
      (void)bytes[at];
    }
  }
};

}  // namespace

bool WindowHelper::Start() {
  if (started_) return true;
  jobs_.reserve(8);
  started_ = StartQuietThread(thread_, &WindowHelper::Main, this);
  return started_;
}

WindowHelper::~WindowHelper() {
  if (!started_) return;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
    give_up_fill_ = true;
  }
  wake_.notify_one();
  pthread_join(thread_, nullptr);
  for (const Job& job : jobs_) {
    if (job.unmap) munmap(job.begin, job.length);
  }
}

void WindowHelper::Populate(const void* begin, size_t length) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    jobs_.push_back(Job{static_cast<char*>(const_cast<void*>(begin)), length, false});
  }
  wake_.notify_one();
}

void WindowHelper::Unmap(const void* begin, size_t length) {
  char* const start = static_cast<char*>(const_cast<void*>(begin));
  {
    std::lock_guard<std::mutex> lock(mutex_);
    jobs_.erase(std::remove_if(jobs_.begin(), jobs_.end(),
                               [start](const Job& job) { return !job.unmap && job.begin == start; }),
                jobs_.end());
    if (filling_ == start) give_up_fill_ = true;
    jobs_.push_back(Job{start, length, true});
  }
  wake_.notify_one();
}

void* WindowHelper::Main(void* self) {
  static_cast<WindowHelper*>(self)->Loop();
  return nullptr;
}

bool WindowHelper::TakeJob(Job& job) {
  std::unique_lock<std::mutex> lock(mutex_);
  filling_ = nullptr;
  wake_.wait(lock, [this] { return stop_ || !jobs_.empty(); });
  if (stop_) return false;
  // The reader waits for a fill, never for an unmap: fills go first.
  auto next = std::find_if(jobs_.begin(), jobs_.end(), [](const Job& j) { return !j.unmap; });
  if (next == jobs_.end()) next = jobs_.begin();
  job = *next;
  jobs_.erase(next);
  if (!job.unmap) {
    filling_ = job.begin;
    give_up_fill_ = false;
  }
  return true;
}

void WindowHelper::Loop() {
  Job job;
  while (TakeJob(job)) {
    if (job.unmap) {
      munmap(job.begin, job.length);
    } else {
      Fill(job);
    }
  }
}

void WindowHelper::Fill(const Job& job) {
  // A page the file no longer holds ends the fill (the reader's own read of it meets the
  // fault as it would have); so does any fault in the window.
  SetFaultWindow(job.begin, job.length);
  Touch touch{job.begin, job.length, &give_up_fill_};
  RunCatchingWindowFaults(&Touch::Go, &touch);
  SetFaultWindow(nullptr, 0);
}

}  // namespace tarnwick
