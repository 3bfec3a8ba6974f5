// Saving: the document's changes appended to its own file (updatePDF), to a copy that becomes
// the document's file (saveAsPDF) or to a copy that leaves the document as it was (saveAsCopy).
// Every file is written through a temporary file beside it and renamed into place when complete,
// so a failed save, or a save onto the document's own file, never loses the document.
#include "vellodoc/EngineEntry.h"
#include "vellodoc/PDFDocument.h"


#include "vellodoc/EngineDocument.h"
#include "vellodoc/ErrorMessage.h"
#include "vellodoc/FlattenPage.h"
#include "vellodoc/PDFStreamReceiver.h"
#include "vellodoc/StreamDataStore.h"
#include "velloria/io/FileDataStore.h"
#include "velloria/objectstore/CurrentPDFDate.h"
#include "velloria/objectstore/IncrementalWriter.h"
#include "velloria/objectstore/PageRecovery.h"
#include "velloria/objectstore/Store.h"
#include "velloria/runtime/ApplicationContext.h"
#include "velloria/runtime/ContextLock.h"
#include "velloria/runtime/Error.h"
#include "zq/FileOperations.h"

#include <sys/stat.h>

#include <string>

namespace vellodoc {

using velloria::pdf::store::Store;

namespace {

Store& requireStore(Store* s) {
  if (!s) velloria::ThrowRuntimeError(velloria::kVellorRuntimeOperationErr);
  return *s;
}

std::string requireTarget(const char* path) {
  if (!path || !*path) velloria::ThrowRuntimeError(velloria::kVellorRuntimeOperationErr);
  return path;
}

// Whether two paths name the same existing file.
bool sameFile(const std::string& a, const std::string& b) {
  if (a.empty() || b.empty()) return false;
  struct stat sa {};
  struct stat sb {};
  return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

}  // namespace

void formatPDFDate(char* buffer, size_t capacity) { CurrentPDFDate(buffer, capacity); }

zq::String PDFDocument::localPath(const zq::String& url) {
  const zq::String path = zqio::fileURLToPath(url);
  if (path.isNull() || path.view().empty() || path.view()[0] != '/') return zq::String();
  return path;
}

void PDFDocument::readSavedFile(const std::string& path) {
  Store& s = *store();
  zqio::Stream* stream = client_ ? client_->openResourceStream(zq::String(url_), zqio::kSynchronousRandomAccess) : nullptr;
  bool grew = false;
  if (stream && receiver_ && dataStore_ && receiver_->swapStream(stream, grew)) {
    s.ReloadAfterUpdate(dataStore_);
    return;
  }
  // The host cannot give the saved file's stream: the store reads the file itself (the writer
  // left it reading it), and the old stream stays for nothing else.
  s.ReloadAfterUpdate(velloria::data_io::FileDataStore::Open(path));
}

bool PDFDocument::updatePDF() {
  if (!isModified()) return false;
  try {
    EngineEntry entry;
    Store& s = requireStore(store());
    const zq::String path = localPath(zq::String(url_));
    // Only a local file can be updated in place.
    if (path.isNull()) velloria::ThrowRuntimeError(velloria::kVellorRuntimeOperationErr);
    const std::string target(path.view());
    const int result = velloria::pdf::store::SaveDocumentCopyWithUpdate(s, target, target);
    readSavedFile(target);
    return result == 2;
  } catch (...) {
    reportCurrentException(nullptr, "PDFDocument::updatePDF", kError, nullptr);
    return false;
  }
}

bool PDFDocument::saveAsPDF(const char* path) {
  try {
    EngineEntry entry;
    const std::string target = requireTarget(path);
    Store& s = requireStore(store());
    const zq::String own = localPath(zq::String(url_));
    const bool self = !own.isNull() && sameFile(std::string(own.view()), target);
    if (!s.dirty()) {
      // Nothing to append: the target gets the document's bytes (its own file already has them).
      if (!self) velloria::pdf::store::SaveDocumentCopy(s, target);
      return true;
    }
    velloria::pdf::store::SaveDocumentCopyWithUpdate(s, own.isNull() ? target : std::string(own.view()), target);
    // Onto its own file, a save-as is an update in place. Elsewhere the store reads the new file
    // until the host swaps the document's stream to it.
    if (self) readSavedFile(target);
    return true;
  } catch (...) {
    reportCurrentException(nullptr, "PDFDocument::saveAsPDF", kError, nullptr);
    return false;
  }
}

void PDFDocument::saveAsCopy(const char* path) {
  try {
    EngineEntry entry;
    const std::string target = requireTarget(path);
    Store& s = requireStore(store());
    const zq::String own = localPath(zq::String(url_));
    velloria::pdf::store::SaveDocumentAsCopy(s, own.isNull() ? target : std::string(own.view()), target);
  } catch (...) {
    reportCurrentException(nullptr, "PDFDocument::saveAsCopy", kError, nullptr);
  }
}

bool PDFDocument::flattenPDFInPlace(unsigned long flags) { return flattenInternal(flags == 1 ? 1 : 0, -1); }

bool PDFDocument::createFlattenedCopy(const char* path, unsigned long flags) {
  try {
    EngineEntry entry;
    const std::string target = requireTarget(path);
    Store& s = requireStore(store());
    if (getIntPageCount() < 1) velloria::ThrowRuntimeError(velloria::kVellorRuntimeCorruptDataErr);
    if (s.saving_copy()) velloria::ThrowRuntimeError(velloria::kVellorRuntimeOperationErr);
    const int revision = s.BeginCopyMode();
    // The open document is left as it was, whatever happens.
    struct Leave {
      Store& store;
      ~Leave() { store.EndCopyMode(); }
    } leave{s};
    if (!flattenInternal(flags == 1 ? 1 : 0, revision)) return false;
    return saveFlattenedPDF(target.c_str(), revision);
  } catch (...) {
    reportCurrentException(nullptr, "PDFDocument::createFlattenedCopy", kError, nullptr);
    return false;
  }
}

bool PDFDocument::flattenInternal(int mode, int copyRevision) {
  try {
    EngineEntry entry;
    const int32_t pages = getIntPageCount();
    if (pages < 1) velloria::ThrowRuntimeError(velloria::kVellorRuntimeCorruptDataErr);
    Store& s = requireStore(store());
    const bool copy = copyRevision != -1;
    // A copy is flattened only under the copy revision the store is in.
    if (copy && !s.saving_copy()) velloria::ThrowRuntimeError(velloria::kVellorRuntimeOperationErr);
    bool flattened = false;
    for (int32_t page = 0; page < pages; ++page)
      flattened |= flattenPage(s, page, mode == 1, commentManager(), copy).drawn > 0;
    // Everything drawn: no form field is left to fill (ink-only flattening keeps the form).
    if (mode == 0 && flattened) clearFormFields(s, copy);
    return flattened;
  } catch (...) {
    reportCurrentException(nullptr, "PDFDocument::flattenInternal", kError, nullptr);
    return false;
  }
}

bool PDFDocument::saveFlattenedPDF(const char* path, int copyRevision) {
  try {
    EngineEntry entry;
    const std::string target = requireTarget(path);
    Store& s = requireStore(store());
    if (copyRevision == -1 || !s.saving_copy()) velloria::ThrowRuntimeError(velloria::kVellorRuntimeOperationErr);
    // The copy must not replace the file the open document reads.
    const zq::String own = localPath(zq::String(url_));
    if (!own.isNull() && sameFile(std::string(own.view()), target)) velloria::ThrowRuntimeError(velloria::kVellorRuntimeOperationErr);
    velloria::pdf::store::SaveCopyModeDocument(s, target, copyRevision);
    return true;
  } catch (...) {
    reportCurrentException(nullptr, "PDFDocument::saveFlattenedPDF", kError, nullptr);
    return false;
  }
}

}  // namespace vellodoc
