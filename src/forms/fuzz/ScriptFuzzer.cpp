// Arbitrary text run as a text field's keystroke script in an open form's script context, with the
// application's scripts loaded. The form holds a number-formatted text field (the target), a plain
// one, a node above two fields and a push button, so the script reaches every kind of field object
// by name. Every run ends within the time limit and leaves no event running.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>

#include "forms/QorField.h"
#include "forms/QorWidgetHandler.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/foundation/Clock.h"
#include "platform/js/ScriptContext.h"
#include "platform/uikit/AlertView.h"
#include "forms/fuzz/FuzzHost.h"
#include "talvoreader/QorDocLoaderManager.h"
#include "talvoreader/QorDocViewManager.h"
#include "talvoreader/QorDocument.h"
#include "talvoreader/QorJavaScript.h"
#include "talvoreader/QorThreadManager.h"

namespace {

using talvoreader::QorDocument;
using talvoreader::QorThreadManager;

using forms_fuzz::FuzzApp;
using forms_fuzz::FuzzLoader;

const char* const kForm =
    "%PDF-1.7\n"
    "1 0 obj << /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [4 0 R 5 0 R 6 0 R 9 0 R] >> >> endobj\n"
    "2 0 obj << /Type /Pages /Kids [3 0 R] /Count 1 >> endobj\n"
    "3 0 obj << /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Annots [4 0 R 5 0 R 7 0 R 8 0 R 9 0 R] >> endobj\n"
    "4 0 obj << /Type /Annot /Subtype /Widget /P 3 0 R /FT /Tx /T (amount) /V (1,5) /Rect [10 700 210 720]"
    " /DA (/Helv 10 Tf 0 g) /AA << /F << /S /JavaScript /JS (AFNumber_Format\\(2, 0, 0, 0, \"\", true\\);) >> >> >>"
    " endobj\n"
    "5 0 obj << /Type /Annot /Subtype /Widget /P 3 0 R /FT /Tx /T (words) /V (abc) /Rect [10 670 210 690]"
    " /DA (/Helv 10 Tf 0 g) >> endobj\n"
    "6 0 obj << /T (addr) /Kids [7 0 R 8 0 R] >> endobj\n"
    "7 0 obj << /Type /Annot /Subtype /Widget /P 3 0 R /Parent 6 0 R /FT /Tx /T (street) /Rect [10 640 210 660] >>"
    " endobj\n"
    "8 0 obj << /Type /Annot /Subtype /Widget /P 3 0 R /Parent 6 0 R /FT /Tx /T (city) /Rect [10 610 210 630] >>"
    " endobj\n"
    "9 0 obj << /Type /Annot /Subtype /Widget /P 3 0 R /FT /Btn /Ff 65536 /T (press) /Rect [300 700 400 720] >>"
    " endobj\n"
    "trailer << /Root 1 0 R >>\n%%EOF\n";

// The form stays open for the whole run and is left to the process's exit.
FuzzApp* app = nullptr;
FuzzLoader* loader = nullptr;
QorDocument* document = nullptr;
talvoreader::QorDocViewManager* view = nullptr;
QorWidgetHandler* handler = nullptr;
QorJavaScript* scripts = nullptr;
std::shared_ptr<QorField>* target = nullptr;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  mira::platform::Clock::shared().useVirtualTime();
  mira::platform::UserDefaults::Standard().SetNumber("QorJavaScriptConstantsscriptTimeLimitSeconds", 0.2);
  app = new FuzzApp;
  loader = new FuzzLoader;
  const std::string path = "/tmp/mira-fuzz-script-" + std::to_string(::getpid()) + ".pdf";
  std::ofstream(path, std::ios::binary | std::ios::trunc) << kForm;
  document = new QorDocument(path, loader);
  QorThreadManager::postFunctionToBackgroundThread(nullptr, [] { document->open(); });
  mira::platform::Clock::shared().settle();
  std::remove(path.c_str());
  view = new talvoreader::QorDocViewManager(document, loader, 800, 600);
  handler = new QorWidgetHandler(view);
  scripts = QorJavaScript::create(handler).release();
  if (!scripts) std::abort();
  scripts->scriptContext().setLogSink([](const std::string&) {});
  QorFormsEventHandler::setScriptRunner(
      [](const zq::String& script, QorJSEvent& event) { QorJavaScript::executeScript(script, &event); });
  target = new std::shared_ptr<QorField>(scripts->getField(zq::String("amount")));
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const zq::String script(reinterpret_cast<const char*>(data), size);
  QorJSEvent event(QorJSEvent::kSourceField, QorJSEvent::kKeystroke, document);
  event.setTarget(*target);
  event.setChange(zq::String("5"));
  event.setSelection(0, 0);
  QorJavaScript::executeScript(script, &event);
  if (QorJavaScript::getCurrentEvent() != nullptr) std::abort();
  for (mira::ui::AlertView* alert : mira::ui::AlertView::visibleAlerts()) alert->forceDismiss();
  mira::platform::Clock::shared().settle();
  return 0;
}
