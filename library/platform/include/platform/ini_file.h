// Initialisation files ("profile files"): the settings format of the console probe and the
// desktop client, and the storage of the registry stand-in.
//
//     ; comment
//     [Section]
//     Key=Value
//     Quoted="  kept blanks  "
//
// The rules are those of the classic profile-file reader, because the files are shared with
// tools that follow them:
// - Lines end in LF or CR LF when read; every line is written back with CR LF.
// - White space (blanks, tabs, stray CRs) around a line, around a section name inside its
//   brackets, and around a key and a value is not part of them.
// - "[name]" opens a section; the name ends at the last "]" of the line. A line starting with
//   "[" that has no "]" is an ordinary entry line.
// - A line starting with ";" is a comment. "#" is not a comment: "#KEY=..." is an entry (the
//   connection parameters use it for switched-off keys).
// - "key=value" splits at the first "="; a line without "=" is a key with an empty value.
// - Section names and keys compare without regard to case, Windows-1251 letters included.
//   When a name occurs twice, the first occurrence is the one read and written.
// - A value read singly that starts and ends with a double quote is read without the two
//   quotes; inner quotes stay as they are. A whole section is read with its values as
//   written, quotes included.
// - Lines before the first section, comments and blank lines are kept when the file is
//   rewritten, and so are the bytes of every line that a write does not touch.
// Bytes are kept as they are (Windows-1251 text); no byte sequence makes the reader fail.
//
// Thread-safety: IniDocument is a value type with no shared state (one writer or many
// readers per object). IniFile methods are safe to call from several threads: reads load the
// file afresh, and writes are serialised in the process and replace the file atomically
// (a reader never sees a half-written file). Two processes writing the same file at once may
// lose one of the two updates.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/exception.h"

namespace grx::platform {

// A write to an initialisation file failed: the name or value cannot be stored, or the file
// cannot be read or replaced.
class EIniFileError : public grx::Exception {
 public:
  using grx::Exception::Exception;
};

// Names as they compare in profile files and in the registry: Windows-1251 text with every
// upper-case letter (Latin and Cyrillic) turned to lower case.
std::string FoldCase1251(std::string_view text);
bool SameName1251(std::string_view a, std::string_view b);

// One line of a section as it stands in the file, blanks around key and value removed.
struct IniEntry {
  std::string key;
  std::string value;  // as written, quotes included
  bool has_equals = false;

  // The value as a single read gives it: one pair of enclosing double quotes removed.
  std::string UnquotedValue() const;
  // "key=value", or the key alone for a line without "=".
  std::string Line() const;
};

// The parsed content of one initialisation file. Pure: no input or output.
class IniDocument {
 public:
  static IniDocument Parse(std::string_view bytes);
  std::string Serialize() const;

  // Names of the sections in file order, each name once (first spelling).
  std::vector<std::string> SectionNames() const;
  bool HasSection(std::string_view section) const;
  // The entries of the first section of that name in file order (comments and blank lines
  // left out); empty when there is no such section.
  std::vector<IniEntry> Section(std::string_view section) const;
  // The unquoted value of the first matching key of the first matching section.
  std::optional<std::string> Value(std::string_view section, std::string_view key) const;

  // Sets a key, adding the key after the section's last entry or the section at the end of
  // the file. Throws EIniFileError for names or values that the format cannot hold: an empty
  // key, a key with "=" or starting with "[" or ";", a section name with "]", line breaks or
  // zero bytes anywhere. Blanks around a value are written, but not read back (quote the
  // value to keep them).
  void SetValue(std::string_view section, std::string_view key, std::string_view value);
  // Removes the first matching key; false when there was none.
  bool EraseKey(std::string_view section, std::string_view key);
  // Removes every section of that name with all its lines; false when there was none.
  bool EraseSection(std::string_view section);

 private:
  enum class LineKind { kBlank, kComment, kSection, kEntry, kOther };
  struct Line {
    std::string text;  // the line as it stands, without its line end
    LineKind kind = LineKind::kOther;
    std::string name;   // section name, or the key of an entry
    std::string value;  // value of an entry
    bool has_equals = false;
  };
  static Line ParseLine(std::string text);
  // Index of the header line of the first section of that name, or npos.
  std::size_t FindSection(std::string_view section) const;
  // One past the last line belonging to the section whose header is at `header`.
  std::size_t SectionEnd(std::size_t header) const;
  std::size_t FindKey(std::size_t header, std::string_view key) const;

  std::vector<Line> lines_;
};

// A profile file by its path. Every read loads the file anew; a missing or unreadable file
// reads as empty. Files larger than kMaxFileBytes are not read (they read as empty, and
// writes to them fail) so that a stray huge file cannot exhaust memory.
class IniFile {
 public:
  static constexpr std::size_t kMaxFileBytes = 16u << 20;

  explicit IniFile(std::string path);
  const std::string& Path() const { return path_; }

  std::vector<std::string> ReadSections() const;
  bool SectionExists(std::string_view section) const;
  std::vector<IniEntry> ReadSection(std::string_view section) const;
  std::string ReadString(std::string_view section, std::string_view key,
                         std::string_view default_value) const;

  // Writes create the file, but not its folder. They throw EIniFileError on failure and
  // leave the file as it was. Deleting what is not there leaves the file untouched.
  void WriteString(std::string_view section, std::string_view key, std::string_view value);
  void DeleteKey(std::string_view section, std::string_view key);
  void EraseSection(std::string_view section);

  // The whole document as it is now, and a read-modify-write of it under the write lock:
  // the file is written only when `change` returns true. Throws EIniFileError when the file
  // exists but cannot be read, or cannot be replaced; exceptions of `change` pass through
  // with the file untouched.
  IniDocument Load() const;
  void Update(const std::function<bool(IniDocument&)>& change);

 private:
  std::string path_;
};

}  // namespace grx::platform
