// The portfolio browser's side of an open portfolio: the handler interface its view implements,
// and the manager that forwards the document's portfolio notifications to it (UI thread).
#pragma once

#include <string>
#include <vector>

namespace talvoreader {

class QorDocument;

class QorPortfolioViewHandler {
 public:
  virtual ~QorPortfolioViewHandler() = default;
  virtual void setExtractedFileName(const std::string& fileName) = 0;
  virtual void finishedExtractingFile() = 0;
  virtual void cleanUpCache() = 0;
  virtual void onDirectoryChange() = 0;
  virtual void listEntriesInDirectory(const std::vector<std::string>& entries, bool folders) = 0;
  virtual void onDefaultAttachmentEntryFound(const std::string& path) = 0;
};

class QorPortfolioViewManager {
 public:
  // Neither is owned.
  QorPortfolioViewManager(QorDocument* document, QorPortfolioViewHandler* handler)
      : document_(document), handler_(handler) {}

  void setExtractedFileName(const std::string& fileName) {
    if (handler_) handler_->setExtractedFileName(fileName);
  }
  void finishedExtractingFile() {
    if (handler_) handler_->finishedExtractingFile();
  }
  void cleanUpCache() {
    if (handler_) handler_->cleanUpCache();
  }
  void onDirectoryChange() {
    if (handler_) handler_->onDirectoryChange();
  }
  void listEntriesInDirectory(const std::vector<std::string>& entries, bool folders) {
    if (handler_) handler_->listEntriesInDirectory(entries, folders);
  }
  void onDefaultAttachmentEntryFound(const std::string& path) {
    if (handler_) handler_->onDefaultAttachmentEntryFound(path);
  }

  QorDocument* getDocument() const { return document_; }

 private:
  QorDocument* document_;
  QorPortfolioViewHandler* handler_;
};

}  // namespace talvoreader
