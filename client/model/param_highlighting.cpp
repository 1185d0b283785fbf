/*
 * Splits the logon dialog's parameter text into consecutive tokens that cover it from start to
 * end: placeholders in braces, known keys at the start of a line, and plain text in between. The
 * editor uses these tokens to mark the text.
 */
#include "model/param_highlighting.h"

#include "model/logon_templates.h"

namespace qx {

namespace {

bool IsLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool IsWordStart(char c) { return IsLetter(c) || c == '_'; }
bool IsWordChar(char c) { return IsWordStart(c) || (c >= '0' && c <= '9'); }
bool StartsLine(std::string_view text, std::size_t at) { return at == 0 || text[at - 1] == '\r' || text[at - 1] == '\n'; }

}  // namespace

std::vector<TParamToken> TokenizeParams(std::string_view text) {
  std::vector<TParamToken> tokens;
  std::size_t p = 0;
  while (p < text.size()) {
    if (text[p] == '{') {
      const std::size_t close = text.find('}', p);
      // An unclosed "{" makes the placeholder run to the end of the text.
      const std::size_t end = close == std::string_view::npos ? text.size() : close + 1;
      tokens.push_back({p, end - p, TParamTokenKind::kPlaceholder});
      p = end;
      continue;
    }
    // Scan for the next placeholder or known key at a line start; what lies before is plain.
    std::size_t q = p;
    TParamToken token{p, 0, TParamTokenKind::kPlain};
    while (true) {
      while (q < text.size() && !IsWordStart(text[q]) && text[q] != '{') ++q;
      if (q == text.size() || text[q] == '{') {
        token.length = q - p;
        break;
      }
      std::size_t end = q;
      while (end < text.size() && IsWordChar(text[end])) ++end;
      // A word that is unknown or not at a line start stays plain; "#LOGGING" is no key, because
      // "#" stands before it.
      if (StartsLine(text, q) && IsKnownParamKey(text.substr(q, end - q))) {
        if (q == p)
          token = {p, end - p, TParamTokenKind::kKey};
        else
          token.length = q - p;
        break;
      }
      q = end;
    }
    tokens.push_back(token);
    p = token.start + token.length;
  }
  return tokens;
}

}  // namespace qx
