// The forms handler of one open document: it decides whether a tap or a long press lands on a form
// field, keeps the one field being edited (the current widget) with its field object and view,
// removes them when the user leaves the field, walks the form's tab order, clears and resets fields,
// checks required fields before a submission and answers the field questions of the form scripts.
// UI thread (which is also the script thread); every read of the engine's form objects is posted to
// the document thread and waited for.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "forms/QorField.h"
#include "talvoreader/QorDocViewHandler.h"
#include "zq/Geometry.h"

namespace zqdoc {
class FieldManager;
}

class QorXFAHandler;

class QorWidgetHandler : public talvoreader::QorDocViewHandler {
 public:
  // Its place in the manager's handler list, by which the form scripts find it again.
  static constexpr int kGesturePriority = -200;
  // Catch distance around a widget, in page units at zoom 1.
  static constexpr double kHitTolerance = 18.0;
  // The colour words handed to the field manager: field and required-field highlights, then three
  // without colour.
  static constexpr int32_t kFieldHighlightColor = 0xdde4ff;
  static constexpr int32_t kRequiredFieldHighlightColor = 0xffd3d9;
  static constexpr int32_t kNoColor = static_cast<int32_t>(0x80000000u);

  // Makes the field object of one kind (the factory then initialises it).
  using FieldMaker = std::function<std::shared_ptr<QorField>(std::shared_ptr<zqdoc::Field>, const QorPoint&,
                                                             talvoreader::QorDocViewManager*, QorWidgetHandler*)>;
  using FieldFilter = std::function<bool(const std::shared_ptr<QorField>&)>;

  explicit QorWidgetHandler(talvoreader::QorDocViewManager* docViewManager);
  ~QorWidgetHandler() override;
  QorWidgetHandler(const QorWidgetHandler&) = delete;
  QorWidgetHandler& operator=(const QorWidgetHandler&) = delete;

  // The kind made for an FT name ("Tx", "Ch", "Btn"); the three are installed from the start, and
  // an empty maker leaves its kind without field objects.
  void setFieldMaker(const std::string& fieldType, FieldMaker maker);

  // --- The document view's handler ---
  void willBeDestroyed() override;
  int gesturePriority() override { return kGesturePriority; }
  bool WantsTapGesture(talvoreader::GestureID gesture, QorPageNum page, QorPoint point) override;
  talvoreader::GestureResponse HandleTapGesture(bool handledPreviously, talvoreader::GestureID gesture,
                                                QorPageNum page, QorPoint point) override;
  bool WantsLongPressGesture(talvoreader::GestureID gesture, QorPageNum page, QorPoint point) override;
  talvoreader::GestureResponse HandleLongPressGesture(bool handledPreviously, talvoreader::GestureID gesture,
                                                      talvoreader::GesturePhase phase, QorPageNum page,
                                                      QorPoint point) override;
  void docDidOpen() override;
  // Writes the field values into the XFA data packet when one is attached and the document changed.
  void docWillSave() override;
  void docWillClose() override;
  void docFilePathChanged() override;
  bool canDeactivate() override;
  void deactivate() override;

  // --- Field objects and the current widget ---
  // A field object of the widget's kind, initialised with createView; empty for a kind without a
  // maker. The point is where the widget was touched (galley pixels), or (-1, -1).
  virtual std::shared_ptr<QorField> createField(const zq::String& fieldType, std::shared_ptr<zqdoc::Field> field,
                                                const QorPoint& point, bool createView);
  // "Tx", "Ch" or "Btn".
  virtual bool isSupportedFieldType(const zq::String& fieldType) const;
  // Opens the current field (after removing the current widget); false when it gets no widget.
  virtual bool activateCurrentField();
  // Gives the current widget up: its value is committed, its view goes on the next turn of the UI
  // thread.
  virtual void destroyField();
  // Page -1, no hit point, no field type; the current field stays.
  virtual void clearHitState();

  // Asks the renderer for the field under the hit point within the tolerance (page units).
  bool hitTestForField(double tolerance);
  bool isButton() const;
  bool isPushButton() const;
  // Moves the focus to the field (scripts, a submission stopped by an empty required field).
  void setCurrentWidget(std::shared_ptr<zqdoc::Field> field, const zq::String& fieldType, int page);
  void resetCurrentWidget(std::shared_ptr<zqdoc::Field> field);
  // Closes the editor when its value is accepted.
  void deactivateWidget();
  bool canDeactivateWidget();
  void setCurrentField(int page, std::shared_ptr<zqdoc::Field> field);
  void resetCurrentField(std::shared_ptr<zqdoc::Field> field);
  bool isCurrentField(const std::shared_ptr<QorField>& field) const;
  void setFieldHighlightColors();

  std::shared_ptr<QorField> getCurrentWidget() const { return current_; }
  std::shared_ptr<QorField> getCurrentField() const { return current_; }
  // The engine field last hit, navigated to or made current.
  std::shared_ptr<zqdoc::Field> getCurrentEngineField() const { return currentField_; }
  const zq::String& getFieldType() const { return fieldType_; }
  int getPage() const { return page_; }
  const zq::RealPoint& getHitPoint() const { return hitPoint_; }
  bool highlightColorsSet() const { return colorsSet_; }

  // --- Field queries (the engine's part on the document thread, waited for) ---
  // The field objects (without views) of the fields at the key path ("AcroForm/Fields",
  // "AcroForm/CO") that the filter keeps.
  void getFieldList(const vqt::String& keyPath, std::vector<std::shared_ptr<QorField>>& out, bool includeNonTerminal,
                    const FieldFilter& filter = nullptr);
  std::shared_ptr<QorField> getFieldByName(const zq::String& name);
  int getNumberOfFields();
  std::string getNthFieldName(int index);
  void trackAnalyticsEvent(const std::string& event);

  // --- Tab order and form commands ---
  // The next (previous) field of the tab order that can be edited here, passing over the others;
  // nothing while the shown value is rejected. The search ends when it comes back to where it
  // started, and after at most as many steps as the form has widgets.
  void nextWidget();
  void previousWidget();
  bool hasNextWidget();
  bool hasPreviousWidget();
  // Asks, then resets the field that is current when the user confirms.
  void clearWidget();
  // False with the first required field without a value (its kind and page handed back) when it is
  // a text, choice or button field; true otherwise.
  bool canSubmit(std::shared_ptr<zqdoc::Field>& field, zq::String& fieldType, int& page);
  // A script's submission: records the target's scheme (with "_Formhaven" for the forms service's
  // submit address) and the format, then submits to the forms service (QorFormhavenForm).
  void submitForm(const std::string& url, const std::string& submitAs, const std::string& charset);
  // Resets the whole form, the named fields, or (exclude) every field not named, with the
  // calculations suspended; one calculation pass follows the outermost reset.
  void resetForm(const std::vector<zq::String>* names, bool exclude);

  talvoreader::QorDocViewManager* getDocViewManager() const { return docViewManager_; }
  talvoreader::QorDocument* getDocument() const;
  zqdoc::FieldManager* getFieldManager() const { return fieldManager_; }

 private:
  bool formFillingPermitted() const;
  // Makes this handler the manager's active one (when it is in the manager's list and no other
  // handler is active) / clears it when this handler is the active one.
  void becomeActive();
  void resignActive();
  // Turns a single-page or two-up view to the page.
  void showPage(int page);
  // A widget is current and refuses to give its shown value up.
  bool currentRefuses() const;
  // Keeps a field current without a view while no view kind exists for it (see the .cpp).
  bool keepsWithoutView(const QorField& field) const;
  void stepWidget(bool forward);
  bool askFieldManager(bool (zqdoc::FieldManager::*question)());
  // Every field of the form.
  std::vector<std::shared_ptr<QorField>> allFields();

  talvoreader::QorDocViewManager* docViewManager_;
  std::map<std::string, FieldMaker> makers_;
  std::shared_ptr<QorField> current_;
  std::shared_ptr<zqdoc::Field> currentField_;
  int page_ = -1;
  zq::RealPoint hitPoint_{-1.0, -1.0};
  zq::String fieldType_;
  talvoreader::QorDocument* document_ = nullptr;
  zqdoc::FieldManager* fieldManager_ = nullptr;
  void attachXFAHandler();
  // Attached when the document opens with "template" and "datasets" packets that parse.
  std::unique_ptr<QorXFAHandler> xfaHandler_;
  bool colorsSet_ = false;
  // Work posted back to the UI thread holds a copy and does nothing once the handler is gone.
  std::shared_ptr<char> alive_ = std::make_shared<char>(0);
};

class QorJSEvent;

// The form's calculations and the keystroke, validate and format scripts of a field. Until a
// script engine is installed every run answers as for a field without scripts: rc true, the value
// unchanged.
class QorFormsEventHandler {
 public:
  // Remembers the form's handler and reads its calculation order: the fields of "AcroForm/CO" in
  // array order, each kept by keepInCalculationOrder. UI thread; a null handler is a fault.
  static void init(QorWidgetHandler* handler);
  // Empties the calculation order (from the back) when it belongs to this handler (or to any, with
  // null), and forgets the handler.
  static void clearCalculationOrder(QorWidgetHandler* handler = nullptr);
  // A widget whose parent's first kid is another widget with the same calculate script is left
  // out: the parent's calculation runs once, through its first kid.
  static bool keepInCalculationOrder(const std::shared_ptr<QorField>& field);
  static const std::vector<std::shared_ptr<QorField>>& getCalculationOrder();

  // One calculation pass over the form's calculation order, each field once and in order; none
  // while calculations are suspended or while a pass runs (a field's own commit inside the pass).
  static void performCalc(const std::shared_ptr<QorField>& field);
  // Suspensions nest: calculations run again once every suspension has been lifted.
  static void setCalculationsSuspended(bool suspended);
  static bool areCalculationsSuspended();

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
  // The last assignment of the value came from this event's own script.
  bool getValueSetByScript() const { return valueAssigned_; }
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
