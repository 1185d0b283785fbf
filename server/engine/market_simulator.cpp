/*
 * Runs a background thread that calls Step at a fixed rate until stopped. Each Step withdraws the
 * oldest remembered order or enters 1 to 50 lots on a random security a few small steps from its
 * last or previous price. The mutex and condition variable guard only the stop flag and the wait
 * between steps.
 */
#include "engine/market_simulator.h"

#include <chrono>

#include "market/market.h"

namespace qx {

namespace {

constexpr std::size_t kMaxOwnOrders = 200;

}  // namespace

MarketSimulator::MarketSimulator(Market& market, double rate, uint32_t seed)
    : market_(market), rate_(rate), random_(seed) {
  const std::string user = market.Definition().simulator_user;
  // Without such a user it trades under that name with an empty firm.
  trader_ = market.FindUser(user).value_or(Trader{user, ""});
  account_ = market.Definition().simulator_account.empty() ? "SIMULATOR" : market.Definition().simulator_account;
}

MarketSimulator::~MarketSimulator() { Stop(); }

void MarketSimulator::Start() {
  if (thread_.joinable() || !market_.Engine()) return;
  stopping_ = false;
  thread_ = std::thread([this] { Run(); });
}

void MarketSimulator::Stop() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  if (thread_.joinable()) thread_.join();
}

void MarketSimulator::Run() {
  const auto interval = std::chrono::duration<double>(1.0 / rate_);
  auto next = std::chrono::steady_clock::now();
  std::unique_lock lock(mutex_);
  while (!stopping_) {
    next += std::chrono::duration_cast<std::chrono::steady_clock::duration>(interval);
    // True only once stopping_ is set, so Stop ends the wait at once; next moves by a fixed
    // interval, so time spent in Step does not stretch the period.
    if (wake_.wait_until(lock, next, [this] { return stopping_; })) break;
    lock.unlock();
    Step();
    lock.lock();
  }
}

void MarketSimulator::Step() {
  MatchingEngine* engine = market_.Engine();
  if (!engine) return;
  std::uniform_int_distribution<int> percent(0, 99);
  // Above 200 remembered orders it always withdraws, otherwise about 15% of steps do; an order
  // that has since traded out is rejected by Withdraw and dropped all the same.
  if (own_orders_.size() > kMaxOwnOrders || (!own_orders_.empty() && percent(random_) < 15)) {
    engine->Withdraw(own_orders_.front(), trader_);
    own_orders_.pop_front();
    return;
  }
  const std::vector<std::string> keys = engine->SecurityKeys();
  if (keys.empty()) return;
  const auto quote = engine->Quote(keys[std::uniform_int_distribution<std::size_t>(0, keys.size() - 1)(random_)]);
  if (!quote || quote->info.suspended) return;
  int64_t reference = quote->last.value_or(quote->info.previous_price);
  if (reference <= 0) reference = ScaleUp(100, quote->info.decimals);
  // Steps of about a tenth of a percent, at least one unit.
  const int64_t step = std::max<int64_t>(reference / 1000, 1);
  OrderEntry e;
  e.board = quote->info.board;
  e.security = quote->info.code;
  e.side = percent(random_) < 50 ? 'B' : 'S';
  e.quantity = std::uniform_int_distribution<int64_t>(1, 50)(random_);
  e.account = account_;
  e.trader = trader_;
  e.ext_ref = "SIM";
  // Mostly passive orders a few steps away from the reference, sometimes one that crosses.
  const int64_t offset = step * std::uniform_int_distribution<int64_t>(1, 8)(random_);
  const bool cross = percent(random_) < 20;
  // A buy goes below the reference and a sell above; crossing swaps them. Example: reference 4540
  // gives step 4 and offsets 4 to 32, so a passive buy lands at 4508 to 4536.
  const bool below = (e.side == 'B') != cross;
  e.price = std::max<int64_t>(below ? reference - offset : reference + offset, 1);
  const EngineResult r = engine->Enter(e);
  if (r.accepted && r.filled < e.quantity) own_orders_.push_back(r.order_number);
}

}  // namespace qx
