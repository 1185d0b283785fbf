// The logon editor's tokens: keys at line starts, placeholders, plain text.
#include "model/param_highlighting.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qx {
namespace {

// Each token as "K:text", "P:text" or ".:text" for key, placeholder, plain.
std::vector<std::string> Tokens(std::string_view text) {
  std::vector<std::string> out;
  std::size_t next = 0;
  for (const TParamToken& token : TokenizeParams(text)) {
    EXPECT_EQ(token.start, next) << "tokens must cover the text without gaps";
    next = token.start + token.length;
    const char kind = token.kind == TParamTokenKind::kKey ? 'K' : token.kind == TParamTokenKind::kPlaceholder ? 'P' : '.';
    out.push_back(std::string(1, kind) + ":" + std::string(text.substr(token.start, token.length)));
  }
  EXPECT_EQ(next, text.size());
  return out;
}

TEST(ParamHighlightingTest, Cases) {
  struct Case {
    std::string text;
    std::vector<std::string> tokens;
  };
  const Case cases[] = {
      {"", {}},
      {"SYNCTIME=1\r\n", {"K:SYNCTIME", ".:=1\r\n"}},
      {"#SYNCTIME=1\r\n", {".:#SYNCTIME=1\r\n"}},
      {"X=SYNCTIME\r\nhost=h\r\n", {".:X=SYNCTIME\r\n", "K:host", ".:=h\r\n"}},
      {"HOST={host_name}\r\nPIPE={p}\r\n", {"K:HOST", ".:=", "P:{host_name}", ".:\r\n", "K:PIPE", ".:=", "P:{p}", ".:\r\n"}},
      {"A={open\r\nHOST=x", {".:A=", "P:{open\r\nHOST=x"}},  // an open brace runs to the end
      {"A={x\r\nB}C\r\nKEY=1", {".:A=", "P:{x\r\nB}", ".:C\r\n", "K:KEY", ".:=1"}},
      {"HOSTNAME=1\r\n_KEY=2\r\nKEY_2=3", {".:HOSTNAME=1\r\n_KEY=2\r\nKEY_2=3"}},  // whole words only
      {"  HOST=1\nTIMEOUT=2", {".:  HOST=1\n", "K:TIMEOUT", ".:=2"}},
  };
  for (const Case& c : cases) EXPECT_EQ(Tokens(c.text), c.tokens) << c.text;
}

}  // namespace
}  // namespace qx
