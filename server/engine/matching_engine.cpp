/*
 * Keeps one Security per board and code, each with its own lock, book, active orders, totals and
 * positions. Enter checks the request, then under that lock numbers the order, records it in the
 * sharded directory, matches it, turns each fill into trade rows, position and totals updates, and
 * finally rests, completes or withdraws the remainder. Withdraw finds the security through the
 * directory, checks the firm and takes the order out. Every table write goes through EngineTables
 * with the security's lock held.
 */
#include "engine/matching_engine.h"

#include <array>

#include "platform/format.h"
#include "platform/win1251.h"

namespace qx {

namespace {

std::string Now() { return FormatTime(grx::platform::LocalNow()); }

EngineResult Reject(std::string text) { return EngineResult{false, std::move(text), 0, 0}; }

}  // namespace

// Leading zeros keep a digit before the point. Example: units 5 at 2 decimals become "005", then
// "0.05"; -4540 becomes "-45.40".
std::string PriceText(int64_t units, int decimals) {
  const bool negative = units < 0;
  std::string digits = std::to_string(negative ? -units : units);
  if (decimals > 0) {
    if (digits.size() <= static_cast<std::size_t>(decimals))
      digits.insert(0, static_cast<std::size_t>(decimals) + 1 - digits.size(), '0');
    digits.insert(digits.size() - static_cast<std::size_t>(decimals), ".");
  }
  return negative ? "-" + digits : digits;
}

MatchingEngine::MatchingEngine(std::vector<SecurityInfo> securities, EngineTables& tables) : tables_(tables) {
  for (SecurityInfo& info : securities) {
    auto s = std::make_unique<Security>();
    s->info = std::move(info);
    securities_.emplace(s->info.Key(), std::move(s));
  }
}

MatchingEngine::Security* MatchingEngine::FindSecurity(std::string_view board, std::string_view code) const {
  // Board is trimmed and padded to 4 characters and code to 12, so trimmed and blank-padded names
  // find the same security.
  const auto found = securities_.find(PadRight(TrimBlanks(board), 4) + PadRight(TrimBlanks(code), 12));
  return found == securities_.end() ? nullptr : found->second.get();
}

const SecurityInfo* MatchingEngine::Find(std::string_view board, std::string_view code) const {
  const Security* s = FindSecurity(board, code);
  return s ? &s->info : nullptr;
}

void MatchingEngine::Remember(int64_t number, Security* security) {
  DirectoryShard& shard = directory_[static_cast<std::size_t>(number) % directory_.size()];
  std::lock_guard lock(shard.mutex);
  shard.orders.emplace(number, security);
}

MatchingEngine::Security* MatchingEngine::Lookup(int64_t number) {
  // A negative number goes to shard 0, where none is stored since numbers start at 1.
  DirectoryShard& shard = directory_[static_cast<std::size_t>(number < 0 ? 0 : number) % directory_.size()];
  std::lock_guard lock(shard.mutex);
  const auto found = shard.orders.find(number);
  return found == shard.orders.end() ? nullptr : found->second;
}

int64_t MatchingEngine::Money(const Security& s, int64_t price, int64_t quantity) const {
  // The result is in hundredths, as Enter prints it with PriceText(value, 2), and 128-bit products
  // avoid overflow. Example: price 4540 at 2 decimals for 3 lots of 10 gives 4540·30·100 =
  // 13,620,000; dropping the price's 2 decimals leaves 136,200, shown as 1362.00.
  const Int128 pieces = static_cast<Int128>(quantity) * s.info.lot_size;
  return ScaleDownRounded(static_cast<Int128>(price) * pieces * 100, s.info.decimals);
}

void MatchingEngine::Account(Security& s, const std::string& account, Side side, int64_t quantity) {
  // operator[] creates a zero pair on an account's first trade, and the references make the
  // addition update the map itself.
  auto& [bought, sold] = s.positions[account];
  (side == Side::kBuy ? bought : sold) += quantity;
  tables_.WritePosition(account, s.info, bought, sold);
}

void MatchingEngine::Publish(Security& s, bool traded) {
  tables_.WriteBook(s.info, s.book.Levels(Side::kBuy), s.book.Levels(Side::kSell));
  tables_.WriteQuotes(s.info, s.book.Best(Side::kBuy), s.book.Best(Side::kSell));
  if (traded) tables_.WriteTotals(s.info, s.totals);
}

EngineResult MatchingEngine::Enter(const OrderEntry& e) {
  using grx::Format;
  Security* s = FindSecurity(e.board, e.security);
  if (!s)
    return Reject(Format("Инструмент %s не найден в режиме торгов %s"_w1251.data(), std::string(TrimBlanks(e.security)).c_str(),
                         std::string(TrimBlanks(e.board)).c_str()));
  if (s->info.suspended)
    return Reject(Format("Торги инструментом %s приостановлены"_w1251.data(), std::string(TrimBlanks(e.security)).c_str()));
  if (e.side != 'B' && e.side != 'S') return Reject(std::string("Направление заявки должно быть B или S"_w1251));
  if (e.quantity <= 0) return Reject(std::string("Количество должно быть больше нуля"_w1251));
  if (e.hidden < 0 || e.hidden >= e.quantity)
    return Reject(std::string("Скрытое количество должно быть меньше количества"_w1251));
  if (!e.market && e.price <= 0) return Reject(std::string("Цена лимитной заявки должна быть больше нуля"_w1251));
  const Side side = static_cast<Side>(e.side);
  const Side other = side == Side::kBuy ? Side::kSell : Side::kBuy;

  // The checks above read no book state and run before locking; the market-order check needs the
  // opposite side and so runs under the lock.
  std::lock_guard lock(s->mutex);
  if (e.market && s->book.Empty(other)) return Reject(std::string("Нет встречных заявок для рыночной заявки"_w1251));

  Order order;
  order.number = next_order_.fetch_add(1);
  order.board = s->info.board;
  order.code = s->info.code;
  order.side = side;
  order.market = e.market;
  order.price = e.market ? 0 : e.price;
  order.quantity = e.quantity;
  order.balance = e.quantity;
  order.hidden = e.hidden;
  order.account = e.account;
  order.user_id = e.trader.user_id;
  order.firm_id = e.trader.firm_id;
  order.broker_ref = e.broker_ref;
  order.ext_ref = e.ext_ref;
  order.time = Now();
  // Recorded before matching, so even an order that never rests can be found; Withdraw then
  // rejects it as no longer active.
  Remember(order.number, s);

  const auto fills = s->book.Match(side, e.market ? std::nullopt : std::optional<int64_t>(e.price), e.quantity, e.one_price);
  for (const Fill& f : fills) {
    // Each resting order in the book also sits in active, since both are added together below.
    Order& resting = s->active.at(f.resting_id);
    const int64_t money = Money(*s, f.price, f.quantity);
    resting.balance = f.resting_balance;
    resting.hidden = std::min(resting.hidden, resting.balance);
    resting.value += money;
    order.balance -= f.quantity;
    order.hidden = std::min(order.hidden, order.balance);
    order.value += money;

    Trade t;
    t.number = next_trade_.fetch_add(1);
    t.board = s->info.board;
    t.code = s->info.code;
    t.price = f.price;
    t.quantity = f.quantity;
    t.value = money;
    t.time = order.time;
    // Each fill gives two trade rows under one trade number, first for the incoming order, then
    // for the resting one, and updates both accounts' positions. Example: 3 lots bought against a
    // resting sell give a B row and an S row of 3 lots each.
    for (const Order* o : std::array<const Order*, 2>{&order, &resting}) {
      t.order_number = o->number;
      t.side = o->side;
      t.account = o->account;
      t.user_id = o->user_id;
      t.firm_id = o->firm_id;
      t.broker_ref = o->broker_ref;
      tables_.WriteTrade(t);
      Account(*s, o->account, o->side, f.quantity);
    }
    DayTotals& d = s->totals;
    d.last = f.price;
    d.last_quantity = f.quantity;
    d.high = d.high ? std::max(*d.high, f.price) : f.price;
    d.low = d.low ? std::min(*d.low, f.price) : f.price;
    d.volume += f.quantity;
    d.value += money;
    ++d.trades;
    d.last_time = order.time;

    // Match has already taken a fully filled order out of the book; here it is marked matched,
    // written, and dropped from active.
    if (resting.balance == 0) {
      resting.status = OrderStatus::kMatched;
      tables_.WriteOrderProgress(resting);
      s->active.erase(f.resting_id);
    } else {
      tables_.WriteOrderProgress(resting);
    }
  }

  const int64_t filled = order.quantity - order.balance;
  std::string text = Format("Заявка № %lld зарегистрирована, исполнено %lld из %lld"_w1251.data(),
                            static_cast<long long>(order.number), static_cast<long long>(filled),
                            static_cast<long long>(order.quantity));
  if (filled > 0 && order.value > 0)
    text += Format(" на сумму %s"_w1251.data(), PriceText(order.value, 2).c_str());
  // Example: a buy limit of 10 at 101 against asks 3@100, 4@101, 5@102 fills 3 and 4, stops at 102
  // and rests 3 lots at 101 unless cancel_rest withdraws them.
  if (order.balance == 0) {
    order.status = OrderStatus::kMatched;
  } else if (e.market || e.cancel_rest) {
    order.status = OrderStatus::kWithdrawn;
    order.withdraw_time = order.time;
    text += Format(", остаток %lld снят"_w1251.data(), static_cast<long long>(order.balance));
  } else {
    order.status = OrderStatus::kActive;
    s->book.Add(side, BookOrder{order.number, order.price, order.balance, order.hidden});
    s->active.emplace(order.number, order);
  }
  tables_.WriteOrder(order);
  Publish(*s, !fills.empty());
  return EngineResult{true, std::move(text), order.number, filled};
}

EngineResult MatchingEngine::Withdraw(int64_t number, const Trader& trader) {
  using grx::Format;
  Security* s = Lookup(number);
  if (!s) return Reject(Format("Заявка № %lld не найдена"_w1251.data(), static_cast<long long>(number)));
  std::lock_guard lock(s->mutex);
  const auto found = s->active.find(number);
  if (found == s->active.end())
    return Reject(Format("Заявка № %lld уже исполнена или снята"_w1251.data(), static_cast<long long>(number)));
  Order& order = found->second;
  // Firms compare after trimming blanks, so an empty firm matches only an empty or blank one.
  if (TrimBlanks(order.firm_id) != TrimBlanks(trader.firm_id))
    return Reject(Format("Заявка № %lld подана другой фирмой"_w1251.data(), static_cast<long long>(number)));
  s->book.Remove(number);
  order.status = OrderStatus::kWithdrawn;
  order.withdraw_time = Now();
  tables_.WriteOrderProgress(order);
  // Copied before erase, because order refers into active.
  const int64_t balance = order.balance;
  s->active.erase(found);
  Publish(*s, false);
  return EngineResult{true,
                      Format("Заявка № %lld снята, остаток %lld"_w1251.data(), static_cast<long long>(number),
                             static_cast<long long>(balance)),
                      number, 0};
}

std::vector<std::string> MatchingEngine::SecurityKeys() const {
  std::vector<std::string> keys;
  // No lock: securities_ never changes after construction; keys come out in map order.
  for (const auto& [key, s] : securities_) keys.push_back(key);
  return keys;
}

std::optional<QuoteView> MatchingEngine::Quote(const std::string& key) const {
  const auto found = securities_.find(key);
  if (found == securities_.end()) return std::nullopt;
  Security& s = *found->second;
  std::lock_guard lock(s.mutex);
  // Copied under the security's lock, so bid, offer and last belong to one moment.
  return QuoteView{s.info, s.book.Best(Side::kBuy), s.book.Best(Side::kSell), s.totals.last};
}

}  // namespace qx
