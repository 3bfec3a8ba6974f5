// A field object standing in for text fields in tests that run a form's actions and scripts before
// the text field class exists: it takes every value, and its value is the widget's V.
#pragma once

#include <memory>

#include "forms/QorField.h"

namespace talvoreader::testing {

class StandInTextField : public QorField {
 public:
  StandInTextField(std::shared_ptr<zqdoc::Field> field, const QorPoint& point, QorDocViewManager* vm,
                   QorWidgetHandler* h)
      : QorField(std::move(field), point, vm, h) {}
  void resetValue() override {}
  bool acceptPlatformValue() override { return true; }
  bool acceptValue(const zq::String&) override { return true; }
  void commit(const zq::String& value) override { setStringProperty("V", value); }
  zq::String getValue() const override { return getStringProperty("V", true); }
  zq::String getPlatformValue() const override { return getValue(); }
  void commitPlatformValue() override {}
};

}  // namespace talvoreader::testing
