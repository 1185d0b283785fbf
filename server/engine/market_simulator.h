// MarketSimulator: a trader that places orders at a steady rate so that the tables of a demo
// move: limit orders around the last price, now and then an order that crosses the spread, and
// withdrawals of its own oldest orders so the books stay a readable size. It trades as the
// market file's simulator user through the same engine calls as every session.
//
// Thread-safety: Start and Stop from one thread; the simulator runs on a thread of its own.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <random>
#include <thread>

#include "engine/trading_types.h"

namespace qx {

class Market;

class MarketSimulator {
 public:
  // rate: orders per second (above 0).
  MarketSimulator(Market& market, double rate, uint32_t seed);
  ~MarketSimulator();
  MarketSimulator(const MarketSimulator&) = delete;
  MarketSimulator& operator=(const MarketSimulator&) = delete;

  void Start();
  void Stop();

  // One step of the simulation: an order or a withdrawal. Public so tests step it by hand.
  void Step();

 private:
  void Run();

  Market& market_;
  double rate_;
  std::mt19937 random_;
  Trader trader_;
  std::string account_;
  std::deque<int64_t> own_orders_;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace qx
