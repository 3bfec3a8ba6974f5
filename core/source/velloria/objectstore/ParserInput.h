// The byte cursor the parsers read from: the buffered reader, whose cursor, data end and position
// the parse loop walks directly.
#pragma once

#include "velloria/io/BufferedStream.h"

namespace velloria::pdf::store {

using ParserInput = velloria::data_io::BufferedStream;

}  // namespace velloria::pdf::store
