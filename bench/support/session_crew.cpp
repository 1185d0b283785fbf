/*
 * Connects the sessions one by one, then starts one thread per session that waits on start_. Round
 * stores call_ and calls_ and then joins both barriers as their extra party: passing start_
 * releases every worker, and passing end_ means every worker has finished. The barrier phases
 * order those stores before the workers read them. The destructor sets stop_ and passes start_
 * once more so each worker returns, then joins the threads and disconnects.
 */
#include "support/session_crew.h"

#include <chrono>

#include "grxlink.h"

namespace grx::bench {

// Both barriers take sessions + 1 parties, the controlling thread being the last.
SessionCrew::SessionCrew(int sessions, const std::string& params, Setup setup)
    : size_(sessions), handles_(static_cast<std::size_t>(sessions), -1), start_(sessions + 1), end_(sessions + 1) {
  // Sessions connect one after another: the handles are then 0..N-1 in a fresh process, and
  // a burst of simultaneous logons is not what the rounds measure.
  for (int i = 0; i < size_; ++i) {
    char message[256] = {};
    handles_[static_cast<std::size_t>(i)] = GRXConnect(params.c_str(), message);
    // Only the first failure is kept; later sessions still connect, but set-up is not run once an
    // error is recorded.
    if (handles_[static_cast<std::size_t>(i)] < 0 && error_.empty())
      error_ = "GRXConnect gave " + std::to_string(handles_[static_cast<std::size_t>(i)]) + ": " + message;
    else if (error_.empty() && setup && !setup(i, handles_[static_cast<std::size_t>(i)]))
      error_ = "the set-up of session " + std::to_string(i) + " failed";
  }
  for (int i = 0; i < size_; ++i) threads_.emplace_back([this, i] {
    for (;;) {
      start_.arrive_and_wait();
      if (stop_) return;
      const int32_t handle = handles_[static_cast<std::size_t>(i)];
      for (int c = 0; c < calls_; ++c)
        if (!(*call_)(i, handle, c)) {
          // Never reset, so after one failure this and every later Round gives -1.
          ++failures_;
          break;
        }
      end_.arrive_and_wait();
    }
  });
}

SessionCrew::~SessionCrew() {
  stop_ = true;
  start_.arrive_and_wait();
  for (std::thread& t : threads_) t.join();
  for (const int32_t handle : handles_)
    if (handle >= 0) GRXDisconnect(handle);
}

double SessionCrew::Round(const Call& call, int calls) {
  // With a connect or set-up error the workers are never released.
  if (!error_.empty()) return -1;
  call_ = &call;
  calls_ = calls;
  // The clock starts before the release, so the wake-up of the threads counts toward the round.
  const auto begin = std::chrono::steady_clock::now();
  start_.arrive_and_wait();
  end_.arrive_and_wait();
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
  return failures_ == 0 ? seconds : -1;
}

}  // namespace grx::bench
