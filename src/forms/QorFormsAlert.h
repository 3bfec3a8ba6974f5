// The alert the forms code shows: a title, a message and at most an "other" and a cancel button,
// each with its action. Shown through the toolkit's alert, which adds its OK button when no
// button was given; the record may go as soon as show returns.
#pragma once

#include <functional>
#include <string>

class QorFormsAlert {
 public:
  QorFormsAlert(std::string title, std::string message) : title_(std::move(title)), message_(std::move(message)) {}

  void setOtherButton(std::string title, std::function<void()> action) {
    otherTitle_ = std::move(title);
    otherAction_ = std::move(action);
  }
  void setCancelButton(std::string title, std::function<void()> action) {
    cancelTitle_ = std::move(title);
    cancelAction_ = std::move(action);
  }
  void show() const;

 private:
  std::string title_;
  std::string message_;
  std::string otherTitle_;
  std::function<void()> otherAction_;
  std::string cancelTitle_;
  std::function<void()> cancelAction_;
};
