// The open document as far as the document thread and the permission table need it: its DocID in
// the process-wide document-state table, its file path, the engine document, its document-view
// manager and the pre-cache interrupt flag. The loader and the renderer client build on this.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

namespace zqdoc {
class Document;
}

namespace talvoreader {

class QorDocViewManager;

// 1 active, 2 inactive, 3 closed.
using DocumentState = int32_t;
inline constexpr DocumentState kDocumentStateActive = 1;
inline constexpr DocumentState kDocumentStateInactive = 2;
inline constexpr DocumentState kDocumentStateClosed = 3;

class QorDocument {
 public:
  using DocID = uint32_t;

  // Appends an entry (1, active) to the document-state table and takes its index as DocID.
  explicit QorDocument(std::string path);
  // Marks the document closed in the table and removes its permission entry.
  virtual ~QorDocument();
  QorDocument(const QorDocument&) = delete;
  QorDocument& operator=(const QorDocument&) = delete;

  DocID getDocID() const { return docID_; }
  const std::string& getFilePath() const { return path_; }

  DocumentState getState() const { return getDocumentState(docID_); }
  void setState(DocumentState state) { setDocumentState(docID_, state); }

  // The engine document (not owned here); null until opened.
  zqdoc::Document* getEngineDocument() const { return engineDocument_; }
  void setEngineDocument(zqdoc::Document* document) { engineDocument_ = document; }

  // The engine document's answer to a permission question (mode 0: its permission handler and
  // security handler); 0 without an engine document. Document thread only.
  virtual int getEnginePermission(int object, int operation);

  // The document-view manager (not owned); null while the document has none.
  QorDocViewManager* getDocViewManager() const { return viewManager_.load(std::memory_order_acquire); }
  void setDocViewManager(QorDocViewManager* manager) { viewManager_.store(manager, std::memory_order_release); }

  // Set when posted work interrupts a pre-cache paint in progress; read by the paint's poll.
  bool preCacheInterrupt() const { return preCacheInterrupt_.load(std::memory_order_acquire); }
  void setPreCacheInterrupt(bool on) { preCacheInterrupt_.store(on, std::memory_order_release); }

  // The document-state table. Entries are never removed, so a DocID is never reused.
  static size_t documentStateTableSize();
  // The state of the entry; 3 (closed) for an index outside the table.
  static DocumentState getDocumentState(DocID id);
  static void setDocumentState(DocID id, DocumentState state);
  // True when the index is inside the table and its state is not 3.
  static bool isDocumentOpen(DocID id);

 private:
  DocID docID_;
  std::string path_;
  zqdoc::Document* engineDocument_ = nullptr;
  std::atomic<QorDocViewManager*> viewManager_{nullptr};
  std::atomic<bool> preCacheInterrupt_{false};
};

}  // namespace talvoreader
