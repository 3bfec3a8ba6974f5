// The portfolio browser's requests to the document thread. Each carries its document (and, where
// it has one, a name) and runs the document's portfolio operation; only the open-file message has
// a type of its own (10), so that the browser can cancel a queued extraction, and its cancel hook
// tells the browser to drop what it holds of that extraction.
#pragma once

#include "talvoreader/QorRunnable.h"
#include "zq/Handles.h"

namespace talvoreader {

class QorPortfolioOpenFileRunnable final : public QorRunnable {
 public:
  QorPortfolioOpenFileRunnable(QorDocument* document, zq::String entry)
      : QorRunnable(document), entry_(std::move(entry)) {}
  void operator()() override;
  RunnableType getType() override { return kRunnableTypePortfolioOpenFile; }
  void canceledBeforeExecution() override;

 private:
  zq::String entry_;
};

class QorPortfolioChangeDirectoryRunnable final : public QorRunnable {
 public:
  QorPortfolioChangeDirectoryRunnable(QorDocument* document, zq::String folder)
      : QorRunnable(document), folder_(std::move(folder)) {}
  void operator()() override;

 private:
  zq::String folder_;
};

class QorPortfolioGetEntriesInDirectoryRunnable final : public QorRunnable {
 public:
  explicit QorPortfolioGetEntriesInDirectoryRunnable(QorDocument* document) : QorRunnable(document) {}
  void operator()() override;
};

class QorPortfolioGetDefaultAttachmentEntryRunnable final : public QorRunnable {
 public:
  explicit QorPortfolioGetDefaultAttachmentEntryRunnable(QorDocument* document) : QorRunnable(document) {}
  void operator()() override;
};

class QorPortfolioSetPortfolioDownloadDirRunnable final : public QorRunnable {
 public:
  QorPortfolioSetPortfolioDownloadDirRunnable(QorDocument* document, zq::String folder)
      : QorRunnable(document), folder_(std::move(folder)) {}
  void operator()() override;

 private:
  zq::String folder_;
};

// Posted and waited for: `result` is read once the document thread has run it.
class QorHasAttachmentsRunnable final : public QorRunnable {
 public:
  explicit QorHasAttachmentsRunnable(QorDocument* document) : QorRunnable(document) {}
  void operator()() override;
  bool result = false;
};

}  // namespace talvoreader
