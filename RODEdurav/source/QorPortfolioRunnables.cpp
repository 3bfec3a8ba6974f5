/*
 * Each runnable forwards to one operation of its document and does nothing when it has none; only
 * the attachments query leaves an answer in the runnable itself, for a caller that waits.
 */
#include "RODEdurav/source/QorPortfolioRunnables.h"

#include "talvoreader/QorDocument.h"
#include "vellodoc/DocumentInterface.h"

namespace talvoreader {

void QorPortfolioOpenFileRunnable::operator()() {
  if (document_) document_->portfolioOpenFile(entry_);
}

void QorPortfolioOpenFileRunnable::canceledBeforeExecution() {
  if (document_) document_->cleanUpPortfolioCache();
}

void QorPortfolioChangeDirectoryRunnable::operator()() {
  if (document_) document_->portfolioChangeDirectory(folder_);
}

void QorPortfolioGetEntriesInDirectoryRunnable::operator()() {
  if (document_) document_->portfolioGetEntriesInDirectory();
}

void QorPortfolioGetDefaultAttachmentEntryRunnable::operator()() {
  if (document_) document_->getDefaultAttachmentEntryIfExists();
}

void QorPortfolioSetPortfolioDownloadDirRunnable::operator()() {
  if (document_) document_->setPortfolioDownloadFolder(std::string(folder_.view()));
}

// Without a document or an engine document the answer is false, the same as for a document with no
// embedded files.
void QorHasAttachmentsRunnable::operator()() {
  zqdoc::Document* engine = document_ ? document_->getEngineDocument() : nullptr;
  result = engine && engine->hasEmbeddedFiles();
}

}  // namespace talvoreader
