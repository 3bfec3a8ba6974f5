// A text field with no view whose value is the widget's V: a commit stores the value, a reset
// empties it. For tests of what a form sends or saves.
#pragma once

#include <memory>

#include "forms/QorTextBasedField.h"

namespace talvoreader::testing {

class StoredValueTextField : public QorTextBasedField {
 public:
  StoredValueTextField(std::shared_ptr<zqdoc::Field> f, const QorPoint& p, QorDocViewManager* vm, QorWidgetHandler* h)
      : QorTextBasedField(std::move(f), p, vm, h) {}
  void resetValue() override { setStringProperty("V", zq::String("")); }
  void commit(const zq::String& value) override { setStringProperty("V", value); }
  zq::String getValue() const override { return getStringProperty("V", true); }
};

}  // namespace talvoreader::testing
