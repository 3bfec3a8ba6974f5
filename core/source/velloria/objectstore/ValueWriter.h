// The value serializer: one in-memory value, and everything nested in it, as PDF syntax on an
// output stream. Leading spaces are the only separators (a number, a reference, null and the
// booleans carry their own); names, strings, arrays and dictionaries get none.
#pragma once

#include "velloria/objectstore/Value.h"

#include <cstddef>
#include <string>

namespace velloria::data_io::data_io_detail {
class OutputStream;
}

namespace velloria::pdf::store {

class ObjectDecrypter;

// Appends the PDF text of `value`. With `encrypter`, every string is written encrypted for the
// object it belongs to (objects of an encrypted document). Recursion into containers checks the
// stack budget (kVellorRuntimeStackLimitErr); a real that is not finite is kVellorRuntimeCorruptDataErr.
void WriteValue(const Value& value, data_io::data_io_detail::OutputStream& out,
                ObjectDecrypter* encrypter = nullptr);
// " N G R".
void WriteReference(const Reference& ref, data_io::data_io_detail::OutputStream& out);

// The shortest decimal text, in PDF number syntax (fixed notation, no exponent), that reads back
// as the same float; an integral value keeps a fraction (".0") so that it reads back as a real.
std::string FormatReal(float value);

}  // namespace velloria::pdf::store
