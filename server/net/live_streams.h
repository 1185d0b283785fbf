// LiveStreams: how many connections a listener has handed out whose worker thread still
// runs, so that a stopping server can wait for those threads to finish before the event
// loop that their last completions go to is torn down.
//
// Thread-safety: any thread; a mutex guards the count.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>

namespace qx {

class LiveStreams {
 public:
  void Add() {
    std::lock_guard lock(mutex_);
    ++count_;
  }
  void Done() {
    std::lock_guard lock(mutex_);
    if (count_ > 0 && --count_ == 0) changed_.notify_all();
  }
  std::size_t Count() const {
    std::lock_guard lock(mutex_);
    return count_;
  }
  // Gives whether the count reached 0 within the limit.
  bool WaitNone(std::chrono::milliseconds limit) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, limit, [this] { return count_ == 0; });
  }

 private:
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::size_t count_ = 0;
};

}  // namespace qx
