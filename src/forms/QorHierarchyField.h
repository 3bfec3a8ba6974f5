// A node of the form's field tree that has fields beneath it and no widget of its own ("address"
// above "address.street" and "address.city"). Scripts reach it by name and ask it for the fields
// beneath it; it has no value and no editing view, so every value operation is inert.
#pragma once

#include <memory>
#include <vector>

#include "forms/QorField.h"

class QorHierarchyField : public QorField {
 public:
  static std::shared_ptr<QorHierarchyField> create(std::shared_ptr<zqdoc::Field> field, const QorPoint& point,
                                                   talvoreader::QorDocViewManager* docViewManager,
                                                   QorWidgetHandler* widgetHandler, zq::String name);

  zq::String getFieldName() const { return name_; }
  // Appends the fully qualified names of the fields beneath the node, as the field manager lists
  // them (read on the document thread while the caller waits).
  void getArray(std::vector<zq::String>& names) const;

  void resetValue() override {}
  bool acceptPlatformValue() override { return true; }
  bool acceptValue(const zq::String&) override { return true; }
  void commit(const zq::String&) override {}
  zq::String getValue() const override { return zq::String(); }
  zq::String getPlatformValue() const override { return zq::String(); }
  QorPlatformView createPlatformView() override { return nullptr; }
  void commitPlatformValue() override {}

  QorHierarchyField(std::shared_ptr<zqdoc::Field> field, const QorPoint& point,
                    talvoreader::QorDocViewManager* docViewManager, QorWidgetHandler* widgetHandler, zq::String name)
      : QorField(std::move(field), point, docViewManager, widgetHandler), name_(std::move(name)) {}

 private:
  zq::String name_;
};
