// A widget handler told to make the text fields (/FT /Tx) as a test's own field class.
#pragma once

#include <memory>

#include "forms/QorField.h"
#include "forms/QorWidgetHandler.h"

namespace talvoreader::testing {

template <class Field>
void MakeTextFieldsAs(QorWidgetHandler& handler) {
  handler.setFieldMaker("Tx", [](std::shared_ptr<zqdoc::Field> f, const QorPoint& p, QorDocViewManager* vm,
                                 QorWidgetHandler* h) { return QorField::createOwned<Field>(f, p, vm, h); });
}

}  // namespace talvoreader::testing
