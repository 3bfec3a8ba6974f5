// The smallest field object, for tests of what the field base gives every kind (names, kinds,
// geometry, properties): it takes every value and edits none; its value is the widget's V.
#pragma once

#include <memory>

#include "forms/QorField.h"

namespace talvoreader::testing {

class PlainField : public QorField {
 public:
  PlainField(std::shared_ptr<zqdoc::Field> field, const QorPoint& point, QorDocViewManager* vm, QorWidgetHandler* h)
      : QorField(std::move(field), point, vm, h) {}
  void resetValue() override {}
  bool acceptPlatformValue() override { return true; }
  bool acceptValue(const zq::String&) override { return true; }
  void commit(const zq::String&) override {}
  zq::String getValue() const override { return getStringProperty("V", true); }
  zq::String getPlatformValue() const override { return {}; }
  void commitPlatformValue() override {}
};

}  // namespace talvoreader::testing
