/*
 * Checks for changes and saves in one blocking call on the document thread, then maps the outcome
 * to a result.
 */
#include "RODEdurav/source/PVSaveModifiedDocument.h"

#include "talvoreader/QorDocument.h"
#include "talvoreader/QorThreadManager.h"
#include "vellodoc/DocumentInterface.h"

namespace talvoreader {

PVSaveResult saveModifiedDocumentTo(QorDocument* document, const std::string& path) {
  if (!document || path.empty() || document->getLoadState() != kLoadStateLoaded) return PVSaveResult::kFailed;
  PVSaveResult result = PVSaveResult::kFailed;
  // The lambda writes to the local result by reference, which is valid only because this call
  // waits for it to finish.
  QorThreadManager::postFunctionToBackgroundThreadAndWait(document, [&] {
    if (!document->isModified()) {
      result = PVSaveResult::kNotModified;
      return;
    }
    zqdoc::Document* engine = document->GetDocument();
    result = engine && engine->saveAsPDF(path.c_str()) ? PVSaveResult::kSaved : PVSaveResult::kFailed;
  });
  return result;
}

}  // namespace talvoreader
