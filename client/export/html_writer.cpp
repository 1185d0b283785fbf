/*
 * Implements the writer: every byte goes through Emit, which checks the stream after each write
 * and raises EHtmlWriteError with the system error text. BeginTag, Body, BeginTable and BeginRow
 * push onto the open-element stack and EndTag pops it. Para, Rule, cells, links and lists write
 * raw tags that the stack never sees. Both constructors open html, and the destructor closes it
 * with anything else still open.
 */
#include "export/html_writer.h"

#include <array>
#include <errno.h>  // program_invocation_short_name
#include <fstream>

#include "platform/format.h"
#include "platform/last_error.h"
#include "platform/win1251.h"

namespace qx {

namespace {

// Indexed by the THtmlTag value, so the order here must match the enumeration; Text loops over
// exactly these entries.
constexpr std::array<std::string_view, 22> kTagNames = {"html", "head", "body", "title", "style", "h1", "h2", "h3",
                                                         "h4", "h5", "h6", "ul", "ol", "table", "tr", "td",
                                                         "p", "b", "i", "u", "tt", "small"};

std::string_view AlignText(THtmlAlign align) {
  switch (align) {
    case THtmlAlign::kRight: return "right";
    case THtmlAlign::kCenter: return "center";
    default: return {};
  }
}

// The running program's file name without its extension, for the generator line.
std::string ProgramName() {
  std::string name = program_invocation_short_name;
  const std::size_t dot = name.rfind('.');
  // With dot > 0, a name whose only dot comes first is kept whole: ".x" stays ".x", while "qx.bin"
  // becomes "qx".
  if (dot != std::string::npos && dot > 0) name.resize(dot);
  return name;
}

}  // namespace

// The mask keeps 24 bits, so 0xF0F0F0 gives "\"#f0f0f0\""; Body and BeginRow test kNoColor before
// calling.
std::string HtmlColor(THtmlColor color) { return grx::Format("\"#%06x\"", static_cast<unsigned>(color) & 0xFFFFFFu); }

THtmlWriter::THtmlWriter(const std::filesystem::path& file_name) : file_name_(file_name) {
  // Cleared first so that the code read after a failed open is not left over from an earlier call.
  grx::platform::SetLastError(0);
  auto file = std::make_unique<std::ofstream>(file_name, std::ios::binary | std::ios::trunc);
  if (!file->is_open()) {
    const int code = grx::platform::LastError();
    throw EHtmlWriteError(grx::Format("Не удалось создать файл %s: %s"_w1251.data(), file_name.c_str(),
                                      grx::platform::SystemErrorText(code).c_str()),
                          code);
  }
  // Ownership moves to owned_ only after a successful open; out_ then points into it for every
  // Emit.
  owned_ = std::move(file);
  out_ = owned_.get();
  BeginTag(THtmlTag::html);
}

THtmlWriter::THtmlWriter(std::ostream& out) : out_(&out) { BeginTag(THtmlTag::html); }

THtmlWriter::~THtmlWriter() {
  try {
    // Only EHtmlWriteError is caught; once the stream has failed, the first closing tag raises and
    // the rest stay unwritten.
    EndAll();
    out_->flush();
  } catch (const EHtmlWriteError&) {
    // The document is incomplete either way; a destructor cannot report it.
  }
}

std::string_view THtmlWriter::TagName(THtmlTag tag) { return kTagNames[static_cast<std::size_t>(tag)]; }

void THtmlWriter::Emit(std::string_view bytes) {
  out_->write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // A failed stream stays failed, so after one error every later Emit raises too.
  if (!*out_) {
    const int code = grx::platform::LastError();
    throw EHtmlWriteError(grx::Format("Ошибка записи в файл %s: %s"_w1251.data(), file_name_.c_str(),
                                      grx::platform::SystemErrorText(code).c_str()),
                          code);
  }
}

void THtmlWriter::BeginTag(THtmlTag tag) {
  Emit("<");
  Emit(TagName(tag));
  Emit(">");
  if (IsBlock(tag)) Emit(kLineEnd);
  open_.push_back(tag);
  // Pushed before the meta lines are written, so head is already open when they go out.
  if (tag == THtmlTag::head) WriteHeadMeta();
}

void THtmlWriter::WriteHeadMeta() {
  WriteLn("<meta name=\"Generator\" content=\"" + ProgramName() + " (THtmlWriter)\">");
  WriteLn("<meta http-equiv=\"Content-Type\" content=\"text/html; charset=Windows-1251\">");
  WriteLn("<meta name=\"Author\" content=\"QXClient\">");
}

bool THtmlWriter::EndTag() {
  if (open_.empty()) return false;
  const THtmlTag tag = open_.back();
  // Popped before writing, so the element leaves the stack even when the write raises.
  open_.pop_back();
  Emit("</");
  Emit(TagName(tag));
  Emit(">");
  if (IsBlock(tag)) Emit(kLineEnd);
  return true;
}

void THtmlWriter::EndAll() {
  while (EndTag()) {
  }
}

void THtmlWriter::Body(THtmlColor color) {
  if (color == kNoColor) {
    Emit("<body>\r\n");
  } else {
    Emit("<body bgcolor=" + HtmlColor(color) + ">\r\n");
  }
  // Written by hand to carry the colour, but still pushed so that EndTag closes it like any other
  // element.
  open_.push_back(THtmlTag::body);
}

void THtmlWriter::Para() { Emit("<p>\r\n"); }

void THtmlWriter::Rule() { Emit("<hr>\r\n"); }

void THtmlWriter::Write(std::string_view text) { Emit(text); }

void THtmlWriter::WriteLn(std::string_view text) {
  Emit(text);
  Emit(kLineEnd);
}

void THtmlWriter::Text(std::string_view text, THtmlTags tags) {
  // Opening tags go in ascending tag order and closing tags in descending order, so they nest:
  // {h2, b} gives "<h2><b>text</b></h2>" with a line end after h2 only.
  for (std::size_t i = 0; i < kTagNames.size(); ++i) {
    const auto tag = static_cast<THtmlTag>(i);
    if (tags.Has(tag)) Emit("<" + std::string(TagName(tag)) + ">");
  }
  Emit(text);
  for (std::size_t i = kTagNames.size(); i-- > 0;) {
    const auto tag = static_cast<THtmlTag>(i);
    if (!tags.Has(tag)) continue;
    Emit("</" + std::string(TagName(tag)) + ">");
    if (IsBlock(tag)) Emit(kLineEnd);
  }
}

void THtmlWriter::Link(std::string_view text, std::string_view target) {
  Emit("<a href=\"" + std::string(target) + "\">" + std::string(text) + "</a>");
}

void THtmlWriter::Anchor(std::string_view name) { Emit("<a name=\"" + std::string(name) + "\"></a>\r\n"); }

void THtmlWriter::Br() { Emit("<br>\r\n"); }

void THtmlWriter::BeginTable(int spacing, int padding, int border, int width_percent) {
  // "%%" writes a literal percent sign: a width of 50 gives width=50%.
  Emit(grx::Format("<table cellspacing=%d cellpadding=%d border=%d width=%d%%>\r\n", spacing, padding, border,
                   width_percent));
  open_.push_back(THtmlTag::table);
}

void THtmlWriter::BeginRow(THtmlColor color, THtmlAlign align) {
  std::string row = "<tr";
  if (align != THtmlAlign::kLeft) row += " align=" + std::string(AlignText(align));
  if (color != kNoColor) row += " bgcolor=" + HtmlColor(color);
  Emit(row + ">\r\n");
  open_.push_back(THtmlTag::tr);
}

void THtmlWriter::Cell(std::string_view text, THtmlAlign align) {
  std::string cell = "<td";
  if (align != THtmlAlign::kLeft) cell += " align=" + std::string(AlignText(align));
  Emit(cell + ">" + std::string(text) + "</td>\r\n");
}

void THtmlWriter::WidthCell(std::string_view text, int width_percent, THtmlAlign align) {
  std::string cell = grx::Format("<td width=%d%%", width_percent);
  if (align != THtmlAlign::kLeft) cell += " align=" + std::string(AlignText(align));
  Emit(cell + ">" + std::string(text) + "</td>\r\n");
}

void THtmlWriter::BeginList() { Emit("<ul>\r\n"); }

void THtmlWriter::EndList() { Emit("</ul>\r\n"); }

}  // namespace qx
