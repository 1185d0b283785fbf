/*
 * Serializes the market definition into one byte buffer in a fixed order: the market's name and
 * caption, then enumerated types with their constants, then tables with input and output fields,
 * then transactions with input fields. Each list is preceded by its count as an int. Clients parse
 * this layout, so changing the order of any write, or what is written, changes what they read.
 */
#include "market/interface_encoder.h"

#include "api/out_stream.h"

namespace qx {

namespace {

// Without a description the caption is written alone, with no NUL.
void WriteCaption(grx::TOutStream& out, const std::string& caption, const std::string& description) {
  if (description.empty()) {
    out.WriteStr(caption);
    return;
  }
  std::string text = caption;
  text.push_back('\0');
  text += description;
  out.WriteStr(text);
}

void WriteFields(grx::TOutStream& out, const std::vector<FieldDef>& fields, bool input) {
  out.WriteInt(static_cast<int32_t>(fields.size()));
  for (const FieldDef& f : fields) {
    out.WriteStr(f.name);
    WriteCaption(out, f.caption, f.description);
    out.WriteInt(f.size);
    out.WriteInt(static_cast<int32_t>(f.type));
    out.WriteInt(static_cast<int32_t>(f.attributes));
    out.WriteStr(f.enum_type);
    // Only input fields carry a default value; output fields end after the enum type name. The
    // flag must therefore match the kind of list.
    if (input) out.WriteStr(f.default_value);
  }
}

}  // namespace

std::vector<uint8_t> EncodeInterface(const MarketDefinition& market) {
  grx::TOutStream out;
  out.WriteStr(market.name);
  WriteCaption(out, market.caption, market.description);

  out.WriteInt(static_cast<int32_t>(market.enums.size()));
  for (const EnumDef& e : market.enums) {
    out.WriteStr(e.name);
    WriteCaption(out, e.caption, e.description);
    out.WriteInt(e.size);
    out.WriteInt(static_cast<int32_t>(e.kind));
    out.WriteInt(static_cast<int32_t>(e.constants.size()));
    for (const EnumConstant& c : e.constants) {
      // A constant travels as "value=caption", followed by a NUL and its text when it has one.
      std::string text = c.value + "=" + c.caption;
      if (!c.text.empty()) {
        text.push_back('\0');
        text += c.text;
      }
      out.WriteStr(text);
    }
  }

  out.WriteInt(static_cast<int32_t>(market.tables.size()));
  for (const TableDef& t : market.tables) {
    out.WriteStr(t.name);
    WriteCaption(out, t.caption, t.description);
    out.WriteInt(static_cast<int32_t>(t.flags));
    WriteFields(out, t.inputs, true);
    WriteFields(out, t.outputs, false);
  }

  out.WriteInt(static_cast<int32_t>(market.transactions.size()));
  for (const TransactionDef& t : market.transactions) {
    out.WriteStr(t.name);
    WriteCaption(out, t.caption, t.description);
    WriteFields(out, t.inputs, true);
  }
  // The stream's body is copied into the returned vector.
  const auto body = out.Body();
  return {body.begin(), body.end()};
}

}  // namespace qx
