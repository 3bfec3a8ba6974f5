// Saving the comments made on a document view: when the document was modified, the view host
// writes it to a file as an incremental update (the original bytes, then the changed objects). The
// host calls it on the UI thread once its script has ended or its window has closed, before the
// document closes.
#pragma once

#include <string>

namespace talvoreader {

class QorDocument;

enum class PVSaveResult {
  kNotModified,  // nothing was changed: no file is written
  kSaved,
  kFailed,  // not loaded, or the engine could not write the file
};

// UI thread. Runs on the document thread behind every change already posted, and waits.
PVSaveResult saveModifiedDocumentTo(QorDocument* document, const std::string& path);

}  // namespace talvoreader
