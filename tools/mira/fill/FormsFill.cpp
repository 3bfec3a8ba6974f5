#include "fill/FormsFill.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "Command.h"
#include "FillDocument.h"
#include "GreedyLineSplitter.h"
#include "LayerDocument.h"
#include "forms/QorChoiceField.h"
#include "forms/QorField.h"
#include "forms/QorJSFieldServices.h"
#include "forms/QorTextBasedField.h"
#include "forms/QorWidgetHandler.h"
#include "platform/foundation/Clock.h"
#include "talvoreader/QorApp.h"
#include "talvoreader/QorDocLoaderManager.h"
#include "talvoreader/QorDocViewManager.h"
#include "talvoreader/QorDocument.h"
#include "talvoreader/QorJavaScript.h"
#include "talvoreader/QorThreadManager.h"
#include "vellodoc/EngineEntry.h"
#include "vellodoc/PDFDocument.h"
#include "vellodoc/PDFField.h"

namespace mira::fill {
namespace {

using talvoreader::QorDocument;
using talvoreader::QorThreadManager;

// The application object of a run without a display: no screen, no attachments folder of its own.
class HeadlessApp : public talvoreader::QorApp {
 public:
  HeadlessApp() { Register(this); }
  talvoreader::QorIntegralSize getScreenSize() override { return {1024, 768}; }
  double getScreenDPI() override { return 72.0; }
  bool isTablet() override { return false; }
  int getPreferredViewMode() override { return 1; }
  bool getNightMode() override { return false; }
  zq::String getPlatformName() override { return zq::String("mira-fill"); }
  void setPreferredViewMode(int) override {}
  void setNightMode(bool) override {}
  void displayError(QorDocument*, int, bool, const zq::String&) override {}
  void emailDocument(QorDocument*, const zq::String&) override {}
  // A folder no document of this run lies in: nothing is refused as an attachment.
  std::string getAttachmentsDirectory() override { return "/nonexistent/mira-fill-attachments"; }
  bool isDocumentEditable(QorDocument*) override { return true; }
};

// Answers the first password prompt with the password given; a second prompt (the first was wrong)
// is cancelled.
class Loader : public talvoreader::QorDocLoaderManager {
 public:
  explicit Loader(std::optional<std::string> password)
      : QorDocLoaderManager(zq::String(""), zq::String(""), 0), password_(std::move(password)) {}
  void standardDocLoaded(QorDocument*) override {}
  void portfolioLoaded(QorDocument*) override {}
  void documentLoadFailed(QorDocument*) override { failed = true; }
  void storeLastViewedPosition(const talvoreader::QorLastViewedPosition&) override {}
  void requestDocumentPasswordFromUser(talvoreader::QorStandardSecurityCallback* callback) override {
    if (password_ && !asked_) {
      callback->setPassword(*password_);
    } else {
      callback->cancelled = true;
    }
    asked_ = true;
    QorThreadManager::notifyBackgroundThread();
  }
  bool failed = false;

 private:
  std::optional<std::string> password_;
  bool asked_ = false;
};

void OnDocumentThread(std::function<void()> fn) {
  QorThreadManager::postFunctionToBackgroundThreadAndWait(nullptr, std::move(fn));
}

// The engine fields a button NAME is committed through: one widget of each field the name stands
// for (fields on copied pages share names), or the field itself when it has no widget.
std::vector<std::shared_ptr<zqdoc::Field>> CommitTargets(const DocumentFill& plan, size_t index) {
  std::vector<std::shared_ptr<zqdoc::Field>> targets;
  std::map<std::pair<int32_t, int32_t>, bool> parents;
  for (const auto& widget : plan.widgets(index)) {
    // A widget without a name of its own is a kid: its siblings are switched with it.
    if (widget->getPropertyType(zq::String("T"), false) == 0) {
      if (const auto parent = widget->getReferenceProperty(zq::String("Parent"), false)) {
        if (parents[*parent]) continue;
        parents[*parent] = true;
      }
    }
    targets.push_back(widget);
  }
  if (targets.empty()) targets.push_back(plan.field(index));
  return targets;
}

// The field object of a kind the forms model takes, made by the widget handler's factory.
std::shared_ptr<QorField> MakeFieldObject(QorWidgetHandler& handler, int kind, std::shared_ptr<zqdoc::Field> field) {
  switch (kind) {
    case zqdoc::kFieldCheckBox:
    case zqdoc::kFieldRadioButton:
    case zqdoc::kFieldPushButton:
      return handler.createField(zq::String("Btn"), std::move(field), QorPoint{-1, -1}, false);
    case zqdoc::kFieldComboBox:
    case zqdoc::kFieldListBox:
      return handler.createField(zq::String("Ch"), std::move(field), QorPoint{-1, -1}, false);
    default:
      return nullptr;
  }
}

// Commits the VALUEs of a choice NAME: a combo box takes its value as the reader's combo view hands
// it over (an option chosen, else typed text); a list box selects the option each value names (the
// check before any change found one for each), in the options' order.
void CommitChoice(QorChoiceField& field, int kind, const std::vector<std::string>& values) {
  if (kind == zqdoc::kFieldComboBox) {
    field.commit(zq::String(values.front().data(), values.front().size()));
    return;
  }
  std::vector<int32_t> selection;
  for (const std::string& value : values) {
    const int32_t option = field.findOption(zq::String(value.data(), value.size()));
    if (option >= 0) selection.push_back(option);
  }
  std::sort(selection.begin(), selection.end());
  selection.erase(std::unique(selection.begin(), selection.end()), selection.end());
  field.commitSelections(selection);
}

// Whether the form is marked for readers to draw its widgets.
bool NeedsAppearances(QorDocument& document) {
  bool marked = false;
  OnDocumentThread([&] {
    vellodoc::EngineEntry entry;
    marked = static_cast<vellodoc::PDFDocument&>(*document.GetDocument()).needAppearances();
  });
  return marked;
}

void SetNeedsAppearances(QorDocument& document, bool marked) {
  OnDocumentThread([&] {
    vellodoc::EngineEntry entry;
    auto& engine = static_cast<vellodoc::PDFDocument&>(*document.GetDocument());
    if (marked)
      engine.setNeedAppearances();
    else
      engine.deleteNeedAppearancesKey();
  });
}

// The form's scripts in a headless document view: the context, the calculation order and the
// document-open script, as the reader sets them up for a form; undone in the reverse order.
class ScriptSession {
 public:
  ScriptSession(QorWidgetHandler& handler, QorDocument& document) : handler_(handler) {
    js_ = QorJavaScript::create(&handler);
    if (js_)
      QorFormsEventHandler::setScriptRunner(
          [](const zq::String& script, QorJSEvent& event) { QorJavaScript::executeScript(script, &event); });
    QorFormsEventHandler::init(&handler);
    for (const auto& field : QorFormsEventHandler::getCalculationOrder())
      before_.emplace_back(field->getFullyQualifiedName(), std::string(field->getValue().view()));
    QorJSFieldServices::runDocumentOpenScript(&document);
  }
  ~ScriptSession() {
    QorFormsEventHandler::clearCalculationOrder(&handler_);
    QorFormsEventHandler::setScriptRunner(nullptr);
    js_.reset();
  }
  ScriptSession(const ScriptSession&) = delete;
  ScriptSession& operator=(const ScriptSession&) = delete;

  // "calculated: NAME = VALUE" for each field of the calculation order whose value changed.
  std::vector<std::string> calculated() const {
    std::vector<std::string> lines;
    const auto& order = QorFormsEventHandler::getCalculationOrder();
    for (size_t i = 0; i < order.size() && i < before_.size(); ++i) {
      const std::string now(order[i]->getValue().view());
      if (now != before_[i].second) lines.push_back("calculated: " + before_[i].first + " = " + now);
    }
    return lines;
  }

 private:
  QorWidgetHandler& handler_;
  std::unique_ptr<QorJavaScript> js_;
  std::vector<std::pair<std::string, std::string>> before_;
};

int Fill(const Request& request, QorDocument& document) {
  const std::string& path = request.path;
  std::unique_ptr<DocumentFill> plan;
  std::string error;
  bool pdf = false;
  OnDocumentThread([&] {
    auto* engine = dynamic_cast<vellodoc::PDFDocument*>(document.GetDocument());
    if (!engine || !engine->store()) return;
    pdf = true;
    vellodoc::EngineEntry entry;
    plan = std::make_unique<DocumentFill>(*engine, request);
    error = plan->checkPermission();
    if (error.empty()) error = plan->check();
  });
  // The plan holds engine fields: it goes on the document thread.
  auto release = [&] { OnDocumentThread([&] { plan.reset(); }); };
  if (!pdf) return Fail(kCommand, kExitFailed, path + ": no form support");
  if (!error.empty()) {
    release();
    return Fail(kCommand, kExitFailed, error);
  }

  talvoreader::QorDocViewManager view(&document);
  auto handler = std::make_unique<QorWidgetHandler>(&view);
  std::unique_ptr<ScriptSession> scripts;
  if (request.scripts) scripts = std::make_unique<ScriptSession>(*handler, document);
  for (size_t i = 0; i < request.assignments.size() && error.empty(); ++i) {
    Route route = Route::kDone;
    int kind = zqdoc::kFieldOther;
    OnDocumentThread([&] {
      route = plan->route(i);
      kind = plan->field(i) ? plan->field(i)->getFieldType() : zqdoc::kFieldOther;
    });
    if (scripts && route == Route::kDocumentLayer && kind == zqdoc::kFieldText) {
      // A text field through its field object: its scripts decide, and its commit calculates.
      const std::string& name = request.assignments[i].first;
      const zq::String value(request.assignments[i].second.data(), request.assignments[i].second.size());
      std::shared_ptr<QorField> field = handler->getFieldByName(zq::String(name.data(), name.size()));
      if (field) {
        const bool accepted = field->acceptValue(value);
        if (accepted) field->commit(value);
        platform::Clock::shared().settle();
        field.reset();
        OnDocumentThread([&] { plan->addReport((accepted ? "filled: " : "rejected: ") + name); });
        continue;
      }
    }
    if (route == Route::kDocumentLayer) {
      OnDocumentThread([&] {
        vellodoc::EngineEntry entry;
        plan->fillOnDocumentLayer(i, error);
      });
    } else if (route == Route::kSkipped) {
      OnDocumentThread([&] { plan->addReport(plan->skippedLine(i)); });
    } else if (route == Route::kFormsModel) {
      std::vector<std::shared_ptr<zqdoc::Field>> targets;
      OnDocumentThread([&] { targets = CommitTargets(*plan, i); });
      const std::string& name = request.assignments[i].first;
      const std::string& value = request.assignments[i].second;
      const bool choice = kind == zqdoc::kFieldComboBox || kind == zqdoc::kFieldListBox;
      // A widget whose appearance cannot be drawn marks the form for readers to draw it: the mark
      // is taken off while the choice is committed, to see whether its widgets set it.
      const bool marked = choice && NeedsAppearances(document);
      if (marked) SetNeedsAppearances(document, false);
      // A list box takes every value of its NAME at once (its later occurrences are done with it).
      const std::vector<std::string> values =
          kind == zqdoc::kFieldListBox ? plan->valuesOf(i) : std::vector<std::string>{value};
      bool rejected = false;
      for (const auto& target : targets) {
        const std::shared_ptr<QorField> made = MakeFieldObject(*handler, kind, target);
        if (!made) continue;
        // With the scripts, a combo box's value passes its keystroke and validate scripts first.
        if (scripts && kind == zqdoc::kFieldComboBox &&
            !made->acceptValue(zq::String(value.data(), value.size()))) {
          rejected = true;
          break;
        }
        if (auto* field = dynamic_cast<QorChoiceField*>(made.get()))
          CommitChoice(*field, kind, values);
        else
          made->commit(zq::String(value.data(), value.size()));
      }
      // The appearance work the commits posted has run when the clock settles.
      platform::Clock::shared().settle();
      const bool shown = !choice || !NeedsAppearances(document);
      if (marked || !shown) SetNeedsAppearances(document, true);
      OnDocumentThread([&] {
        targets.clear();
        plan->addReport(rejected ? "rejected: " + name
                                 : "filled: " + name + (shown ? "" : " (appearance left to the reader)"));
      });
    }
  }
  if (scripts) {
    const std::vector<std::string> lines = scripts->calculated();
    OnDocumentThread([&] {
      for (const std::string& line : lines) plan->addReport(line);
    });
  }
  // Repaints and appearance work the commits posted run before the document is saved.
  platform::Clock::shared().settle();
  bool saved = false;
  std::vector<std::string> report;
  if (error.empty()) {
    OnDocumentThread([&] {
      vellodoc::EngineEntry entry;
      auto& engine = static_cast<vellodoc::PDFDocument&>(*document.GetDocument());
      plan->finish();
      saved = engine.saveAsPDF(request.output.c_str());
      if (!saved) error = request.output + ": cannot save: " + FailureReason(engine) + "; " + path + " is unchanged";
      report = plan->report();
    });
  }
  scripts.reset();
  handler.reset();
  platform::Clock::shared().settle();
  release();
  if (!error.empty()) return Fail(kCommand, kExitFailed, error);
  for (const std::string& line : report) std::printf("%s\n", line.c_str());
  std::printf("output: %s\n", request.output.c_str());
  return kExitOk;
}

}  // namespace

int RunThroughFormsModel(const std::vector<std::string>& argv) {
  Request request;
  if (const auto usage = ParseRequest(argv, request)) return *usage;
  // The form scripts come from the application bundle built beside the program.
  if (request.scripts) ::setenv("MIRA_RESOURCES_DIR", MIRA_APP_BUNDLE_DIR, 0);
  HeadlessApp app;
  InstallGreedyLineSplitter();
  Loader loader(request.password);
  // The reader core takes the file by its URL, made from an absolute path.
  std::error_code ec;
  const std::filesystem::path absolute = std::filesystem::absolute(request.path, ec);
  auto document = std::make_unique<QorDocument>(ec ? request.path : absolute.string(), &loader);
  QorThreadManager::postFunctionToBackgroundThread(nullptr, [&document] { document->open(); });
  platform::Clock::shared().settle();
  int code = kExitOk;
  if (loader.failed || document->getLoadState() != talvoreader::kLoadStateLoaded) {
    code = Fail(kCommand, request.password ? kExitPassword : kExitFailed, request.path + ": cannot be opened");
  } else {
    code = Fill(request, *document);
  }
  document->setState(talvoreader::kDocumentStateClosed);
  OnDocumentThread([&document] { document.reset(); });
  platform::Clock::shared().settle();
  return code;
}

}  // namespace mira::fill
