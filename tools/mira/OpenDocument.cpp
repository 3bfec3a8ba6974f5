/*
 * Turns a path into an object store and a page count, with failures reported as exit codes and
 * text. OpenDocument checks the path, then builds the store. CountPagesRepairingIfNeeded counts
 * through that store and, on an engine error, may call OpenDocument again with repair forced. Both
 * opening and unlocking must succeed before the new document replaces the caller's.
 */
#include "OpenDocument.h"

#include "Command.h"
#include "DocumentSecurity.h"
#include "velloria/io/FileDataStore.h"
#include "velloria/objectstore/Dictionary.h"
#include "velloria/objectstore/PageRecovery.h"
#include "velloria/objectstore/PageTree.h"
#include "velloria/objectstore/Store.h"
#include "velloria/runtime/Error.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <new>

namespace mira {

int32_t DrawablePageCount(const velloria::pdf::store::Store& store, int32_t pages) {
  // The floor of 1 keeps a first page available when no object number is known: 5000 pages with
  // highest number 12 give 12, with 0 give 1.
  return std::min(pages, std::max(store.highest_object_number(), 1));
}

std::string DescribeEngineError(int32_t code) {
  switch (code) {
    case velloria::kVellorRuntimeOutOfMemoryErr:
      return "out of memory";
    case velloria::kVellorRuntimeCorruptDataErr:
      return "the file is damaged";
    case velloria::kVellorRuntimeStackLimitErr:
      return "the file nests too deeply";
    case velloria::kVellorRuntimeUnsupportedErr:
      return "the file uses a feature that is not supported";
    case velloria::kVellorRuntimeLimitErr:
      return "the file exceeds an implementation limit";
    case velloria::kVellorRuntimeBadFileErr:
      return "not a PDF file";
    default:
      return "the file could not be processed (error " + std::to_string(code) + ")";
  }
}

std::string DescribeEngineError(const velloria::error& e) {
  std::string text = DescribeEngineError(e.code);
  if (e.code == velloria::kVellorRuntimeOutOfMemoryErr && e.message && *e.message) text += std::string(": ") + e.message;
  return text;
}

OpenedDocument OpenDocument(const std::string& path, bool force_repair) {
  OpenedDocument out;
  // Only regular files are read: a folder or a device would fail obscurely or never end, and
  // opening a FIFO would wait for a writer.
  struct stat st {};
  const char* refused = nullptr;
  // stat follows symbolic links, so a link to a regular file passes. errno is read straight after
  // it, before another call can change it.
  if (::stat(path.c_str(), &st) != 0)
    refused = errno == ENOENT ? "no such file" : "cannot open the file";
  else if (S_ISDIR(st.st_mode))
    refused = "is a folder, not a PDF file";
  else if (!S_ISREG(st.st_mode))
    refused = "not a regular file";
  else if (st.st_size == 0)
    refused = "the file is empty";
  if (refused) {
    out.exit_code = kExitFailed;
    out.message = path + ": " + refused;
    return out;
  }
  std::shared_ptr<velloria::data_io::FileDataStore> data;
  try {
    data = velloria::data_io::FileDataStore::Open(path);
  } catch (const velloria::error&) {
    out.exit_code = kExitFailed;
    out.message = path + ": cannot open the file";
    return out;
  }
  try {
    // When the constructor throws, the assignment never happens: store stays null, which callers
    // can test instead of the exit code.
    out.store = std::make_shared<velloria::pdf::store::Store>(data, force_repair);
  } catch (const velloria::error& e) {
    out.exit_code = kExitFailed;
    out.message = path + ": " + DescribeEngineError(e);
  } catch (const std::bad_alloc&) {
    out.exit_code = kExitFailed;
    out.message = path + ": out of memory";
  }
  return out;
}

int32_t CountPagesRepairingIfNeeded(OpenedDocument& doc, const std::string& path, const std::string& command,
                                    const std::optional<std::string>& password, int32_t& code) {
  // Damage past the newest section (an older section, a lost object) shows only when objects are
  // read: a second open rebuilds the cross-reference data from the file's objects. When that open
  // fails, the first store gives what it can.
  bool last_try = doc.store->repaired();
  for (;;) {
    try {
      return velloria::pdf::document::GetRecoveredPageCount(*doc.store, last_try);
    } catch (const velloria::error& e) {
      code = e.code;
      // Running out of memory is not retried. code stays set even if the second count succeeds, so
      // it has meaning only with -1.
      if (e.code == velloria::kVellorRuntimeOutOfMemoryErr || last_try) return -1;
    }
    last_try = true;
    OpenedDocument again = OpenDocument(path, true);
    // Counts the first store again, now with last_try true, so the loop ends after at most two
    // counts.
    if (!again.store) continue;
    // The reopened store needs its own unlocking; on failure doc still holds the first store.
    if (UnlockDocument(*again.store, command, path, password) != kExitOk) return kUnlockFailed;
    doc = std::move(again);
  }
}

}  // namespace mira
