// The portfolio browser's side of an open portfolio (UI thread): the handler interface the browser
// implements, and the manager that turns the browser's requests into document-thread runnables and
// forwards the document's answers to the handler. The forwarding operations are defined here, for
// the document's UI-thread runnables; the requests live with the portfolio runnables in
// RODEdurav/source (QorPortfolioViewManager.cpp, QorPortfolioRunnables).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <string_view>

#include "zq/Handles.h"

namespace talvoreader {

class QorDocument;
class QorPortfolioViewManager;

// Receiver of portfolio events. Every event does nothing here: a receiver overrides what it needs.
class QorPortfolioViewHandler {
 public:
  QorPortfolioViewHandler() = default;
  QorPortfolioViewHandler(const QorPortfolioViewHandler&) = delete;
  QorPortfolioViewHandler& operator=(const QorPortfolioViewHandler&) = delete;
  // Detaches from the manager (clears both links) when attached.
  virtual ~QorPortfolioViewHandler();

  // Extraction of a file has begun: the name it is written under in the download folder.
  virtual void setExtractedFileName(const std::string& /*fileName*/) {}
  // The file announced by setExtractedFileName is complete on disk.
  virtual void finishedExtractingFile() {}
  // The document discarded its extracted data (an extraction was cancelled).
  virtual void cleanUpCache() {}
  virtual void onDirectoryChange() {}
  // One half of a listing: the file entries (false) or the sub-folder entries (true).
  virtual void listEntriesInDirectory(const std::vector<std::string>& /*entries*/, bool /*isDirectoryList*/) {}
  virtual void onDefaultAttachmentEntryFound(const std::string& /*entry*/) {}

  QorPortfolioViewManager* manager() const { return manager_; }

 private:
  friend class QorPortfolioViewManager;
  QorPortfolioViewManager* manager_ = nullptr;
};

class QorPortfolioViewManager {
 public:
  // Registers with the document and waits for the document's security-handler type.
  explicit QorPortfolioViewManager(QorDocument* document);
  QorPortfolioViewManager(const QorPortfolioViewManager&) = delete;
  QorPortfolioViewManager& operator=(const QorPortfolioViewManager&) = delete;
  // Unregisters from the document and deletes the attached handler.
  ~QorPortfolioViewManager();

  // Links both ways; the manager then owns the handler.
  void setViewHandler(QorPortfolioViewHandler* handler);
  QorPortfolioViewHandler* viewHandler() const { return viewHandler_; }

  // --- Requests: each posted to the document thread, none waited for. ---
  void setPortfolioDownloadDir(const zq::String& folder);
  // Updates the current folder, then posts the change. A relative name holding "/" is refused:
  // nothing changes and nothing is posted (false).
  bool changeDirectory(const zq::String& folder);
  void getEntriesInDirectory();
  void getDefaultAttachmentEntry();
  // A portfolio-open-file message (type 10): a cancelled one cleans the document's cache.
  void openFile(const zq::String& entry);
  // Drops the document's queued portfolio-open-file messages.
  void cancelOpenFile();

  zq::String getCurrentDirectory() const { return zq::String(currentDirectory_.data(), currentDirectory_.size()); }
  // Asks the document thread the first time (and waits), then answers from the cache.
  bool hasAttachments();
  int32_t getSecurityHandlerType() const { return securityHandlerType_; }
  QorDocument* getDocument() const { return document_; }

  // The path rule of changeDirectory: the current folder after `folder`, or false when the name is
  // refused (a relative name holding "/", or an empty one).
  static bool nextDirectory(const std::string& current, std::string_view folder, std::string* next);

  // --- Forwarding: called by the document's UI-thread runnables. ---
  void sendFileData(const std::string& fileName) {
    if (viewHandler_) viewHandler_->setExtractedFileName(fileName);
  }
  void finishSendingFileData() {
    if (viewHandler_) viewHandler_->finishedExtractingFile();
  }
  void cleanUpCache() {
    if (viewHandler_) viewHandler_->cleanUpCache();
  }
  void onDirectoryChange() {
    if (viewHandler_) viewHandler_->onDirectoryChange();
  }
  void listEntries(const std::vector<std::string>& entries, bool isDirectoryList) {
    if (viewHandler_) viewHandler_->listEntriesInDirectory(entries, isDirectoryList);
  }
  void onDefaultAttachmentFound(const std::string& entry) {
    if (viewHandler_) viewHandler_->onDefaultAttachmentEntryFound(entry);
  }

 private:
  friend class QorPortfolioViewHandler;
  QorDocument* document_;
  // The document is looked at again only while this identifies an open document.
  uint32_t docID_ = 0;
  QorPortfolioViewHandler* viewHandler_ = nullptr;
  int32_t securityHandlerType_ = 0;
  int32_t hasAttachmentsState_ = 0;
  std::string currentDirectory_ = "/";
};

inline QorPortfolioViewHandler::~QorPortfolioViewHandler() {
  if (manager_ && manager_->viewHandler_ == this) manager_->viewHandler_ = nullptr;
  manager_ = nullptr;
}

}  // namespace talvoreader
