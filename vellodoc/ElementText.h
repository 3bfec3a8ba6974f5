// A byte scanner for the text of one element in XML data held in a PDF stream (XFA packets, XMP
// metadata). It is no XML parser: it matches a start tag written exactly as the element's name.
#pragma once

#include "zq/String.h"

#include <cstddef>

namespace velloria::data_io {
class DataBlockStream;
}

namespace vellodoc {

// Bytes of a tag kept beyond the element name's length are never needed to decide a match; text
// beyond this many bytes is dropped.
inline constexpr size_t kElementTextLimit = size_t{64} << 10;

// Reads `data` from its current position until the text of the first element whose start tag is
// exactly `<name>` (white space inside the tag skipped, so attributes prevent the match) has
// ended with "<". That text, without white space, becomes `text`. True when at least one byte was
// read inside the element's text; `text` keeps its value when no "<" ended the text. A null stream
// or name gives false.
bool findElementText(velloria::data_io::DataBlockStream* data, const vqt::String& name, vqt::String& text);

}  // namespace vellodoc
