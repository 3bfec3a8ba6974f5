// Field objects: stream-valued properties, read in pieces through a stream reader and replaced by
// data held in memory.
#include "vellodoc/PDFField.h"

#include "vellodoc/EngineEntry.h"
#include "vellodoc/PDFDocument.h"
#include "velloria/io/BufferedStream.h"
#include "velloria/objectstore/StreamData.h"
#include "velloria/objectstore/StreamEdit.h"
#include "velloria/runtime/Error.h"

#include <algorithm>

namespace vellodoc {

using velloria::pdf::store::Dictionary;
using velloria::pdf::store::Object;

namespace {

// Appends a piece unless the bytes would pass the readers' limit.
bool appendBounded(std::vector<uint8_t>& bytes, const uint8_t* piece, size_t count, bool& tooLong) {
  // The room left is worked out by subtraction, so a huge count cannot overflow a sum. The min
  // keeps the subtraction from going below zero. With 10 bytes left under the limit, a piece of 10
  // fits and one of 11 is refused whole, leaving what was gathered before untouched.
  if (count > PDFField::kMaxStreamBytes - std::min(bytes.size(), PDFField::kMaxStreamBytes)) {
    tooLong = true;
    return false;
  }
  if (count) bytes.insert(bytes.end(), piece, piece + count);
  return true;
}

}  // namespace

// Returning false makes getStreamProperty stop and fail. The flag set on the way is how the caller
// tells this failure from a missing or unreadable stream.
bool PDFField::CharacterStreamReader::receiveBytes(const uint8_t* bytes, size_t count) {
  return appendBounded(bytes_, bytes, count, tooLong_);
}

// Runs once, after the last piece, because the conversion works on the gathered bytes as a whole.
// The limit has been applied to the bytes as read, not to the converted text.
void PDFField::CharacterStreamReader::finish() { bytes_ = PDFDocument::readTextString(bytes_); }

bool PDFField::BinaryStreamReader::receiveBytes(const uint8_t* bytes, size_t count) {
  return appendBounded(bytes_, bytes, count, tooLong_);
}

void PDFField::reportStreamTooLong(const char* method) {
  if (!document_) return;
  velloria::error e;
  e.code = velloria::kVellorRuntimeLimitErr;
  e.message = "the stream is longer than 16 MiB";
  document_->reportEngineError(nullptr, method, e, kWarning, nullptr);
}

// False covers an empty key, a value that is no stream, a reader that refused a piece, and an
// exception. The reader may already hold some pieces by then, so its content counts only after
// true.
bool PDFField::getStreamProperty(const zq::String& key, zqdoc::Annotation::StreamReader& reader, bool inherit) {
  try {
    EngineEntry entry;
    if (key.length() == 0) return false;
    // Only a value that is no dictionary sends the read on to the parents.
    const Object value = inheritedValue(key, inherit, true, "PDFField::getStreamProperty",
                                        [](const Object& o) { return o.IsDictionary(); });
    if (!value.IsDictionary() || !value.IsStream()) return false;
    const auto input = velloria::data_io::CreateBufferedDataBlockStream(velloria::pdf::store::OpenStream(value.AsDictionary()));
    for (;;) {
      const std::span<const uint8_t> run = input->Peek(kStreamPieceBytes);
      if (run.empty()) break;
      // The run may be longer than the size asked for, so the piece is cut to it. Only what the
      // reader accepted is consumed, and the next Peek starts right after it. An empty run ends
      // the loop.
      const size_t count = std::min(run.size(), kStreamPieceBytes);
      if (!reader.receiveBytes(run.data(), count)) return false;
      input->Consume(count);
    }
    reader.finish();
    return true;
  } catch (...) {
    if (document_) document_->reportCurrentException(nullptr, "PDFField::getStreamProperty", kFatal, nullptr);
    return false;
  }
}

bool PDFField::getCharacterStreamProperty(const zq::String& key, std::vector<uint8_t>& text, bool inherit) {
  CharacterStreamReader reader;
  if (!getStreamProperty(key, reader, inherit)) {
    if (reader.tooLong()) reportStreamTooLong("PDFField::getCharacterStreamProperty");
    return false;
  }
  // The caller's vector is replaced only on success and keeps its old content on every failure.
  text = std::move(reader.bytes());
  return true;
}

bool PDFField::getBinaryStreamProperty(const zq::String& key, std::vector<uint8_t>& bytes, bool inherit) {
  BinaryStreamReader reader;
  if (!getStreamProperty(key, reader, inherit)) {
    if (reader.tooLong()) reportStreamTooLong("PDFField::getBinaryStreamProperty");
    return false;
  }
  bytes = std::move(reader.bytes());
  return true;
}

// Replaces the data of a stream that is already there: without a dictionary under the key it
// returns false and creates nothing. Exceptions pass through, and each public setter catches them
// to report its own name.
bool PDFField::setStreamProperty(const zq::String& key, const uint8_t* bytes, size_t length) {
  EngineEntry entry;
  if (key.length() == 0) return false;
  const Object value = resolveFrom(dictionary_, key.view(), true);
  if (!value.IsDictionary()) return false;
  // Only an indirect object can hold stream data; a direct dictionary would lose it on saving.
  if (!value.IsIndirect()) velloria::ThrowRuntimeError(velloria::kVellorRuntimeCorruptDataErr);
  Dictionary stream = value.AsDictionary();
  velloria::pdf::store::SetStreamData(stream, bytes, length);
  return true;
}

bool PDFField::setCharacterStreamProperty(const zq::String& key, const std::vector<uint8_t>& text) {
  try {
    return setStreamProperty(key, text.data(), text.size());
  } catch (...) {
    if (document_) document_->reportCurrentException(nullptr, "PDFField::setCharacterStreamProperty", kFatal, nullptr);
    return false;
  }
}

bool PDFField::setBinaryStreamProperty(const zq::String& key, const std::vector<uint8_t>& bytes) {
  try {
    return setStreamProperty(key, bytes.data(), bytes.size());
  } catch (...) {
    if (document_) document_->reportCurrentException(nullptr, "PDFField::setBinaryStreamProperty", kFatal, nullptr);
    return false;
  }
}

}  // namespace vellodoc
