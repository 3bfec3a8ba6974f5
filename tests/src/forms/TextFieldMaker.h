// A widget handler told to make the text fields (/FT /Tx) as a test's own field class, the kind of
// its current widget, and the document it serves closed at the end of a test.
#pragma once

#include <memory>
#include <string>

#include "../ReaderDocumentSupport.h"
#include "forms/QorButtonField.h"
#include "forms/QorChoiceField.h"
#include "forms/QorField.h"
#include "forms/QorWidgetHandler.h"
#include "platform/foundation/Clock.h"

namespace talvoreader::testing {

template <class Field>
void MakeTextFieldsAs(QorWidgetHandler& handler) {
  handler.setFieldMaker("Tx", [](std::shared_ptr<zqdoc::Field> f, const QorPoint& p, QorDocViewManager* vm,
                                 QorWidgetHandler* h) { return QorField::createOwned<Field>(f, p, vm, h); });
}

// The kind of the handler's current widget: "Btn", "Ch", "Tx" for a `TextField`, "?" for another
// kind, "" when none is current.
template <class TextField>
std::string CurrentKind(QorWidgetHandler& handler) {
  std::shared_ptr<QorField> w = handler.getCurrentWidget();
  if (!w) return "";
  if (dynamic_cast<QorButtonField*>(w.get())) return "Btn";
  if (dynamic_cast<QorChoiceField*>(w.get())) return "Ch";
  return dynamic_cast<TextField*>(w.get()) ? "Tx" : "?";
}

// Closes a document shown through a view manager that owns its widget handler: the handler told
// first, the clock settled, the view manager (and the handler with it) let go, then the document
// on its own thread, and the clock settled again.
inline void CloseHandledDocument(QorWidgetHandler*& handler, std::unique_ptr<QorDocViewManager>& manager,
                                 std::unique_ptr<QorDocument>& doc) {
  if (handler) handler->docWillClose();
  mira::platform::Clock::shared().settle();
  manager.reset();
  handler = nullptr;
  DestroyDocument(doc);
  mira::platform::Clock::shared().settle();
}

}  // namespace talvoreader::testing
