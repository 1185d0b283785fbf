// Sessions of the client library, each driven by its own thread, for load benchmarks: the
// threads connect once, then run rounds on command, every session making the same number of
// calls per round, and the round's wall time is measured from the release of the threads to
// the last one's end.
#pragma once

#include <atomic>
#include <barrier>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace grx::bench {

class SessionCrew {
 public:
  // One call of a round on a session: its index in the crew, its handle, the call's number in
  // the round. Gives false when the call failed.
  using Call = std::function<bool(int index, int32_t handle, int call)>;
  // Run once per session after it connected (opening tables, say); false stops the crew.
  using Setup = std::function<bool(int index, int32_t handle)>;

  SessionCrew(int sessions, const std::string& params, Setup setup);
  ~SessionCrew();
  SessionCrew(const SessionCrew&) = delete;
  SessionCrew& operator=(const SessionCrew&) = delete;

  // Empty when every session connected and was set up; else the first failure.
  const std::string& Error() const { return error_; }

  // Every session makes `calls` calls; gives the round's seconds, or a negative value when a
  // call failed.
  double Round(const Call& call, int calls);

 private:
  const int size_;
  std::vector<int32_t> handles_;
  std::vector<std::thread> threads_;
  std::barrier<> start_;
  std::barrier<> end_;
  const Call* call_ = nullptr;
  int calls_ = 0;
  bool stop_ = false;
  std::atomic<int> failures_{0};
  std::string error_;
};

}  // namespace grx::bench
