#include "vellodoc/ElementText.h"

#include "velloria/io/DataBlockStream.h"

#include <string>

namespace vellodoc {

namespace {

bool isSpace(uint8_t c) { return c == '\t' || c == '\n' || c == '\r' || c == ' '; }

}  // namespace

bool findElementText(velloria::data_io::DataBlockStream* data, const vqt::String& name, vqt::String& text) {
  if (!data || name.isNull()) return false;
  const std::string_view wanted = name.view();
  enum class State { kOutside, kTag, kText };
  State state = State::kOutside;
  // A tag longer than the name cannot match: one byte past its length is enough to know.
  std::string tag;
  bool tagTooLong = false;
  std::string collected;
  bool readInText = false;
  for (;;) {
    const velloria::data_io::DataBlockRef block = data->NextBlock();
    if (!block || block->size == 0) break;
    const uint8_t* p = block->data;
    const uint8_t* end = p + block->size;
    for (; p < end; ++p) {
      const uint8_t c = *p;
      switch (state) {
        case State::kOutside:
          if (c == '<') {
            state = State::kTag;
            tag.clear();
            tagTooLong = false;
          }
          break;
        case State::kTag:
          if (isSpace(c)) break;
          if (c == '>') {
            state = !tagTooLong && tag == wanted ? State::kText : State::kOutside;
            tag.clear();
            break;
          }
          if (tag.size() <= wanted.size())
            tag.push_back(static_cast<char>(c));
          else
            tagTooLong = true;
          break;
        case State::kText:
          readInText = true;
          if (c == '<') {
            text = vqt::String(collected.data(), collected.size());
            return true;
          }
          if (!isSpace(c) && collected.size() < kElementTextLimit) collected.push_back(static_cast<char>(c));
          break;
      }
    }
  }
  return readInText;
}

}  // namespace vellodoc
