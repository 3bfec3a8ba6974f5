// A field object standing in for the real kinds: for text fields in tests that run a form's
// actions and scripts before the text field class exists, and for every kind in the tests of what
// the field base gives them all. It takes every value, and its value is the widget's V.
#pragma once

#include <memory>

#include "forms/QorField.h"
#include "forms/QorWidgetHandler.h"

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

// Makes the handler's text, choice and button fields StandInTextFields.
inline void InstallStandInFields(QorWidgetHandler& handler) {
  for (const char* kind : {"Tx", "Ch", "Btn"}) {
    handler.setFieldMaker(kind, [](std::shared_ptr<zqdoc::Field> f, const QorPoint& p, QorDocViewManager* vm,
                                   QorWidgetHandler* h) {
      return QorField::createOwned<StandInTextField>(f, p, vm, h);
    });
  }
}

}  // namespace talvoreader::testing
