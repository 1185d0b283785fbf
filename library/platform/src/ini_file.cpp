/*
 * Reads and edits INI settings files while keeping every line's original text. IniDocument parses
 * bytes into classified lines and finds sections and keys case-insensitively under Windows-1251
 * folding. A change replaces or inserts only the lines it touches, and Serialize joins all lines
 * with CRLF. IniFile loads a fresh document for every read. Every write is a read-modify-write
 * under one process-wide lock that ends by replacing the file through a temporary file and a
 * rename. A missing file reads as empty, while an unreadable file makes a write throw.
 */
#include "platform/ini_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <unordered_set>

#include "platform/format.h"

namespace grx::platform {

namespace {

// Lower-case Windows-1251 byte of every byte.
constexpr std::array<unsigned char, 256> MakeLowerTable() {
  std::array<unsigned char, 256> table{};
  // Every byte starts out mapped to itself, so anything not changed below folds to itself; ASCII
  // 'A' (0x41) becomes 0x61 by adding 32.
  for (int i = 0; i < 256; ++i) table[i] = static_cast<unsigned char>(i);
  for (int c = 'A'; c <= 'Z'; ++c) table[c] = static_cast<unsigned char>(c + 32);
  for (int c = 0xC0; c <= 0xDF; ++c) table[c] = static_cast<unsigned char>(c + 32);  // А..Я
  // Letters outside the two runs: Ђ Ѓ Љ Њ Ќ Ћ Џ Ў Ј Ґ Ё Є Ї І Ѕ.
  constexpr std::array<std::array<unsigned char, 2>, 15> kPairs = {{{0x80, 0x90},
                                                                     {0x81, 0x83},
                                                                     {0x8A, 0x9A},
                                                                     {0x8C, 0x9C},
                                                                     {0x8D, 0x9D},
                                                                     {0x8E, 0x9E},
                                                                     {0x8F, 0x9F},
                                                                     {0xA1, 0xA2},
                                                                     {0xA3, 0xBC},
                                                                     {0xA5, 0xB4},
                                                                     {0xA8, 0xB8},
                                                                     {0xAA, 0xBA},
                                                                     {0xAF, 0xBF},
                                                                     {0xB2, 0xB3},
                                                                     {0xBD, 0xBE}}};
  // Each pair maps an upper-case byte to its lower-case byte; the lower-case bytes keep their
  // identity mapping.
  for (const auto& pair : kPairs) table[pair[0]] = pair[1];
  return table;
}

// Built at compile time. Callers index it with the byte read as unsigned, so bytes above 0x7F do
// not become negative indexes.
constexpr std::array<unsigned char, 256> kLower = MakeLowerTable();

// Line feed is not blank here, because Parse has already split the text on it.
bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; }

std::string_view TrimBlanks(std::string_view text) {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
  return text;
}

// The explicit length 3 keeps the zero byte in the search set; a plain literal would end before
// it.
bool HasLineBreakOrZero(std::string_view text) {
  return text.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos;
}

void CheckSectionName(std::string_view section) {
  if (HasLineBreakOrZero(section))
    throw EIniFileError("section name with a line break or zero byte cannot be stored");
}

// A key must come back unchanged through ParseLine. An '=' would split it, and a leading '[' or
// ';' would reparse the line as a section header or a comment.
void CheckKey(std::string_view key) {
  if (key.empty()) throw EIniFileError("empty key cannot be stored");
  if (HasLineBreakOrZero(key) || key.find('=') != std::string_view::npos || key.front() == '[' ||
      key.front() == ';')
    throw EIniFileError(Format("key \"%.*s\" cannot be stored", static_cast<int>(key.size()), key.data()));
}

void CheckValue(std::string_view value) {
  if (HasLineBreakOrZero(value)) throw EIniFileError("value with a line break or zero byte cannot be stored");
}

}  // namespace

// Folding is byte for byte, so the length never changes; SectionNames uses the result as its
// duplicate key.
std::string FoldCase1251(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(kLower[static_cast<unsigned char>(c)]);
  return out;
}

// Unequal lengths fail at once. Otherwise bytes are compared after folding, so "Main" matches
// "MAIN", while bytes the table does not map must match exactly.
bool SameName1251(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (kLower[static_cast<unsigned char>(a[i])] != kLower[static_cast<unsigned char>(b[i])]) return false;
  return true;
}

std::string IniEntry::UnquotedValue() const {
  // Only a matching pair of outer double quotes is stripped: "x y" becomes x y, "x stays as it is,
  // and a lone " (size 1) stays.
  if (value.size() >= 2 && value.front() == '"' && value.back() == '"') return value.substr(1, value.size() - 2);
  return value;
}

// An entry read without '=' is written back as its bare key.
std::string IniEntry::Line() const { return has_equals ? key + "=" + value : key; }

// ---------------------------------------------------------------------------------------------
// IniDocument

IniDocument::Line IniDocument::ParseLine(std::string text) {
  // Classifies one line that has no line ending. The raw text is kept whole in line.text, so
  // Serialize writes back exactly what was read, spacing and trailing comments included.
  Line line;
  const std::string_view trimmed = TrimBlanks(text);
  if (trimmed.empty()) {
    line.kind = LineKind::kBlank;
  } else if (trimmed.front() == ';') {
    line.kind = LineKind::kComment;
  } else if (const auto close = trimmed.rfind(']'); trimmed.front() == '[' && close != std::string_view::npos) {
    // A header needs '[' first and a ']' somewhere after it, and text after the last ']' is
    // ignored: "[ Main ] ; x" gives the name Main. A lone "[" has no ']' and falls through to the
    // entry branch.
    line.kind = LineKind::kSection;
    line.name = std::string(TrimBlanks(trimmed.substr(1, close - 1)));
  } else {
    const auto equals = trimmed.find('=');
    line.has_equals = equals != std::string_view::npos;
    // substr with npos takes the whole line, so "flag" without '=' becomes an entry named flag
    // with an empty value.
    line.name = std::string(TrimBlanks(trimmed.substr(0, equals)));
    if (line.has_equals) line.value = std::string(TrimBlanks(trimmed.substr(equals + 1)));
    // "=value" names nothing that could be looked up; it is kept but never read.
    line.kind = line.name.empty() ? LineKind::kOther : LineKind::kEntry;
  }
  line.text = std::move(text);
  return line;
}

IniDocument IniDocument::Parse(std::string_view bytes) {
  IniDocument document;
  while (!bytes.empty()) {
    // Splits on LF and drops one trailing CR, so LF and CRLF files both parse. A last line without
    // a newline is still taken, and a final newline adds no empty line: "a\nb" and "a\nb\n" both
    // give two lines.
    const auto end = bytes.find('\n');
    std::string_view text = bytes.substr(0, end);
    bytes.remove_prefix(end == std::string_view::npos ? bytes.size() : end + 1);
    if (!text.empty() && text.back() == '\r') text.remove_suffix(1);
    document.lines_.push_back(ParseLine(std::string(text)));
  }
  return document;
}

// Every line, the last included, ends with CRLF, whatever line endings the file had when read.
std::string IniDocument::Serialize() const {
  std::string out;
  std::size_t size = 0;
  // Two bytes per line for the CRLF, so that the string allocates once.
  for (const Line& line : lines_) size += line.text.size() + 2;
  out.reserve(size);
  for (const Line& line : lines_) {
    out += line.text;
    out += "\r\n";
  }
  return out;
}

// Returns the first header with the name. Lookups never look inside later repeats of the same
// section; only SectionNames and EraseSection see those.
std::size_t IniDocument::FindSection(std::string_view section) const {
  section = TrimBlanks(section);
  for (std::size_t i = 0; i < lines_.size(); ++i)
    if (lines_[i].kind == LineKind::kSection && SameName1251(lines_[i].name, section)) return i;
  return std::string::npos;
}

// Returns one past the section's last line, which is the next header's index or lines_.size().
std::size_t IniDocument::SectionEnd(std::size_t header) const {
  std::size_t i = header + 1;
  while (i < lines_.size() && lines_[i].kind != LineKind::kSection) ++i;
  return i;
}

std::size_t IniDocument::FindKey(std::size_t header, std::string_view key) const {
  key = TrimBlanks(key);
  const std::size_t end = SectionEnd(header);
  for (std::size_t i = header + 1; i < end; ++i)
    if (lines_[i].kind == LineKind::kEntry && SameName1251(lines_[i].name, key)) return i;
  return std::string::npos;
}

// Lists names in file order, each folded name once, spelled as at its first appearance.
std::vector<std::string> IniDocument::SectionNames() const {
  std::vector<std::string> names;
  std::unordered_set<std::string> seen;
  for (const Line& line : lines_)
    if (line.kind == LineKind::kSection && seen.insert(FoldCase1251(line.name)).second) names.push_back(line.name);
  return names;
}

bool IniDocument::HasSection(std::string_view section) const { return FindSection(section) != std::string::npos; }

std::vector<IniEntry> IniDocument::Section(std::string_view section) const {
  std::vector<IniEntry> entries;
  const std::size_t header = FindSection(section);
  if (header == std::string::npos) return entries;
  const std::size_t end = SectionEnd(header);
  // Only kEntry lines are returned; lines like "=value" and comments are skipped.
  for (std::size_t i = header + 1; i < end; ++i)
    if (lines_[i].kind == LineKind::kEntry) entries.push_back({lines_[i].name, lines_[i].value, lines_[i].has_equals});
  return entries;
}

// A missing section or key gives nullopt, which ReadString turns into its default; a key present
// without '=' gives an empty string.
std::optional<std::string> IniDocument::Value(std::string_view section, std::string_view key) const {
  const std::size_t header = FindSection(section);
  if (header == std::string::npos) return std::nullopt;
  const std::size_t at = FindKey(header, key);
  if (at == std::string::npos) return std::nullopt;
  return IniEntry{lines_[at].name, lines_[at].value, lines_[at].has_equals}.UnquotedValue();
}

// All checks run before lines_ is touched, so a rejected section, key or value leaves the document
// unchanged and the caller gets EIniFileError.
void IniDocument::SetValue(std::string_view section, std::string_view key, std::string_view value) {
  section = TrimBlanks(section);
  key = TrimBlanks(key);
  CheckSectionName(section);
  CheckKey(key);
  CheckValue(value);
  const std::size_t header = FindSection(section);
  if (header == std::string::npos) {
    // A new section is appended at the end of the document as its header followed by the single
    // entry.
    lines_.push_back(ParseLine("[" + std::string(section) + "]"));
    lines_.push_back(ParseLine(std::string(key) + "=" + std::string(value)));
    return;
  }
  // Only the first matching entry in the first matching section is rewritten; later duplicates
  // keep their old values.
  if (const std::size_t at = FindKey(header, key); at != std::string::npos) {
    // Keep the key as the file spells it, so that a rewrite changes only the value.
    lines_[at] = ParseLine(lines_[at].name + "=" + std::string(value));
    return;
  }
  // After the section's last non-blank line, so that blank lines separating it from the next
  // section stay where they are.
  std::size_t insert_at = header + 1;
  const std::size_t end = SectionEnd(header);
  for (std::size_t i = header + 1; i < end; ++i)
    if (lines_[i].kind != LineKind::kBlank) insert_at = i + 1;
  lines_.insert(lines_.begin() + static_cast<std::ptrdiff_t>(insert_at),
                ParseLine(std::string(key) + "=" + std::string(value)));
}

bool IniDocument::EraseKey(std::string_view section, std::string_view key) {
  const std::size_t header = FindSection(section);
  if (header == std::string::npos) return false;
  const std::size_t at = FindKey(header, key);
  if (at == std::string::npos) return false;
  // Removes only the first match. A false result means nothing changed, and Update then skips the
  // write.
  lines_.erase(lines_.begin() + static_cast<std::ptrdiff_t>(at));
  return true;
}

bool IniDocument::EraseSection(std::string_view section) {
  section = TrimBlanks(section);
  // One pass: a file may repeat a section many times.
  std::vector<Line> kept;
  kept.reserve(lines_.size());
  bool inside = false;
  bool erased = false;
  for (Line& line : lines_) {
    // Each header decides whether the lines up to the next header are kept. Lines before the first
    // header are always kept, and every repeat of the section is dropped.
    if (line.kind == LineKind::kSection) inside = SameName1251(line.name, section);
    erased = erased || inside;
    if (!inside) kept.push_back(std::move(line));
  }
  lines_ = std::move(kept);
  return erased;
}

// ---------------------------------------------------------------------------------------------
// IniFile

namespace {

// One lock for every write of the process: a read-modify-write must not interleave with
// another one on the same file, and writes are rare enough for one lock to do.
std::mutex& WriteLock() {
  // A function-local static is created once on first use, and C++ makes that creation thread-safe.
  static std::mutex lock;
  return lock;
}

// Closes its descriptor on scope exit. Release hands the descriptor back so the caller can close
// it itself and check the result.
class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  ~FileDescriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  int Get() const { return fd_; }
  int Release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }

 private:
  int fd_;
};

// Settings reads and writes must not disturb the caller's last error.
class KeepErrno {
 public:
  KeepErrno() : saved_(errno) {}
  ~KeepErrno() { errno = saved_; }
  KeepErrno(const KeepErrno&) = delete;
  KeepErrno& operator=(const KeepErrno&) = delete;

 private:
  int saved_;
};

// kMissing is kept apart from kFailed because a missing file counts as an empty document, while
// any other failure must stop a write.
enum class ReadResult { kRead, kMissing, kFailed };

// Reads the whole file; `error` receives the reason of a failure. Non-blocking open and the
// regular-file check keep a path that names a pipe or a device from hanging the reader.
ReadResult ReadWholeFile(const std::string& path, std::string& bytes, mode_t& mode, int& error) {
  FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (fd.Get() < 0) {
    error = errno;
    return error == ENOENT ? ReadResult::kMissing : ReadResult::kFailed;
  }
  struct stat info {};
  if (::fstat(fd.Get(), &info) != 0) {
    error = errno;
    return ReadResult::kFailed;
  }
  if (!S_ISREG(info.st_mode)) {
    error = EINVAL;
    return ReadResult::kFailed;
  }
  // Rejects a file over the limit before reading; the check inside the loop also catches a file
  // that grew after fstat.
  if (static_cast<uint64_t>(info.st_size) > IniFile::kMaxFileBytes) {
    error = EFBIG;
    return ReadResult::kFailed;
  }
  // Keeps only the permission bits, so that a rewrite can give the new file the same mode.
  mode = info.st_mode & 07777;
  bytes.clear();
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::read(fd.Get(), buffer, sizeof buffer);
    // A read interrupted by a signal is retried rather than treated as failure.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      error = errno;
      return ReadResult::kFailed;
    }
    if (bytes.size() + static_cast<std::size_t>(n) > IniFile::kMaxFileBytes) {
      error = EFBIG;
      return ReadResult::kFailed;
    }
    // A zero-byte read is end of file, and the bytes gathered so far are the whole file.
    if (n == 0) return ReadResult::kRead;
    bytes.append(buffer, static_cast<std::size_t>(n));
  }
}

[[noreturn]] void ThrowFileError(const char* what, const std::string& path, int code) {
  throw EIniFileError(Format("%s %s: %s", what, path.c_str(), std::strerror(code)), code);
}

// Writes the bytes to a fresh file beside the target and renames it over the target, so the
// file is either the old one or the new one, never a mixture.
void ReplaceFile(const std::string& path, const std::string& bytes, std::optional<mode_t> mode) {
  // The process id and this counter make the temporary name unique across threads and processes,
  // and O_EXCL makes creation fail rather than reuse an existing file.
  static std::atomic<unsigned> counter{0};
  std::string target = path;
  std::error_code ignored;
  // The error_code overloads do not throw; on an error is_symlink reports false and the path is
  // used as given.
  if (std::filesystem::is_symlink(path, ignored)) {
    // Replace what the link points to, not the link itself.
    const auto resolved = std::filesystem::weakly_canonical(path, ignored);
    if (!ignored) target = resolved.string();
  }
  // Example: target /etc/app.ini in process 4321 with counter 7 gives /etc/app.ini.4321.7.tmp.
  // This sits in the same directory, so rename replaces the file in one step.
  const std::string temp = Format("%s.%d.%u.tmp", target.c_str(), static_cast<int>(::getpid()), counter++);
  // Mode 0666 is reduced by the umask; an existing file's own mode is applied by fchmod below.
  FileDescriptor fd(::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
  if (fd.Get() < 0) ThrowFileError("cannot create", temp, errno);
  // Saves errno before close and unlink can change it, removes the partial file and throws, so the
  // lambda never returns.
  auto fail = [&](const char* what) {
    const int code = errno;
    ::close(fd.Release());
    ::unlink(temp.c_str());
    ThrowFileError(what, temp, code);
  };
  if (mode && ::fchmod(fd.Get(), *mode) != 0) fail("cannot set the mode of");
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd.Get(), bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) fail("cannot write");
    done += static_cast<std::size_t>(n);
  }
  // fsync runs before rename so that the new contents are on disk before the name points at them.
  if (::fsync(fd.Get()) != 0) fail("cannot write");
  // close can report a delayed write error, so it is called here and checked instead of being left
  // to the destructor.
  if (::close(fd.Release()) != 0) {
    const int code = errno;
    ::unlink(temp.c_str());
    ThrowFileError("cannot write", temp, code);
  }
  if (::rename(temp.c_str(), target.c_str()) != 0) {
    const int code = errno;
    ::unlink(temp.c_str());
    ThrowFileError("cannot replace", target, code);
  }
}

}  // namespace

IniFile::IniFile(std::string path) : path_(std::move(path)) {}

// Any read failure yields an empty document, not only a missing file, so readers then get their
// defaults.
IniDocument IniFile::Load() const {
  const KeepErrno keep;
  std::string bytes;
  mode_t mode = 0;
  int error = 0;
  const ReadResult read = ReadWholeFile(path_, bytes, mode, error);
  return read == ReadResult::kRead ? IniDocument::Parse(bytes) : IniDocument{};
}

void IniFile::Update(const std::function<bool(IniDocument&)>& change) {
  // Checked before taking the lock, because there is nothing to read or replace.
  if (path_.empty()) throw EIniFileError("no file name to write to");
  // The lock is taken before reading, so two writers in this process cannot both edit the same old
  // contents and lose one change.
  const std::lock_guard<std::mutex> hold(WriteLock());
  const KeepErrno keep;
  std::string bytes;
  mode_t mode = 0;
  int error = 0;
  const ReadResult read = ReadWholeFile(path_, bytes, mode, error);
  // A file that exists but cannot be read must not be replaced by one holding only the change.
  if (read == ReadResult::kFailed) ThrowFileError("cannot read", path_, error);
  IniDocument document = read == ReadResult::kRead ? IniDocument::Parse(bytes) : IniDocument{};
  // A change that returns false skips the write and leaves the file untouched.
  if (!change(document)) return;
  // A newly created file gets the default creation mode, and a file that existed keeps its
  // permission bits.
  ReplaceFile(path_, document.Serialize(), read == ReadResult::kRead ? std::optional<mode_t>(mode) : std::nullopt);
}

// Every read loads and parses the whole file again without taking the write lock, so it sees
// changes made since the previous call.
std::vector<std::string> IniFile::ReadSections() const { return Load().SectionNames(); }

bool IniFile::SectionExists(std::string_view section) const { return Load().HasSection(section); }

std::vector<IniEntry> IniFile::ReadSection(std::string_view section) const { return Load().Section(section); }

std::string IniFile::ReadString(std::string_view section, std::string_view key,
                                std::string_view default_value) const {
  auto value = Load().Value(section, key);
  return value ? std::move(*value) : std::string(default_value);
}

void IniFile::WriteString(std::string_view section, std::string_view key, std::string_view value) {
  // Always reports a change, so the file is rewritten even when the value was already there.
  Update([&](IniDocument& document) {
    document.SetValue(section, key, value);
    return true;
  });
}

void IniFile::DeleteKey(std::string_view section, std::string_view key) {
  Update([&](IniDocument& document) { return document.EraseKey(section, key); });
}

void IniFile::EraseSection(std::string_view section) {
  Update([&](IniDocument& document) { return document.EraseSection(section); });
}

}  // namespace grx::platform
