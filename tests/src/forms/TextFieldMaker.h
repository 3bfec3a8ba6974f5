// A widget handler told to make the text fields (/FT /Tx) as a test's own field class, and the
// document it serves closed at the end of a test.
#pragma once

#include <memory>

#include "../ReaderDocumentSupport.h"
#include "forms/QorField.h"
#include "forms/QorWidgetHandler.h"
#include "platform/foundation/Clock.h"

namespace talvoreader::testing {

template <class Field>
void MakeTextFieldsAs(QorWidgetHandler& handler) {
  handler.setFieldMaker("Tx", [](std::shared_ptr<zqdoc::Field> f, const QorPoint& p, QorDocViewManager* vm,
                                 QorWidgetHandler* h) { return QorField::createOwned<Field>(f, p, vm, h); });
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
