// Appearance work, temporary appearances, repaints and the widget actions of a field object. The
// appearance and repaint closures are posted without waiting and hold their own engine field and
// document, never the field object, which may be gone before they run.
#include <string>

#include "forms/QorAction.h"
#include "forms/QorBitmapAppearanceGenerator.h"
#include "forms/QorField.h"
#include "forms/QorWidgetHandler.h"
#include "platform/foundation/ConsistencyFailure.h"
#include "talvoreader/QorDocument.h"
#include "talvoreader/QorThreadManager.h"
#include "talvoreader/QorUtils.h"
#include "vellodoc/PDFDocument.h"
#include "vellodoc/PDFRenderer.h"

using talvoreader::QorDocument;
using talvoreader::QorDocViewManager;
using talvoreader::QorThreadManager;
using talvoreader::utils::combineKeys;

namespace {

// Appearance generation's answers.
constexpr int kAppearanceFailed = 0;
constexpr int kAppearanceText = 1;
constexpr int kAppearanceImage = 2;

// Sets an analytics flag of the view on the UI thread, if the view still stands then.
void setAnalyticsFlagLater(QorDocument* document, QorDocViewManager::LivenessToken view, int32_t flag) {
  QorThreadManager::postFunctionToUIThread(document, [view = std::move(view), flag] {
    if (view && *view) (*view)->setAnalyticsFlagStatus(flag, true);
  });
}

// Whether the engine draws the widget's appearance from its value: text fields, combo boxes and
// list boxes. A button's appearances are stored per state and never generated, so its 0 answer is
// no failure.
bool hasGeneratedAppearance(zqdoc::Field& field) {
  const int kind = field.getFieldType();
  return kind == zqdoc::kFieldText || kind == zqdoc::kFieldComboBox || kind == zqdoc::kFieldListBox;
}

}  // namespace

// The appearance calls check the view manager without reaching through it (a view torn down leaves
// the pointer behind); liveDocument() answers for the document through the view's liveness token.
void QorField::generateAppearance(const zq::String& value) {
  getDocViewManager();
  getField();
  QorDocument* document = liveDocument();
  if (!document) return;
  QorThreadManager::postFunctionToBackgroundThread(
      document, [document, field = mField, value, view = mViewAlive]() mutable {
        // A generator for this call: text the built-in fonts cannot show is drawn as an image.
        int answer = kAppearanceFailed;
        {
          talvoreader::QorBitmapAppearanceGenerator generator;
          answer = field->generateAppearance(value, &generator);
        }
        if (answer == kAppearanceText) {
          setAnalyticsFlagLater(document, view, talvoreader::kAnalyticsTextAppearanceGenerated);
        } else if (answer == kAppearanceImage) {
          setAnalyticsFlagLater(document, view, talvoreader::kAnalyticsImageAppearanceGenerated);
        } else if (answer == kAppearanceFailed && hasGeneratedAppearance(*field)) {
          // The value is in the document but the widget would keep showing the old one, in every
          // copy printed or saved: readers are asked to build the appearances again, and the
          // document's warning channel says so.
          if (auto* pdf = dynamic_cast<vellodoc::PDFDocument*>(document->GetDocument())) {
            pdf->setNeedAppearances();
            pdf->reportMethodError(nullptr, "W_PDF_FIELD_APPEARANCE_NOT_GENERATED",
                                   "QorField::generateAppearance NeedAppearances set");
          }
        }
        field.reset();
      });
}

void QorField::postAutoFontSize(float size) {
  if (!mField) return;
  QorDocument* document = liveDocument();
  if (!document) return;
  QorThreadManager::postFunctionToBackgroundThread(document, [field = mField, size]() mutable {
    field->setFontSize(size);
    field.reset();
  });
}

void QorField::generateAppearances(const zq::String& value, SiblingUpdateMode mode) {
  if (mode == UpdateThisWidgetOnly || !mIsKidWidget) {
    generateAppearance(value);
    return;
  }
  const int n = getArrayLength(combineKeys(2, "Parent", "Kids"), false);
  for (int i = 0; i < n; ++i) {
    const std::string index = std::to_string(i);
    if (auto kid = getFieldProperty(combineKeys(3, "Parent", "Kids", index.c_str()), false))
      kid->generateAppearance(value);
  }
}

bool QorField::getAppearance(std::vector<char>& out, bool flag) const {
  bool answer = false;
  onDocumentThread([&](zqdoc::Field& f) {
    std::vector<uint8_t> bytes;
    answer = f.getAppearance(bytes, flag);
    if (answer) out.assign(bytes.begin(), bytes.end());
  });
  return answer;
}

void QorField::setTemporaryAppearance(const zq::String& keyPath, std::vector<char>&& content) {
  if (!mPlatformView) return;
  getField();
  getDocViewManager();
  QorDocument* document = liveDocument();
  if (!document) return;
  std::vector<uint8_t> bytes(content.begin(), content.end());
  content.clear();
  QorThreadManager::postFunctionToBackgroundThread(
      document, [field = mField, keyPath, bytes = std::move(bytes)]() mutable {
        field->setTemporaryAppearance(keyPath, bytes);
        field.reset();
      });
}

void QorField::resetTemporaryAppearance() {
  if (!mPlatformView) return;
  getField();
  getDocViewManager();
  QorDocument* document = liveDocument();
  if (!document) return;
  QorThreadManager::postFunctionToBackgroundThread(document, [field = mField]() mutable {
    field->resetTemporaryAppearance();
    field.reset();
  });
}

void QorField::requestRepaint() const {
  getDocViewManager();
  getField();
  QorDocument* document = liveDocument();
  if (!document) return;
  QorThreadManager::postFunctionToBackgroundThread(document, [document, field = mField, view = mViewAlive]() mutable {
    auto* renderer = dynamic_cast<vellodoc::PDFRenderer*>(document->GetRenderer());
    if (renderer && document->getRendererClient()) {
      const vellodoc::FieldBounds b = renderer->getFieldBounds(field);
      // The widget's own page is repainted, whichever page the view shows now.
      QorThreadManager::postFunctionToUIThread(document, [view, b] {
        if (view && *view)
          (*view)->requestRepaint(talvoreader::QorDocRect{b.x0, b.y0, b.x1, b.y1, 0}, b.page);
      });
    }
    field.reset();
  });
}

void QorField::repaintWidgets(SiblingUpdateMode mode) {
  if (const QorJSEvent* event = QorJSEvent::getCurrentEvent()) {
    if (event->getSource() == QorJSEvent::kSourceDocument && event->getType() == QorJSEvent::kDocumentOpen) return;
  }
  if (mode == UpdateThisWidgetOnly || !mIsKidWidget) {
    requestRepaint();
    return;
  }
  const int n = getArrayLength(combineKeys(2, "Parent", "Kids"), false);
  for (int i = 0; i < n; ++i) {
    const std::string index = std::to_string(i);
    if (auto kid = getFieldProperty(combineKeys(3, "Parent", "Kids", index.c_str()), false)) kid->requestRepaint();
  }
}

void QorField::runAction(const zq::String& keyPath, int eventType) {
  // A shared owner is needed, as the action holds the field while it runs.
  const std::shared_ptr<QorField> self = shared_from_this();
  if (!liveDocument()) return;
  if (QorAction* action = QorAction::create(keyPath, static_cast<QorJSEvent::QorJSEventType>(eventType), self))
    action->execute();
}

void QorField::executeMouseDownAction() { runAction(combineKeys(2, "AA", "D"), QorJSEvent::kMouseDown); }
void QorField::executeActivateAction() { runAction("A", QorJSEvent::kActivation); }
void QorField::executeFocusAction() { runAction(combineKeys(2, "AA", "Fo"), QorJSEvent::kFocus); }
void QorField::executeBlurAction() { runAction(combineKeys(2, "AA", "Bl"), QorJSEvent::kBlur); }
