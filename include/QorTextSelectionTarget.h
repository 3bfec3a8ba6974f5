// The text selector as the reader core sees it: hiding a shown selection and putting text on the
// general pasteboard. The interaction handlers' text selector implements it; the copy runnable
// carries a selection's text to the UI thread, where it is handed to the selector.
#pragma once

#include "talvoreader/QorRunnable.h"
#include "zq/Handles.h"

namespace talvoreader {

class QorTextSelectionTarget {
 public:
  virtual ~QorTextSelectionTarget() = default;
  // When a selection is shown, hides it; otherwise nothing.
  virtual void clearSelection() = 0;
  // Puts the text on the general pasteboard as plain text; a null text leaves it unchanged.
  virtual void setClipboardText(const zq::String& text) = 0;
};

// Runs on the UI thread: the selector's selection is hidden and the text goes to the pasteboard.
class QorCopyToClipboardRunnable final : public QorRunnable {
 public:
  QorCopyToClipboardRunnable(QorDocument* document, zq::String text, QorTextSelectionTarget* selector)
      : QorRunnable(document), text_(std::move(text)), selector_(selector) {}
  void operator()() override;
  const zq::String& getText() const { return text_; }

 private:
  zq::String text_;
  QorTextSelectionTarget* selector_;
};

}  // namespace talvoreader
