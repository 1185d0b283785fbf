/*
 * Turns the engine's orders, trades, book levels, quotes, day totals and positions into table
 * rows. The constructor looks up once the column index of each field the methods write, keeping -1
 * where a table or a field is absent. Every method returns early when its table is null; all but
 * WriteBook fill a RowValues by those indexes, while WriteBook builds raw fixed-width records and
 * replaces the security's whole group.
 */
#include "engine/engine_tables.h"

#include "market/row_values.h"

namespace qx {

namespace {

// A null table yields -1 for every name, so its indexes look the same as fields the table lacks.
int Field(const JournalTable* t, const char* name) { return t ? t->Definition().FieldIndex(name) : -1; }

}  // namespace

EngineTables::EngineTables(JournalTable* orders, JournalTable* trades, BookTable* book, JournalTable* securities,
                           JournalTable* positions)
    : orders_(orders), trades_(trades), book_(book), securities_(securities), positions_(positions) {
  // These braced lists fill the field structs by position, so each name must stay at the place of
  // its member in the struct; swapping two would write values into the wrong columns with no
  // error.
  of_ = {Field(orders, "ORDERNO"),   Field(orders, "ORDERTIME"), Field(orders, "STATUS"),   Field(orders, "BUYSELL"),
         Field(orders, "MKTLIMIT"),  Field(orders, "SECBOARD"),  Field(orders, "SECCODE"),  Field(orders, "PRICE"),
         Field(orders, "QUANTITY"),  Field(orders, "BALANCE"),   Field(orders, "HIDDEN"),   Field(orders, "VALUE"),
         Field(orders, "ACCOUNT"),   Field(orders, "USERID"),    Field(orders, "FIRMID"),   Field(orders, "BROKERREF"),
         Field(orders, "EXTREF"),    Field(orders, "WITHDRAWTIME")};
  tf_ = {Field(trades, "TRADENO"),  Field(trades, "ORDERNO"),  Field(trades, "TRADETIME"), Field(trades, "BUYSELL"),
         Field(trades, "SECBOARD"), Field(trades, "SECCODE"),  Field(trades, "PRICE"),     Field(trades, "QUANTITY"),
         Field(trades, "VALUE"),    Field(trades, "ACCOUNT"),  Field(trades, "USERID"),    Field(trades, "FIRMID"),
         Field(trades, "BROKERREF")};
  sf_ = {Field(securities, "SECBOARD"), Field(securities, "SECCODE"),  Field(securities, "BID"),
         Field(securities, "OFFER"),    Field(securities, "LAST"),     Field(securities, "LASTQTY"),
         Field(securities, "HIGH"),     Field(securities, "LOW"),      Field(securities, "VOLTODAY"),
         Field(securities, "VALTODAY"), Field(securities, "NUMTRADES"), Field(securities, "TIME")};
  pf_ = {Field(positions, "ACCOUNT"), Field(positions, "SECBOARD"), Field(positions, "SECCODE"),
         Field(positions, "BUYQTY"),  Field(positions, "SELLQTY"),  Field(positions, "NETQTY")};
  if (book) {
    book_side_ = book->Definition().FieldIndex("BUYSELL");
    book_price_ = book->Definition().FieldIndex("PRICE");
    book_quantity_ = book->Definition().FieldIndex("QUANTITY");
  }
}

void EngineTables::WriteOrder(const Order& o) {
  if (!orders_) return;
  RowValues row(orders_->Definition());
  row.Number(of_.number, o.number)
      .Text(of_.time, o.time)
      .Char(of_.side, static_cast<char>(o.side))
      .Char(of_.type, o.market ? 'M' : 'L')
      .Text(of_.board, o.board)
      .Text(of_.code, o.code)
      .Number(of_.price, o.price)
      .Number(of_.quantity, o.quantity)
      .Text(of_.account, o.account)
      .Text(of_.user, o.user_id)
      .Text(of_.firm, o.firm_id)
      .Text(of_.broker_ref, o.broker_ref)
      .Text(of_.ext_ref, o.ext_ref);
  // This second chain sets exactly the fields WriteOrderProgress writes, so a new row and later
  // updates agree on them.
  row.Char(of_.status, static_cast<char>(o.status))
      .Number(of_.balance, o.balance)
      .Number(of_.hidden, o.hidden)
      .Number(of_.value, o.value)
      .Text(of_.withdraw_time, o.withdraw_time);
  orders_->Write(row);
}

// Only the order number and the fields that change are sent; entry-time fields stay out of this
// row.
void EngineTables::WriteOrderProgress(const Order& o) {
  if (!orders_) return;
  RowValues row(orders_->Definition());
  row.Number(of_.number, o.number)
      .Char(of_.status, static_cast<char>(o.status))
      .Number(of_.balance, o.balance)
      .Number(of_.hidden, o.hidden)
      .Number(of_.value, o.value)
      .Text(of_.withdraw_time, o.withdraw_time);
  orders_->Write(row);
}

void EngineTables::WriteTrade(const Trade& t) {
  if (!trades_) return;
  RowValues row(trades_->Definition());
  row.Number(tf_.number, t.number)
      .Number(tf_.order, t.order_number)
      .Text(tf_.time, t.time)
      .Char(tf_.side, static_cast<char>(t.side))
      .Text(tf_.board, t.board)
      .Text(tf_.code, t.code)
      .Number(tf_.price, t.price)
      .Number(tf_.quantity, t.quantity)
      .Number(tf_.value, t.value)
      .Text(tf_.account, t.account)
      .Text(tf_.user, t.user_id)
      .Text(tf_.firm, t.firm_id)
      .Text(tf_.broker_ref, t.broker_ref);
  trades_->Write(row);
}

void EngineTables::WriteBook(const SecurityInfo& s, const std::vector<Level>& bids, const std::vector<Level>& asks) {
  if (!book_) return;
  const TableDef& def = book_->Definition();
  std::vector<std::string> records;
  // Sellers from the highest price down, then buyers from the highest: the way a book is read.
  const auto add = [&](Side side, const Level& level) {
    // Each level becomes one record of def.record_size blanks, written into by offset rather than
    // through RowValues.
    std::string record(static_cast<std::size_t>(def.record_size), ' ');
    // Board takes the first 4 characters and code the next 12, the widths FindSecurity in the
    // matching engine pads to.
    record.replace(0, 4, s.board);
    record.replace(4, 12, s.code);
    const auto put = [&](int field, const std::string& value) {
      // put writes at the field's output offset and does nothing for an absent field (-1).
      if (field >= 0) record.replace(static_cast<std::size_t>(def.outputs[static_cast<std::size_t>(field)].offset), value.size(), value);
    };
    put(book_side_, std::string(1, static_cast<char>(side)));
    // The extra check is needed because the width is read from def.outputs before put could test
    // the index; the number is formatted to that width.
    if (book_price_ >= 0) put(book_price_, FormatNumber(level.price, static_cast<std::size_t>(def.outputs[static_cast<std::size_t>(book_price_)].size)));
    if (book_quantity_ >= 0)
      put(book_quantity_, FormatNumber(level.visible, static_cast<std::size_t>(def.outputs[static_cast<std::size_t>(book_quantity_)].size)));
    records.push_back(std::move(record));
  };
  // Levels gives asks lowest first, hence the reverse loop; bids already come highest first.
  // Example: asks 101, 102 and bids 100, 99 give records 102 S, 101 S, 100 B, 99 B.
  for (auto it = asks.rbegin(); it != asks.rend(); ++it) add(Side::kSell, *it);
  for (const Level& l : bids) add(Side::kBuy, l);
  // Replacing the whole group at once drops levels that have emptied since the last write; an
  // empty book passes an empty list.
  book_->ReplaceGroup(s.Key(), std::move(records));
}

void EngineTables::WriteQuotes(const SecurityInfo& s, std::optional<int64_t> bid, std::optional<int64_t> offer) {
  if (!securities_) return;
  RowValues row(securities_->Definition());
  // A side with no orders is written as 0.
  row.Text(sf_.board, s.board).Text(sf_.code, s.code).Number(sf_.bid, bid.value_or(0)).Number(sf_.offer, offer.value_or(0));
  securities_->Write(row);
}

void EngineTables::WriteTotals(const SecurityInfo& s, const DayTotals& d) {
  if (!securities_) return;
  RowValues row(securities_->Definition());
  // Before the first trade, last, high and low are written as 0.
  row.Text(sf_.board, s.board)
      .Text(sf_.code, s.code)
      .Number(sf_.last, d.last.value_or(0))
      .Number(sf_.last_quantity, d.last_quantity)
      .Number(sf_.high, d.high.value_or(0))
      .Number(sf_.low, d.low.value_or(0))
      .Number(sf_.volume, d.volume)
      .Number(sf_.value, d.value)
      .Number(sf_.trades, d.trades)
      .Text(sf_.time, d.last_time);
  securities_->Write(row);
}

void EngineTables::WritePosition(const std::string& account, const SecurityInfo& s, int64_t bought, int64_t sold) {
  if (!positions_) return;
  RowValues row(positions_->Definition());
  // net is bought minus sold, so an account that sold 25 after buying 10 shows -15.
  row.Text(pf_.account, account)
      .Text(pf_.board, s.board)
      .Text(pf_.code, s.code)
      .Number(pf_.bought, bought)
      .Number(pf_.sold, sold)
      .Number(pf_.net, bought - sold);
  positions_->Write(row);
}

}  // namespace qx
