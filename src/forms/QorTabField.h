// The hidden key-input views beside a field's editor that turn a focus move of the platform into
// form navigation: the editor adds a previous (and a next) tab field with a zero frame to the page
// view; when the focus moves onto one, it does not take the focus but moves the form's focus to the
// previous or next field instead. Typed keys are dropped.
#pragma once

#include <string>

#include "platform/uikit/View.h"

class QorWidgetHandler;

class QorTabField : public mira::ui::View {
 public:
  // The handler must be given (a consistency stop otherwise); the view does not own it.
  explicit QorTabField(QorWidgetHandler* widgetHandler);
  ~QorTabField() override;

  QorWidgetHandler* widgetHandler() const { return widgetHandler_; }
  void setWidgetHandler(QorWidgetHandler* handler) { widgetHandler_ = handler; }

  bool canBecomeFirstResponder() const override { return true; }
  bool isTextInput() const override { return true; }
  bool hasText() const { return false; }
  void insertText(const std::string&) override {}
  void deleteBackward() override {}

 protected:
  // The handler, checked.
  QorWidgetHandler* handler() const;

 private:
  QorWidgetHandler* widgetHandler_;
};

class QorNextField : public QorTabField {
 public:
  explicit QorNextField(QorWidgetHandler* widgetHandler);
  // Moves to the next field when there is one; answers true without taking the focus.
  bool becomeFirstResponder() override;
};

class QorPreviousField : public QorTabField {
 public:
  explicit QorPreviousField(QorWidgetHandler* widgetHandler);
  // Moves to the previous field when there is one; answers true without taking the focus.
  bool becomeFirstResponder() override;
};
