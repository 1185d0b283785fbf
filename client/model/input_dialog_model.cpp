/*
 * Lays out the input dialog's field panels and their proposed values. The constructor finds the
 * repeatable group and the field sizes, then splits the remembered parameters into a tail for the
 * fields after the group and front_ for the rest. Propose uses up each field's share of the part
 * it is given. AddGroupInstance keeps taking values from front_ for each further instance.
 * ParamString joins the fixed-width values of all panels in order.
 */
#include "model/input_dialog_model.h"

#include <algorithm>

#include "model/input_values.h"
#include "model/text_case.h"

namespace qx {

TInputDialogModel::TInputDialogModel(const TVornaFields& input_fields, std::string_view remembered,
                                     std::optional<TLinkContext> link, const TRegionalSettings& settings)
    : fields_(input_fields), link_(link), settings_(settings) {
  // The group spans from the first to the last repeatable field. InGroup tests that range, so a
  // non-repeatable field between them counts as part of the group.
  for (int i = 0; i < fields_.Count(); ++i) {
    if (!fields_.Items(i).IsRepeatable()) continue;
    if (group_first_ < 0) group_first_ = i;
    group_last_ = i;
  }
  std::size_t fixed_size = 0;
  std::size_t trailing_size = 0;
  std::size_t group_width = 0;
  for (int i = 0; i < fields_.Count(); ++i) {
    // A negative size counts as zero.
    const auto size = static_cast<std::size_t>(std::max(fields_.Items(i).Size(), 0));
    if (InGroup(i))
      group_width += size;
    else
      fixed_size += size;
    if (HasGroup() && i > group_last_) trailing_size += size;
  }
  // Parameters too short for the fixed fields cannot have held a group instance.
  if (HasGroup()) repeat_count_ = !remembered.empty() && remembered.size() < fixed_size ? 0 : 1;

  // The trailing fields take their values from the end, the others from the front.
  const std::size_t cut = std::min(trailing_size, remembered.size());
  // Example: "ABCDEFGH" with 3 trailing characters gives the tail "FGH" and the front "ABCDE".
  // Parameters shorter than the trailing fields all go to the tail.
  std::string tail(remembered.substr(remembered.size() - cut));
  front_ = std::string(remembered.substr(0, remembered.size() - cut));

  for (int i = 0; i < fields_.Count(); ++i) {
    if (InGroup(i) && repeat_count_ == 0) continue;
    const TVornaField& field = fields_.Items(i);
    const bool trailing = HasGroup() && i > group_last_;
    // The first instance is numbered 1, and each panel's Propose call uses up its share of front_
    // or of the tail.
    panels_.push_back({&field, i, InGroup(i) ? 1 : 0, Propose(field, trailing ? tail : front_)});
  }
  if (repeat_count_ > 0 && group_width > 0)
    for (std::size_t more = front_.size() / group_width; more > 0; --more) AddGroupInstance();
}

std::string TInputDialogModel::Propose(const TVornaField& field, std::string& part) const {
  // The field's share of the parameters is used up whether or not it gives the value.
  const auto size = static_cast<std::size_t>(std::max(field.Size(), 0));
  // When the part is shorter than the field, the field takes what is left.
  const std::string mine = part.substr(0, std::min(size, part.size()));
  part.erase(0, mine.size());
  const bool numeric = IsNumericType(field.FieldType());

  // A value from the link row takes priority, but the field's share of the parameters has already
  // been used up.
  if (link_ && link_->Rows != nullptr && link_->Row < link_->Rows->Count()) {
    const TVornaMessage& source = link_->Rows->Table();
    // When replying to a BCMESSAGES row, USERIDTO takes its value from the FROMUSER column.
    const bool message_reply = EqualsIgnoreCase(source.Name(), "BCMESSAGES") && EqualsIgnoreCase(field.Name(), "USERIDTO");
    const int column = source.OutputFields().Find(message_reply ? std::string_view("FROMUSER") : field.Name());
    if (column >= 0) {
      const std::string_view raw = link_->Rows->Value(link_->Row, column);
      // An empty link value falls through to the remembered one.
      if (!raw.empty()) return numeric ? ProposedNumber(field, raw, settings_) : std::string(raw);
    }
  }
  if (!mine.empty()) {
    const std::string_view trimmed = TrimControls(mine);
    return numeric ? ProposedNumber(field, trimmed, settings_) : std::string(trimmed);
  }
  return field.DefaultValue();
}

std::size_t TInputDialogModel::AddGroupInstance() {
  if (!HasGroup()) return panels_.size();
  const auto at = std::find_if(panels_.begin(), panels_.end(),
                               [this](const TFieldPanel& panel) { return panel.FieldIndex > group_last_; });
  const auto first = static_cast<std::size_t>(at - panels_.begin());
  ++repeat_count_;
  std::vector<TFieldPanel> instance;
  for (int i = group_first_; i <= group_last_; ++i) {
    const TVornaField& field = fields_.Items(i);
    // New instances go on taking values from front_, and once it runs out they get the link value
    // or the default.
    instance.push_back({&field, i, repeat_count_, Propose(field, front_)});
  }
  panels_.insert(panels_.begin() + static_cast<std::ptrdiff_t>(first), instance.begin(), instance.end());
  return first;
}

bool TInputDialogModel::RemoveGroupInstance() {
  if (repeat_count_ <= 0) return false;
  // Only the highest-numbered instance is removed. front_ is not refilled, so adding an instance
  // again does not bring back the removed values.
  std::erase_if(panels_, [this](const TFieldPanel& panel) { return panel.Repetition == repeat_count_; });
  --repeat_count_;
  return true;
}

std::string TInputDialogModel::RawValue(std::size_t panel, std::string_view value) const {
  return FieldFixedWidth(*panels_.at(panel).Field, value, current_decimals_);
}

std::string TInputDialogModel::ParamString(const std::vector<std::string>& values) const {
  std::string params;
  // A missing value is sent as empty text and extra values are ignored.
  for (std::size_t i = 0; i < panels_.size(); ++i) params += RawValue(i, i < values.size() ? values[i] : std::string());
  return params;
}

const TFieldPanel* TInputDialogModel::PreviousPanel(std::size_t panel) const {
  return panel == 0 || panel > panels_.size() ? nullptr : &panels_[panel - 1];
}

}  // namespace qx
