// The loader manager's runnables: the open, the state change, the save, the file swap and the
// final deletion of its document, each run on the document thread.
#pragma once

#include <string>

#include "talvoreader/QorDocument.h"
#include "talvoreader/QorRunnable.h"

namespace talvoreader {

class QorOpenDocumentRunnable final : public QorRunnable {
 public:
  explicit QorOpenDocumentRunnable(QorDocument* document) : QorRunnable(document) {}
  void operator()() override { document_->open(); }
  RunnableType getType() override { return kRunnableTypeOpenDocument; }
};

// Runs even though its document is closed: it is how a closed document goes away.
class QorDeleteDocumentRunnable final : public QorRunnable {
 public:
  explicit QorDeleteDocumentRunnable(QorDocument* document) : QorRunnable(document) {}
  void operator()() override;
  RunnableType getType() override { return kRunnableTypeDeleteDocument; }
};

class QorSetDocumentStateRunnable final : public QorRunnable {
 public:
  QorSetDocumentStateRunnable(QorDocument* document, DocumentState state) : QorRunnable(document), state_(state) {}
  void operator()() override { document_->setState(state_); }
  RunnableType getType() override { return kRunnableTypeSetDocumentState; }

 private:
  DocumentState state_;
};

// Flattens the ink marked for flattening when asked, then saves in place. A document that never
// loaded is neither flattened nor saved.
class QorSaveDocumentRunnable final : public QorRunnable {
 public:
  QorSaveDocumentRunnable(QorDocument* document, bool flatten) : QorRunnable(document), flatten_(flatten) {}
  void operator()() override;
  RunnableType getType() override { return kRunnableTypeOther; }
  // Read once the posting thread has waited for the run.
  bool result() const { return result_; }
  // The document had changes and still has them: nothing was written.
  bool changesNotSaved() const { return changesNotSaved_; }

 private:
  bool flatten_;
  bool result_ = false;
  bool changesNotSaved_ = false;
};

class QorSwapFilePathRunnable final : public QorRunnable {
 public:
  QorSwapFilePathRunnable(QorDocument* document, std::string path) : QorRunnable(document), path_(std::move(path)) {}
  void operator()() override;
  RunnableType getType() override { return kRunnableTypeOther; }

 private:
  std::string path_;
};

}  // namespace talvoreader
