// TInputDialogModel: the logic of the transaction input dialog without its controls. It
// decides which field panels the dialog shows (the fields before a repeatable group, as many
// instances of the group as the remembered parameters hold, the fields after it), what value
// each panel proposes, and builds the parameter string from the values the user confirms.
//
// Proposed values, first that applies: the value of the same-named column in the row a link
// came from; the field's part of the parameters last used for this message (the trailing
// fields take theirs from the end, the rest from the front); the field's default value.
//
// Not thread-safe; it lives for one dialog on the user-interface thread. The fields, the link's
// rows and the settings must outlive it.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/link_context.h"
#include "model/regional_settings.h"
#include "model/vorna_field.h"

namespace qx {

struct TFieldPanel {
  const TVornaField* Field = nullptr;
  int FieldIndex = 0;      // position of the field among the input fields
  int Repetition = 0;      // group instance number (1...), 0 outside the group
  std::string Proposed;    // see the header comment; numbers already with their separator
};

class TInputDialogModel {
 public:
  TInputDialogModel(const TVornaFields& input_fields, std::string_view remembered,
                    std::optional<TLinkContext> link, const TRegionalSettings& settings);

  const std::vector<TFieldPanel>& Panels() const { return panels_; }
  // The fields carry a repeatable group: the "+" and "-" buttons are shown.
  bool HasGroup() const { return group_first_ >= 0; }
  int RepeatCount() const { return repeat_count_; }

  // "+": a further instance of the group before the fields after it; returns the index of its
  // first panel.
  std::size_t AddGroupInstance();
  // "-": removes the last instance; false when none is shown.
  bool RemoveGroupInstance();

  // Decimals of the security chosen in the dialog; -1 while none is chosen. Float fields
  // without decimals of their own take them.
  int CurrentDecimals() const { return current_decimals_; }
  void SetCurrentDecimals(int decimals) { current_decimals_ = decimals; }

  // The fixed-width form of a panel's value: what its raw-value box shows and what is sent.
  std::string RawValue(std::size_t panel, std::string_view value) const;
  // The parameter string: every panel's value (one per panel, in order) in fixed width.
  std::string ParamString(const std::vector<std::string>& values) const;

  // The panel before `panel`, which a security code field fills with the board; none for the
  // first.
  const TFieldPanel* PreviousPanel(std::size_t panel) const;

 private:
  std::string Propose(const TVornaField& field, std::string& part) const;
  bool InGroup(int field_index) const { return HasGroup() && field_index >= group_first_ && field_index <= group_last_; }

  const TVornaFields& fields_;
  std::optional<TLinkContext> link_;
  const TRegionalSettings& settings_;
  int group_first_ = -1;  // index of the first and last field of the repeatable group
  int group_last_ = -1;
  int repeat_count_ = 0;
  int current_decimals_ = -1;
  std::string front_;  // what is left of the remembered parameters for further instances
  std::vector<TFieldPanel> panels_;
};

}  // namespace qx
