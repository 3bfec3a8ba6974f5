#include "talvoreader/QorDocument.h"

#include <mutex>
#include <vector>

#include "talvoreader/QorApp.h"
#include "vellodoc/DocumentInterface.h"

namespace talvoreader {

namespace {
// Written on any thread that makes or closes a document, read by both threads.
std::mutex& tableMutex() {
  static std::mutex m;
  return m;
}
std::vector<DocumentState>& table() {
  static std::vector<DocumentState> t;
  return t;
}
}  // namespace

QorDocument::QorDocument(std::string path) : path_(std::move(path)) {
  std::lock_guard<std::mutex> g(tableMutex());
  docID_ = static_cast<DocID>(table().size());
  table().push_back(kDocumentStateActive);
}

QorDocument::~QorDocument() {
  setDocumentState(docID_, kDocumentStateClosed);
  if (QorApp* app = QorApp::GetIfRegistered()) app->removePermissionInfo(this);
}

int QorDocument::getEnginePermission(int object, int operation) {
  return engineDocument_ ? engineDocument_->getPermission(object, operation, 0) : 0;
}

size_t QorDocument::documentStateTableSize() {
  std::lock_guard<std::mutex> g(tableMutex());
  return table().size();
}

DocumentState QorDocument::getDocumentState(DocID id) {
  std::lock_guard<std::mutex> g(tableMutex());
  return id < table().size() ? table()[id] : kDocumentStateClosed;
}

void QorDocument::setDocumentState(DocID id, DocumentState state) {
  std::lock_guard<std::mutex> g(tableMutex());
  if (id < table().size()) table()[id] = state;
}

bool QorDocument::isDocumentOpen(DocID id) {
  std::lock_guard<std::mutex> g(tableMutex());
  return id < table().size() && table()[id] != kDocumentStateClosed;
}

}  // namespace talvoreader
