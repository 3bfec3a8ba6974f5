// The incremental update writer's helpers and the safe save of a document to a file. The writer
// itself is a group of Store members (Store.h, "Saving"), defined in IncrementalWriter.cpp.
#pragma once

#include "velloria/io/DataBlockStream.h"
#include "velloria/objectstore/Dictionary.h"

#include <cstdint>
#include <string>
#include <vector>

namespace velloria::pdf::store {

class Store;

// The bytes of a stream whose data is held in memory, encoded for the file by its /Filter: none
// (absent, null or an empty array) or FlateDecode ("Fl"), alone or as a one-element array. Another
// filter or several filters is kVellorRuntimeUnsupportedErr; a /Filter of another type, or
// /DecodeParms neither a dictionary nor null, is kVellorRuntimeCorruptDataErr. The data is deflated
// without prediction: when /DecodeParms asks for a predictor, `dropDecodeParms` is set to tell the
// caller to write the dictionary without it (without `dropDecodeParms` that is
// kVellorRuntimeUnsupportedErr).
std::vector<uint8_t> EncodeStreamData(const Dictionary& stream, bool* dropDecodeParms = nullptr);

// Exactly /Length bytes at the stream's data offset in the file, not decrypted, not decoded.
// kVellorRuntimeCorruptDataErr when the stream has no data offset or no /Length.
data_io::DataBlockStreamRef GetRawFileStream(const Dictionary& stream);

// What a document looked like to the writer before an update: enough to check the update.
struct UpdateBase {
  int64_t length = 0;          // bytes of the document before the update
  int64_t header_offset = 0;
  int64_t newest_section = 0;  // the section the update's /Prev names (header offset included)
  bool repaired = false;       // a full rewrite: the new section has no /Prev
};
UpdateBase UpdateBaseOf(Store& store);

// Whether an update of `store` must stand on its own (every live object written again, a table
// without /Prev): the cross-reference data was rebuilt by scanning, or a section of the /Prev
// chain behind the newest one cannot be read (a /Prev into nothing, a damaged older section, a
// chain that comes back on itself). An update chained to such a section would send every other
// reader into that damage.
bool UpdateMustStandAlone(Store& store);

// Opens the file at `path` (the document of `base` with an update appended) with a store of its own
// and reads back what the update added: the newest section must be the new one, in the appended
// bytes, readable without repair and chained to `base`'s newest section; every entry it lists must
// lead to that object's header in the appended bytes; the trailer's /Root and /Info must be
// dictionaries. kVellorRuntimeOperationErr ("the written file does not read back") otherwise.
void CheckUpdateReadsBack(const std::string& path, const UpdateBase& base);

// Saves `store`'s changes so that the user's document is never lost: `target` gets a copy of
// `source` (the file the store reads) followed by the update, written to a temporary file beside
// `target`, flushed to disk, read back (CheckUpdateReadsBack) and renamed into place only then. On
// any failure the temporary file is removed and `target` (which may be `source`) is left as it
// was; the error propagates. Returns the writer's result (1: nothing changed, `target` is a plain
// copy; 2: an update was appended).
// Afterwards the store reads `target` (ReloadAfterUpdate), so that the next save appends after
// this one.
int SaveDocumentCopyWithUpdate(Store& store, const std::string& source, const std::string& target);

// The document's bytes as the store reads them, unchanged, written to `target` with the same
// safety (a temporary file renamed into place when complete). Returns 1.
int SaveDocumentCopy(Store& store, const std::string& target);

// Saves `store`'s changes into a copy at `target` (Store::SaveAsCopy) with the same safety: the
// document's bytes and the update go to a temporary file beside `target`, renamed into place when
// complete. The in-memory document and the file the store reads are left as they were.
int SaveDocumentAsCopy(Store& store, const std::string& source, const std::string& target);

// Saves what copy mode `mode` made (Store::SaveCopyModeEdits) into a copy at `target` with the same
// safety; the in-memory document and the file the store reads are left as they were.
int SaveCopyModeDocument(Store& store, const std::string& target, int mode);

}  // namespace velloria::pdf::store
