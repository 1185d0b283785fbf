// THtmlWriter: a small streaming HTML writer that keeps a stack of open elements, so a
// document is always well nested, even when writing stops early: whatever is open when the
// writer goes is closed in reverse order. Texts are written unchanged (Windows-1251 bytes, no
// escaping), so markup inside server texts reaches the document as it was sent.
//
// Block elements (html up to p) get a line end ("\r\n") after an opening tag written on its
// own and after every closing tag; inline elements (b, i, u, tt, small) get none.
//
// Not thread-safe; one writer per document.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "platform/exception.h"

namespace qx {

// The document could not be created or written.
class EHtmlWriteError : public grx::Exception {
 public:
  explicit EHtmlWriteError(const std::string& message, int code = 0) : grx::Exception(message, code) {}
};

enum class THtmlTag : uint8_t {
  html, head, body, title, style, h1, h2, h3, h4, h5, h6, ul, ol, table, tr, td, p,  // block
  b, i, u, tt, small,                                                                // inline
};

// A set of tags for Text(): bit n is the tag with value n.
class THtmlTags {
 public:
  THtmlTags() = default;
  THtmlTags(std::initializer_list<THtmlTag> tags) {
    for (const THtmlTag tag : tags) bits_ |= Bit(tag);
  }
  bool Has(THtmlTag tag) const { return (bits_ & Bit(tag)) != 0; }

 private:
  static uint32_t Bit(THtmlTag tag) { return uint32_t{1} << static_cast<unsigned>(tag); }
  uint32_t bits_ = 0;
};

enum class THtmlAlign : uint8_t { kLeft, kRight, kCenter };

// A 24-bit colour 0xRRGGBB; kNoColor writes no colour.
using THtmlColor = int32_t;
inline constexpr THtmlColor kNoColor = -1;

class THtmlWriter {
 public:
  static constexpr std::string_view kLineEnd = "\r\n";

  // Creates (or overwrites) the file; raises EHtmlWriteError when it cannot be created.
  explicit THtmlWriter(const std::filesystem::path& file_name);
  // Writes into a stream that the caller keeps.
  explicit THtmlWriter(std::ostream& out);
  // Closes every open element; a write error here is not reported (nothing can be done).
  ~THtmlWriter();
  THtmlWriter(const THtmlWriter&) = delete;
  THtmlWriter& operator=(const THtmlWriter&) = delete;

  static std::string_view TagName(THtmlTag tag);
  static bool IsBlock(THtmlTag tag) { return tag <= THtmlTag::p; }

  void BeginTag(THtmlTag tag);
  // Closes the last open element; false when nothing is open.
  bool EndTag();
  void EndAll();

  void Head() { BeginTag(THtmlTag::head); }
  void Body(THtmlColor color);
  void Para();
  void Rule();
  void Write(std::string_view text);
  void WriteLn(std::string_view text);
  // The text inside the opening tags of `tags` (in tag order) and their closing tags.
  void Text(std::string_view text, THtmlTags tags);
  void Link(std::string_view text, std::string_view target);
  void Anchor(std::string_view name);
  void Br();
  void BeginTable(int spacing, int padding, int border, int width_percent);
  void BeginRow(THtmlColor color, THtmlAlign align = THtmlAlign::kLeft);
  void Cell(std::string_view text, THtmlAlign align = THtmlAlign::kLeft);
  void WidthCell(std::string_view text, int width_percent, THtmlAlign align = THtmlAlign::kLeft);
  void BeginList();
  void EndList();

  // Open elements, innermost last.
  const std::vector<THtmlTag>& OpenTags() const { return open_; }

 private:
  void Emit(std::string_view bytes);
  void WriteHeadMeta();

  std::unique_ptr<std::ostream> owned_;
  std::ostream* out_;
  std::filesystem::path file_name_;  // for error messages; empty for a caller's stream
  std::vector<THtmlTag> open_;
};

// `"#rrggbb"` with the quotes, as colours are written in attributes.
std::string HtmlColor(THtmlColor color);

}  // namespace qx
