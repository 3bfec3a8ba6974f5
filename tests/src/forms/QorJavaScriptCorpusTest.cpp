// Every script of the corpus forms with JavaScript, run in its document's script context: first
// the document-level scripts (the catalog's JavaScript name tree) as the document-open event, then
// each field and widget script (the keystroke, validate, calculate, format, mouse-down, activation,
// focus and blur scripts) with the field as the event's target. Each run ends, whether it
// completed, threw (logged with its origin) or was stopped by the time limit. The outcome table is
// printed.
#include <cstdio>
#include <filesystem>
#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "../ReaderDocumentSupport.h"
#include "StandInTextField.h"
#include "forms/QorField.h"
#include "forms/QorJavaScriptField.h"
#include "forms/QorWidgetHandler.h"
#include "platform/js/ScriptContext.h"
#include "platform/js/Values.h"
#include "talvoreader/QorJavaScript.h"
#include "platform/defaults/UserDefaults.h"
#include "talvoreader/QorPrefs.h"
#include "talvoreader/QorUtils.h"
#include "velloria/runtime/Error.h"
#include "testkit/Corpus.h"
#include "testkit/Process.h"
#include "testkit/ScratchCopy.h"
#include "testkit/ScratchDir.h"
#include "vellodoc/PDFDocument.h"
#include "vellodoc/PDFField.h"
#include "vellodoc/PDFFieldManager.h"

namespace talvoreader::testing {
// Opens each corpus form as the reader would, with document, view manager, widget handler and
// script context, and sorts every script run by what it left in the log. The test at the end picks
// the files and prints the counts; runScriptsOf does the work for one file. Its log vector is the
// state that ties the steps together: a run is judged by whether the log grew and by its last
// line. Engine objects are touched on the document thread, and the script runner, context,
// handler, view and document are taken down in that order.
TestApp& sharedApp();
namespace {

// The script time limit's override in the user defaults.
constexpr const char* kTimeLimitKey = "QorJavaScriptConstantsscriptTimeLimitSeconds";

using mira::testkit::CorpusFile;

// A script string literal of the text.
std::string jsString(const std::string& text) {
  // Backslash, single quote and control bytes become \xNN, so a newline turns into the four
  // characters \x0a, which with the closing zero fit the buffer of 8. Other bytes, UTF-8 sequences
  // included, pass through as they are.
  std::string out = "'";
  // The unsigned type matters: as a signed char, a byte above 0x7f would be negative, pass the
  // test for less than 0x20 and be escaped as a control character.
  for (unsigned char c : text) {
    char escaped[8];
    if (c == '\\' || c == '\'' || c < 0x20) {
      std::snprintf(escaped, sizeof escaped, "\\x%02x", c);
      out += escaped;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "'";
}

// The scripts count includes the document-level run, because that run goes through the same tally;
// scripts therefore equals completed plus threw plus stopped. documentScripts is 0 or 1 for a
// file, as the whole name tree arrives as one text.
struct Outcomes {
  int documentScripts = 0, scripts = 0, completed = 0, threw = 0, stopped = 0;
  // Stays -1 when the expression does not complete or gives no number, a value that no count of
  // lines can equal.
  int numFields = -1;  // the document's numFields, as scripts read it
  std::string documentLog;  // what the document-level scripts logged, if anything
};

class QorJavaScriptCorpusTest : public ReaderAppTest {
 protected:
  void SetUp() override {
    if (mira::testkit::Corpus().empty()) GTEST_SKIP() << "corpus absent";
    ReaderAppTest::SetUp();
    // Bounds a looping script to half a second. It is set before a context exists and removed in
    // TearDown, since the user defaults are shared by the tests of the program.
    mira::platform::UserDefaults::Standard().SetNumber(kTimeLimitKey, 0.5);
  }
  void TearDown() override {
    mira::platform::UserDefaults::Standard().Remove(kTimeLimitKey);
    ReaderAppTest::TearDown();
  }

  Outcomes runScriptsOf(const CorpusFile& f) {
    Outcomes out;
    // The document is opened from a copy, so nothing done to it here reaches the corpus file.
    const std::filesystem::path copy = mira::testkit::CopyToScratch(f, dir.path);
    TestLoader loader({f.password()});
    auto doc = std::make_unique<QorDocument>(copy.string(), &loader);
    OpenDocument(*doc);
    auto view = std::make_unique<QorDocViewManager>(doc.get());
    auto handler = std::make_unique<QorWidgetHandler>(view.get());
    // Text, choice and button fields are all made by the same class here; the field type is still
    // checked against the script's answer further down.
    for (const char* kind : {"Tx", "Ch", "Btn"}) {
      handler->setFieldMaker(kind, [](std::shared_ptr<zqdoc::Field> e, const QorPoint& p, QorDocViewManager* vm,
                                      QorWidgetHandler* h) { return QorField::createOwned<StandInTextField>(e, p, vm, h); });
    }
    // The application's scripts from the source tree, as the application bundle holds them.
    std::unique_ptr<QorJavaScript> js = QorJavaScript::create(
        handler.get(), (mira::testkit::SourceDir() / "resources/app/RODEduravResources.bundle/JavaScript").string());
    // EXPECT and not ASSERT: an ASSERT cannot be used in a function that returns a value, and the
    // teardown below has to run even without a context.
    EXPECT_NE(js, nullptr);
    if (js) {
      std::vector<std::string> log;
      js->scriptContext().setLogSink([&](const std::string& line) { log.push_back(line); });
      QorFormsEventHandler::setScriptRunner([&](const zq::String& s, QorJSEvent& e) { js->run(s, e); });
      {
        // The inner scope ends the life of the evaluation's value at once, well before the context
        // it came from is reset.
        const mira::js::Evaluation counted =
            js->scriptContext().evaluate(std::string_view("QorJavaScriptDoc.numFields"), {});
        if (counted.outcome == mira::js::Outcome::Completed)
          if (auto n = mira::js::toNumber(js->scriptContext().context(), counted.value, nullptr)) out.numFields = int(*n);
      }
      std::vector<std::pair<std::shared_ptr<zqdoc::Field>, zq::String>> widgets;
      // The widgets are listed on the document thread, and the vector is read right after this
      // call. Without a PDF document or field manager it stays empty and no field script runs.
      OnDocumentThread([&] {
        auto* pdf = dynamic_cast<vellodoc::PDFDocument*>(doc->GetDocument());
        if (!pdf || !pdf->fieldManager()) return;
        try {
          pdf->fieldManager()->forEachWidgetField([&](vellodoc::PDFField& w) {
            widgets.emplace_back(w.shared_from_this(), w.getNameProperty("FT", true));
            return true;
          });
        } catch (const velloria::error& e) {
          // The widgets listed before the exception stay in the vector, so their scripts are still
          // run and counted.
          std::fprintf(stderr, "%s: widgets past a damaged one are not listed (%s)\n", f.path.filename().c_str(),
                       e.message ? e.message : "no message");
        }
      });
      // Sorts one run by what it left in the log; an exception names where its script came from.
      auto tally = [&](size_t before, const std::string& origin) {
        // The caller takes the log size immediately before the run. Equal sizes mean completed;
        // otherwise the last line decides, and any text other than the time limit's counts as
        // threw and must name the origin.
        ++out.scripts;
        if (log.size() == before) {
          ++out.completed;
        } else if (log.back().find("stopped by the time limit") != std::string::npos) {
          ++out.stopped;
        } else {
          ++out.threw;
          EXPECT_NE(log.back().find(origin), std::string::npos) << log.back();
        }
      };
      zq::String documentScripts;
      OnDocumentThread([&] {
        if (zqdoc::Document* engine = doc->GetDocument()) documentScripts = engine->getDocOpenJS();
      });
      if (!documentScripts.isNull() && documentScripts.length() > 0) {
        QorJSEvent event(QorJSEvent::kSourceDocument, QorJSEvent::kDocumentOpen, doc.get());
        const size_t before = log.size();
        js->run(documentScripts, event);
        ++out.documentScripts;
        tally(before, "document script");
        if (log.size() > before) out.documentLog = log.back();
      }
      // The second key is null for "A", whose script sits directly in the activation action and
      // not in the additional actions dictionary.
      const struct {
        const char* key[2];
        QorJSEvent::QorJSEventType type;
      } kScripts[] = {
          {{"AA", "K"}, QorJSEvent::kKeystroke}, {{"AA", "V"}, QorJSEvent::kValidate},
          {{"AA", "C"}, QorJSEvent::kCalculate}, {{"AA", "F"}, QorJSEvent::kFormat},
          {{"AA", "D"}, QorJSEvent::kMouseDown}, {{"A", nullptr}, QorJSEvent::kActivation},
          {{"AA", "Fo"}, QorJSEvent::kFocus},    {{"AA", "Bl"}, QorJSEvent::kBlur},
      };
      for (auto& [widget, type] : widgets) {
        std::shared_ptr<QorField> field = handler->createField(type, widget, QorPoint{-1, -1}, false);
        if (!field) continue;
        // Scripts find the field by its fully qualified name, of its kind.
        const std::string name = field->getFullyQualifiedName();
        if (!name.empty()) {
          // This lookup checks the way from a name to a field and is not tallied. Its script
          // leaves the pair in the global found, which the evaluation below joins into a text such
          // as "name|text".
          QorJSEvent lookup(QorJSEvent::kSourceField, QorJSEvent::kCalculate, doc.get());
          js->run("var found = QorJavaScriptDoc.getField(" + jsString(name) + "); found = [found.name, found.type];",
                  lookup);
          mira::js::Evaluation e = js->scriptContext().evaluate(std::string_view("found.join('|')"), {});
          const std::optional<zq::String> seen =
              e.outcome == mira::js::Outcome::Completed
                  ? mira::js::toString(js->scriptContext().context(), e.value, nullptr)
                  : std::nullopt;
          EXPECT_EQ(seen ? std::string(seen->toVqtString().view()) : std::string("<no answer>"),
                    name + "|" + QorJavaScriptField::typeName(field->getFieldType()));
        }
        for (const auto& s : kScripts) {
          // The number says how many keys follow: "AA", "K" and "JS" give "AA/K/JS", while "A"
          // gives "A/JS".
          const zq::String key = s.key[1] ? utils::combineKeys(3, s.key[0], s.key[1], "JS")
                                          : utils::combineKeys(2, s.key[0], "JS");
          const zq::String script = QorFormsEventHandler::getScript(*field, key);
          if (script.isNull() || script.length() == 0) continue;
          // Each script gets a fresh event, so a value or verdict set by one does not reach the
          // next.
          QorJSEvent event(QorJSEvent::kSourceField, s.type, doc.get());
          event.setTarget(field);
          event.setTargetName(field->getPartialFieldName());
          const size_t before = log.size();
          js->run(script, event);
          tally(before, "field \"" + field->getFullyQualifiedName() + "\"");
        }
      }
      // Dropping the last references here would release engine fields on the test's thread, so the
      // vector is emptied on the document thread.
      OnDocumentThread([&] { widgets.clear(); });
      // The runner refers to js and the log sink to log, both by reference. The runner goes first,
      // and the context is reset while log is still in scope.
      QorFormsEventHandler::setScriptRunner(nullptr);
      js.reset();
    }
    handler.reset();
    view.reset();
    DestroyDocument(doc);
    settle();
    return out;
  }

  mira::testkit::ScratchDir dir{"mira-formscripts-"};
};

TEST_F(QorJavaScriptCorpusTest, EveryScriptEndsInItsDocumentsContext) {
  int scripts = 0, documentScripts = 0;
  std::printf("%-60s %8s %7s %9s %5s %7s\n", "file", "document", "scripts", "completed", "threw", "stopped");
  for (const CorpusFile& f : mira::testkit::Corpus()) {
    // A fact that is absent reads as false, so the file is passed over.
    if (!f.facts.value("has_javascript", false) || !f.facts.value("has_acroform", false)) continue;
    SCOPED_TRACE(f.path.string());
    const Outcomes o = runScriptsOf(f);
    // Scripts count the typed widgets, a field once per widget: the lines of `mira fields`.
    std::vector<std::string> command = {mira::testkit::MiraPath(), "fields"};
    if (!f.password().empty()) command.insert(command.end(), {"--password", f.password()});
    command.push_back(f.path.string());
    const auto listed = mira::testkit::RunProcess(command);
    // A file the command cannot list is still run; only the comparison of the counts is left out.
    if (listed.exit_code == 0) {
      EXPECT_EQ(o.numFields, int(std::count(listed.out.begin(), listed.out.end(), '\n')));
    }
    std::printf("%-60s %8d %7d %9d %5d %7d\n", f.path.filename().string().c_str(), o.documentScripts, o.scripts,
                o.completed, o.threw, o.stopped);
    if (!o.documentLog.empty()) std::printf("  %.160s\n", o.documentLog.c_str());
    scripts += o.scripts;
    documentScripts += o.documentScripts;
  }
  // Without these two checks a corpus with no suitable file would pass with nothing run.
  EXPECT_GT(scripts, 0) << "the corpus forms with JavaScript hold field scripts";
  EXPECT_GT(documentScripts, 0) << "the corpus forms with JavaScript hold document-level scripts";
}

}  // namespace
}  // namespace talvoreader::testing
