/*
 * Runnables copy their document's DocID when made, or 0 without a document; the cancel runnable
 * hands it to its thread, if any, with the type to cancel.
 */
#include "talvoreader/QorRunnable.h"

#include "talvoreader/QorDocument.h"
#include "talvoreader/QorThreadManager.h"

namespace talvoreader {

QorRunnable::QorRunnable(QorDocument* document)
    : DocID_(document ? document->getDocID() : 0), document_(document) {}

QorCancelRunnable::QorCancelRunnable(QorDocument* document, RunnableType cancelled, QorThread* thread)
    : QorRunnable(document), cancelled_(cancelled), thread_(thread) {}

void QorCancelRunnable::operator()() {
  if (thread_) thread_->messageCancelled(document_, DocID_, cancelled_);
}

}  // namespace talvoreader
