// Opening a PDF file for the driver's commands: the object store over the file, with engine
// errors turned into the driver's messages and exit codes.
#pragma once

#include "velloria/runtime/ApplicationContext.h"
#include "velloria/runtime/ContextLock.h"

#include <memory>
#include <string>

namespace velloria::pdf::store {
class Store;
}

namespace mira {

// Holds the engine lock for a command's work on a document: engine code runs inside it, and its
// time-slice charges take turns there.
class EngineScope {
 public:
  EngineScope() : lock_(&velloria::SharedApplicationContext()) {}

 private:
  velloria::ContextLock<KZ3AppTraits> lock_;
};

struct OpenedDocument {
  std::shared_ptr<velloria::pdf::store::Store> store;
  int exit_code = 0;    // 0 when opened
  std::string message;  // why it could not be opened
};

// Opens `path`. With `force_repair` the cross-reference data is rebuilt by scanning the file.
OpenedDocument OpenDocument(const std::string& path, bool force_repair = false);

// Pages counted by walking the tree; the root's /Count when the walk finds none (0 when that /Count
// exceeds the number of objects), and the page count of the linearization dictionary when the tree
// cannot be read at all. Engine errors pass.
int32_t DocumentPageCount(velloria::pdf::store::Store& store);

// The pages `render` and `content` may ask for: the document's page count, no more than there are
// objects (every page is an object of its own, so a larger count comes from a damaged tree).
int32_t DrawablePageCount(velloria::pdf::store::Store& store);

// The text for an engine error caught while working on a document.
std::string DescribeEngineError(int32_t code);

}  // namespace mira
