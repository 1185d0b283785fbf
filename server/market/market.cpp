/*
 * Builds a running market from a loaded definition. The constructor makes one feed per table:
 * clock tables read the shared session counter, order-book tables become a BookTable and all
 * others a JournalTable. It keeps non-owning pointers to the tables the engine needs, loads the
 * users, and checks the transactions and credentials against the tables present. When both orders
 * and securities exist, it starts the matching engine and enters the seed orders. The remaining
 * methods look up tables, users and password hashes, and append message rows.
 */
#include "market/market.h"

#include "market/clock_table.h"
#include "market/interface_encoder.h"
#include "market/market_loader.h"
#include "market/row_values.h"

namespace qx {

namespace {

// Returns the raw, untrimmed slice of a record for a named output field; an unknown name gives an
// empty string. Example: a field at offset 4 with size 12 yields record.substr(4, 12).
std::string Field(const TableDef& t, const std::string& record, const char* name) {
  const int i = t.FieldIndex(name);
  if (i < 0) return {};
  const FieldDef& f = t.outputs[static_cast<std::size_t>(i)];
  return record.substr(static_cast<std::size_t>(f.offset), static_cast<std::size_t>(f.size));
}

// Builds the engine's security list in row order. Decimals come from the row's DECIMALS column
// when the table has one, else from the row's security type. A type id that is not among the types
// gives 0 through map defaulting.
std::vector<SecurityInfo> SecuritiesOf(const MarketDefinition& m) {
  std::vector<SecurityInfo> out;
  const TableDef* secs = m.FindRole(TableRole::kSecurities);
  if (!secs) return out;
  std::map<std::string, int> type_decimals;
  if (const TableDef* types = m.FindRole(TableRole::kSecTypes))
    for (const std::string& r : types->rows)
      type_decimals[std::string(TrimBlanks(Field(*types, r, "FOSECTYPEID")))] =
          static_cast<int>(ParseNumber(Field(*types, r, "DECIMALS")).value_or(0));
  for (const std::string& r : secs->rows) {
    SecurityInfo s;
    s.board = Field(*secs, r, "SECBOARD");
    s.code = Field(*secs, r, "SECCODE");
    if (secs->FieldIndex("DECIMALS") >= 0)
      s.decimals = static_cast<int>(ParseNumber(Field(*secs, r, "DECIMALS")).value_or(0));
    else
      s.decimals = type_decimals[std::string(TrimBlanks(Field(*secs, r, "FOSECTYPEID")))];
    if (s.decimals < 0 || s.decimals > 8) throw EMarketError("security " + s.code + ": decimals must be 0 to 8");
    // A lot size that is missing, unparsable or not positive becomes 1.
    s.lot_size = ParseNumber(Field(*secs, r, "LOTSIZE")).value_or(1);
    if (s.lot_size <= 0) s.lot_size = 1;
    s.suspended = TrimBlanks(Field(*secs, r, "STATUS")) == "S";
    s.previous_price = ParseNumber(Field(*secs, r, "PREVPRICE")).value_or(0);
    out.push_back(std::move(s));
  }
  return out;
}

}  // namespace

// Member order matters here. sessions_ is declared before feeds_, so the counter a ClockTable
// holds outlives it. engine_ is destroyed before engine_tables_ and feeds_, which it reaches
// through.
Market::Market(MarketDefinition definition) : definition_(std::move(definition)) {
  interface_ = EncodeInterface(definition_);
  JournalTable* orders = nullptr;
  JournalTable* trades = nullptr;
  JournalTable* securities = nullptr;
  JournalTable* positions = nullptr;
  BookTable* book = nullptr;
  for (const TableDef& t : definition_.tables) {
    std::unique_ptr<TableFeed> feed;
    if (t.role == TableRole::kClock) {
      feed = std::make_unique<ClockTable>(t, sessions_);
    } else if (t.role == TableRole::kOrderBook) {
      auto b = std::make_unique<BookTable>(t);
      book = b.get();
      feed = std::move(b);
    } else {
      auto j = std::make_unique<JournalTable>(t);
      switch (t.role) {
        case TableRole::kOrders: orders = j.get(); break;
        case TableRole::kTrades: trades = j.get(); break;
        case TableRole::kSecurities: securities = j.get(); break;
        case TableRole::kPositions: positions = j.get(); break;
        case TableRole::kMessages: messages_ = j.get(); break;
        default: break;
      }
      feed = std::move(j);
    }
    // def points into definition_.tables, which is never resized after construction. index is the
    // table's position in the definition.
    tables_.push_back(Table{&t, feed.get(), static_cast<int>(tables_.size())});
    feeds_.push_back(std::move(feed));
  }

  if (const TableDef* users = definition_.FindRole(TableRole::kUsers))
    for (const std::string& r : users->rows) {
      // Ids and firms are stored trimmed; when two rows trim to the same id, emplace keeps the
      // first.
      Trader t{std::string(TrimBlanks(Field(*users, r, "USERID"))), std::string(TrimBlanks(Field(*users, r, "FIRMID")))};
      users_.emplace(t.user_id, t);
    }

  for (const TransactionDef& t : definition_.transactions) {
    // Every non-message action needs both orders and securities tables, and message actions need a
    // messages table. A definition with no transactions passes even without these tables.
    const bool trading = t.action != TransactionAction::kMessage;
    if (trading && (!orders || !securities))
      throw EMarketError("transaction " + t.name + ": trading needs tables with the roles orders and securities");
    if (!trading && !messages_) throw EMarketError("transaction " + t.name + ": messages need a table with the role messages");
  }
  for (const auto& [user, hash] : definition_.password_hashes)
    if (!users_.count(user)) throw EMarketError("credentials: " + user + " is not in the users table");

  // trades, book and positions may still be null when they are handed to EngineTables.
  if (orders && securities) {
    engine_tables_ = std::make_unique<EngineTables>(orders, trades, book, securities, positions);
    engine_ = std::make_unique<MatchingEngine>(SecuritiesOf(definition_), *engine_tables_);
    // Seed orders are entered in file order. Construction is aborted by the first one that names
    // an unknown security, has a price that is not valid at that security's decimals, or is
    // refused by the engine.
    for (const SeedOrder& seed : definition_.seed_orders) {
      const SecurityInfo* s = engine_->Find(seed.board, seed.security);
      if (!s) throw EMarketError("orders: unknown security " + seed.board + "/" + seed.security);
      const auto price = ParseDecimalAmount(seed.price, s->decimals);
      if (!price) throw EMarketError("orders: price " + seed.price + " does not suit " + seed.security);
      OrderEntry e;
      e.board = seed.board;
      e.security = seed.security;
      e.side = seed.side;
      e.price = *price;
      e.quantity = seed.quantity;
      e.account = seed.account;
      // A seed user missing from USERS still trades, with an empty firm.
      e.trader = FindUser(seed.user_id).value_or(Trader{seed.user_id, ""});
      const EngineResult r = engine_->Enter(e);
      if (!r.accepted) throw EMarketError("orders: a seed order for " + seed.security + " was refused");
    }
  }
}

Market::~Market() = default;

const Market::Table* Market::FindTable(std::string_view name) const {
  for (const Table& t : tables_)
    if (SameName(t.def->name, name)) return &t;
  return nullptr;
}

const Market::Table* Market::TableAt(int index) const {
  if (index < 0 || index >= static_cast<int>(tables_.size())) return nullptr;
  return &tables_[static_cast<std::size_t>(index)];
}

// The id is trimmed before lookup, matching how users_ keys were stored, so "ABC  " finds "ABC".
std::optional<Trader> Market::FindUser(std::string_view user_id) const {
  const auto found = users_.find(std::string(TrimBlanks(user_id)));
  if (found == users_.end()) return std::nullopt;
  return found->second;
}

std::optional<std::string> Market::PasswordHash(std::string_view user_id) const {
  const auto found = definition_.password_hashes.find(std::string(TrimBlanks(user_id)));
  if (found == definition_.password_hashes.end()) return std::nullopt;
  return found->second;
}

void Market::SetPasswordHash(const std::string& user_id, const std::string& hash) {
  definition_.password_hashes[std::string(TrimBlanks(user_id))] = hash;
}

// Without a messages table this does nothing. The loader forbids key fields in that table, so each
// call appends a new row stamped with the local date and time.
void Market::PostMessage(const Trader& from, std::string_view to, std::string_view text) {
  if (!messages_) return;
  const TableDef& t = messages_->Definition();
  const auto now = grx::platform::LocalNow();
  RowValues row(t);
  row.Text(t.FieldIndex("MSGDATE"), FormatDate(now))
      .Text(t.FieldIndex("MSGTIME"), FormatTime(now))
      .Text(t.FieldIndex("FROMUSER"), from.user_id)
      .Text(t.FieldIndex("USERIDTO"), TrimBlanks(to))
      .Text(t.FieldIndex("MESSAGE"), text);
  messages_->Write(row);
}

}  // namespace qx
