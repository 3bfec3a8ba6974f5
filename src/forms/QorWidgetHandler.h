// The forms side of a document view as far as the field objects need it: the factory that makes a
// field object of a widget's kind, the current widget, the check before a form is submitted and the
// reset of a form's fields.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "forms/QorField.h"

class QorWidgetHandler {
 public:
  // Makes the field object of one kind (the factory then initialises it).
  using FieldMaker = std::function<std::shared_ptr<QorField>(std::shared_ptr<zqdoc::Field>, const QorPoint&,
                                                             talvoreader::QorDocViewManager*, QorWidgetHandler*)>;

  explicit QorWidgetHandler(talvoreader::QorDocViewManager* docViewManager);
  virtual ~QorWidgetHandler();
  QorWidgetHandler(const QorWidgetHandler&) = delete;
  QorWidgetHandler& operator=(const QorWidgetHandler&) = delete;

  // The kind made for an FT name ("Tx", "Ch", "Btn"); button and choice fields are installed from
  // the start.
  void setFieldMaker(const std::string& fieldType, FieldMaker maker);

  // A field object of the widget's kind, initialised with createView; empty for a kind without a
  // maker. The point is where the widget was touched, or (-1, -1).
  std::shared_ptr<QorField> createField(const zq::String& fieldType, std::shared_ptr<zqdoc::Field> field,
                                        const QorPoint& point, bool createView);

  bool isCurrentField(const std::shared_ptr<QorField>& field) const;
  void setCurrentWidget(std::shared_ptr<zqdoc::Field> field, const zq::String& fieldType, int page);
  void deactivateWidget();
  std::shared_ptr<QorField> getCurrentField() const { return current_; }

  // False with the first required field without a value (its kind and page handed back) when it is
  // a text, choice or button field; true otherwise.
  bool canSubmit(std::shared_ptr<zqdoc::Field>& field, zq::String& fieldType, int& page);
  // Resets the whole form, the named fields, or (exclude) every field not named.
  void resetForm(const std::vector<zq::String>* names, bool exclude);

  talvoreader::QorDocViewManager* getDocViewManager() const { return docViewManager_; }

 private:
  talvoreader::QorDocViewManager* docViewManager_;
  std::map<std::string, FieldMaker> makers_;
  std::shared_ptr<QorField> current_;
};

class QorJSEvent;

// The form's calculations and the keystroke, validate and format scripts of a field. Until a
// script engine is installed every run answers as for a field without scripts: rc true, the value
// unchanged.
class QorFormsEventHandler {
 public:
  static void performCalc(const std::shared_ptr<QorField>& field);

  // Each reads the event target's script (AA/K/JS, AA/V/JS, AA/F/JS: a string or a character
  // stream) and, when it is non-empty, runs it with the event current.
  static bool runKeystrokeScript(QorJSEvent& event);
  static bool runValidateScript(QorJSEvent& event);
  static zq::String runFormatScript(QorJSEvent& event);
  // The target's validate script, null when it has none.
  static zq::String getValidateScript(const QorJSEvent& event);
  // A field's script at a key path: the string there, else the character stream's text; null when
  // there is neither.
  static zq::String getScript(const QorField& field, const zq::String& keyPath);

  // Runs a script (an action's) with the event current through the installed runner; nothing runs
  // without one.
  static void runActionScript(const zq::String& script, QorJSEvent& event);

  // What runs a script with its event current; none: scripts are not run.
  using ScriptRunner = std::function<void(const zq::String& script, QorJSEvent& event)>;
  static void setScriptRunner(ScriptRunner runner);
};

// The script event being dispatched, as far as the field objects ask after it.
class QorJSEvent {
 public:
  enum QorJSEventType : int32_t {
    kKeystroke = 0,
    kValidate = 1,
    kCalculate = 2,
    kFormat = 3,
    kDocumentOpen = 4,
    kMouseDown = 5,
    kActivation = 6,
    kFocus = 7,
    kBlur = 8,
  };
  static constexpr int kSourceField = 0;
  static constexpr int kSourceDocument = 1;

  QorJSEvent(int source, QorJSEventType type, talvoreader::QorDocument* document = nullptr)
      : source_(source), type_(type), document_(document) {}
  int getSource() const { return source_; }
  QorJSEventType getType() const { return type_; }
  talvoreader::QorDocument* getDocument() const { return document_; }

  const zq::String& getValue() const { return value_; }
  // Also records that a script assigned it when this event is the current one.
  void setValue(const zq::String& value);
  bool isValueAssigned() const { return valueAssigned_; }
  const zq::String& getChange() const { return change_; }
  void setChange(const zq::String& change) { change_ = change; }
  int32_t getSelStart() const { return selStart_; }
  int32_t getSelEnd() const { return selEnd_; }
  void setSelection(int32_t start, int32_t end) { selStart_ = start, selEnd_ = end; }
  bool getRc() const { return rc_; }
  void setRc(bool rc) { rc_ = rc; }
  bool getWillCommit() const { return willCommit_; }
  void setWillCommit(bool willCommit) { willCommit_ = willCommit; }
  const std::shared_ptr<QorField>& getTarget() const { return target_; }
  void setTarget(std::shared_ptr<QorField> target) { target_ = std::move(target); }
  const std::shared_ptr<QorField>& getSourceField() const { return sourceField_; }
  void setSourceField(std::shared_ptr<QorField> field) { sourceField_ = std::move(field); }
  const zq::String& getTargetName() const { return targetName_; }
  void setTargetName(const zq::String& name) { targetName_ = name; }
  bool getSilenceErrors() const { return silenceErrors_; }
  void setSilenceErrors(bool silence) { silenceErrors_ = silence; }

  // The event now being dispatched (the top of the stack), or null.
  static QorJSEvent* getCurrentEvent();

  // Keeps an event current for its lifetime (UI or script thread).
  class Dispatch {
   public:
    explicit Dispatch(QorJSEvent& event);
    ~Dispatch();
    Dispatch(const Dispatch&) = delete;
    Dispatch& operator=(const Dispatch&) = delete;
  };

 private:
  int source_;
  QorJSEventType type_;
  zq::String value_ = zq::String("");
  zq::String change_ = zq::String("");
  int32_t selStart_ = -1, selEnd_ = -1;
  bool rc_ = true;
  bool willCommit_ = false;
  bool valueAssigned_ = false;
  bool silenceErrors_ = false;
  talvoreader::QorDocument* document_;
  std::shared_ptr<QorField> sourceField_;
  std::shared_ptr<QorField> target_;
  zq::String targetName_;
};
