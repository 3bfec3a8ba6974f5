// The actions of a form widget (mouse down, activation, focus and blur): run a script, reset the
// form's fields, or mail the document as a PDF. An action is made by `create`, run once by
// `execute`, which runs its Next actions depth first and then deletes it. A Next chain is bounded:
// it stops at an action dictionary it has already run and after kMaxChainActions actions.
#pragma once

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <utility>

#include "forms/QorField.h"
#include "forms/QorWidgetHandler.h"

class QorAction {
 public:
  static constexpr int kMaxChainActions = 64;

  // The action at the key path of the field's widget, or null for a missing "S", another action
  // type, or a submission that is not a PDF to a "mailto:" address. The caller runs `execute` on
  // what it gets and never deletes it.
  static QorAction* create(const zq::String& keyPath, QorJSEvent::QorJSEventType type, std::shared_ptr<QorField> field);

  QorAction(const zq::String& keyPath, QorJSEvent::QorJSEventType type, std::shared_ptr<QorField> field);
  virtual ~QorAction() = default;
  QorAction(const QorAction&) = delete;
  QorAction& operator=(const QorAction&) = delete;

  // Runs the action, then its Next chain, then deletes the action.
  virtual void execute() = 0;
  void executeNextActions();

  const zq::String& keyPath() const { return keyPath_; }

 protected:
  // Runs the Next chain and deletes the action: the end of every `execute`.
  void finish();

  zq::String keyPath_;
  QorJSEvent::QorJSEventType eventType_;
  std::shared_ptr<QorField> field_;

 private:
  // What one chain has run so far, shared by every action on it.
  struct Chain {
    std::set<std::pair<int64_t, int32_t>> seen;
    int actions = 0;
    bool warned = false;
  };
  // Makes and runs the action at the key path unless the chain ends there.
  static void runOnChain(const zq::String& keyPath, QorJSEvent::QorJSEventType type,
                         const std::shared_ptr<QorField>& field, const std::shared_ptr<Chain>& chain);

  std::shared_ptr<Chain> chain_;
};

class JavaScriptAction : public QorAction {
 public:
  using QorAction::QorAction;
  void execute() override;
};

class ResetFormAction : public QorAction {
 public:
  using QorAction::QorAction;
  void execute() override;
};

class SubmitFormAction : public QorAction {
 public:
  SubmitFormAction(const zq::String& keyPath, QorJSEvent::QorJSEventType type, std::shared_ptr<QorField> field,
                   std::string url)
      : QorAction(keyPath, type, std::move(field)), url_(std::move(url)) {}
  void execute() override;
  const std::string& url() const { return url_; }

 private:
  std::string url_;
};
