// Arbitrary appearance content through the removal of field-text blocks and text-image groups:
// the result must tokenize, and every token of the input outside the removed blocks must remain,
// in order and unchanged.
#include "vellodoc/ContentTokens.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  std::string content = input;
  const bool removed = vellodoc::stripFieldTextAndImageBlocks(content);
  const std::vector<vellodoc::ContentToken> before = vellodoc::tokenizeContent(input);
  const std::vector<vellodoc::ContentToken> after = vellodoc::tokenizeContent(content);
  if (!removed) {
    if (content != input) std::abort();
    return 0;
  }
  // The tokens left are a subsequence of the input's tokens.
  size_t j = 0;
  for (const vellodoc::ContentToken& t : after) {
    const std::string text = content.substr(t.begin, t.end - t.begin);
    while (j < before.size() && input.compare(before[j].begin, before[j].end - before[j].begin, text) != 0) ++j;
    if (j == before.size()) std::abort();
    ++j;
  }
  // Stripping again removes nothing more of the field-text blocks.
  std::string again = content;
  vellodoc::stripFieldTextAndImageBlocks(again);
  for (const vellodoc::ContentToken& t : vellodoc::tokenizeContent(again)) {
    if (t.kind == vellodoc::ContentToken::kName && again.compare(t.begin, t.end - t.begin, "/Tx") == 0) {
      // A /Tx left must not open a block.
      const size_t next = again.find_first_not_of(" \t\r\n\f", t.end);
      if (next != std::string::npos && again.compare(next, 3, "BMC") == 0 &&
          (next + 3 == again.size() || std::string(" \t\r\n\f\0/[(<%", 11).find(again[next + 3]) != std::string::npos))
        std::abort();
    }
  }
  return 0;
}
