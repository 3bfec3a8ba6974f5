// Opening a PDF file for the driver's commands: the object store over the file, with engine
// errors turned into the driver's messages and exit codes.
#pragma once

#include "velloria/runtime/ApplicationContext.h"
#include "velloria/runtime/ContextLock.h"

#include <memory>
#include <optional>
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

// The engine's page count (GetRecoveredPageCount); when it cannot be read from a store that was
// not repaired, the file is opened again with its cross-reference data rebuilt (replacing `doc`)
// and counted once more. -1 when no count is found (`code` holds the engine error), kUnlockFailed when the
// reopened document could not be unlocked (the message is printed).
constexpr int32_t kUnlockFailed = -2;
int32_t CountPagesRepairingIfNeeded(OpenedDocument& doc, const std::string& path, const std::string& command,
                                    const std::optional<std::string>& password, int32_t& code);

// The pages `render` and `content` may ask for of a document of `pages` pages: no more than there
// are objects (every page is an object of its own, so a larger count comes from a damaged tree).
int32_t DrawablePageCount(const velloria::pdf::store::Store& store, int32_t pages);

// The text for an engine error caught while working on a document; the second form adds the
// reason an out-of-memory error carries (a stream that decodes beyond the memory ceiling).
std::string DescribeEngineError(int32_t code);
std::string DescribeEngineError(const velloria::error& e);

}  // namespace mira
