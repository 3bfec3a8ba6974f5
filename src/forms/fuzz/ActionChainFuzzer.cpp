// Fuzzed widget actions, pressed as the widget handler presses a button (mouse down, then
// activation) on an open form. The input describes a few action objects: their kind (script, reset,
// mail-submit, another type, none), their Flags, Fields and target (the /F entry), and a Next that
// names other action objects (itself among them, so chains loop), an array of them or a direct
// dictionary; or, in its other half, the bytes stand as they are inside the first action's
// dictionary. Every press ends, and no chain runs more than its bound of actions.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "forms/QorAction.h"
#include "forms/QorField.h"
#include "forms/QorWidgetHandler.h"
#include "platform/foundation/Clock.h"
#include "platform/uikit/AlertView.h"
#include "forms/fuzz/FuzzHost.h"
#include "talvoreader/QorDocLoaderManager.h"
#include "talvoreader/QorDocViewManager.h"
#include "talvoreader/QorDocument.h"
#include "talvoreader/QorThreadManager.h"
#include "vellodoc/DocumentInterface.h"

namespace {

using talvoreader::QorDocument;
using talvoreader::QorThreadManager;

using forms_fuzz::FuzzApp;
using forms_fuzz::FuzzLoader;

constexpr int kFirstAction = 10;
constexpr int kMaxActions = 24;

std::string ref(int object) { return std::to_string(object) + " 0 R"; }

// The input read a byte at a time; 0 past its end.
struct Bytes {
  const uint8_t* data;
  size_t size;
  uint8_t next() {
    if (size == 0) return 0;
    --size;
    return *data++;
  }
};

// One action dictionary's entries made from the input; `actions` is how many action objects there are.
std::string actionEntries(Bytes& in, int actions, int depth) {
  const uint8_t kind = in.next(), flags = in.next(), next = in.next(), a = in.next(), b = in.next();
  std::string d;
  switch (kind % 6) {
    case 0: d += "/S /JavaScript /JS (n\\(\\))"; break;
    case 1: d += "/S /ResetForm" + std::string(flags & 1 ? " /Fields [(t) 5 0 R (nobody) 7]" : ""); break;
    case 2: d += "/S /SubmitForm /F (mailto:forms@example.com)"; break;
    case 3: d += "/S /SubmitForm /F << /FS /URL /F (https://example.com/) >>"; break;
    case 4: d += "/S /URI /URI (https://example.com/)"; break;
    default: break;  // no type
  }
  d += " /Flags " + std::to_string(static_cast<int>(flags) << 1);
  switch (next % 5) {
    case 0: break;
    case 1: d += " /Next " + ref(kFirstAction + a % actions); break;
    case 2: d += " /Next [" + ref(kFirstAction + a % actions) + " " + ref(kFirstAction + b % actions) + " 42]"; break;
    case 3:
      if (depth < 6) d += " /Next << " + actionEntries(in, actions, depth + 1) + " >>";
      break;
    default: d += " /Next (not an action)"; break;
  }
  return d;
}

// A one-page form: a push button "b" whose mouse-down and activation actions are the first two
// action objects, and a required text field "t" the second byte of the input may leave empty.
std::string formPdf(Bytes in) {
  const uint8_t mode = in.next(), filled = in.next();
  std::vector<std::string> objects(kFirstAction + kMaxActions);
  const int actions = 1 + in.next() % kMaxActions;
  objects[1] = "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [4 0 R 5 0 R] >> >>";
  objects[2] = "<< /Type /Pages /Kids [3 0 R] /Count 1 >>";
  objects[3] = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Annots [4 0 R 5 0 R] >>";
  objects[4] = "<< /Type /Annot /Subtype /Widget /Rect [10 10 110 30] /P 3 0 R /FT /Btn /Ff 65536 /T (b) /A " +
               ref(kFirstAction) + " /AA << /D " + ref(kFirstAction + (actions > 1 ? 1 : 0)) + " >> >>";
  objects[5] = "<< /Type /Annot /Subtype /Widget /Rect [10 40 110 60] /P 3 0 R /FT /Tx /Ff 2 /T (t)" +
               std::string(filled & 1 ? " /V (filled)" : "") + " >>";
  for (int i = 0; i < actions; ++i) {
    if (i == 0 && (mode & 1)) {
      objects[kFirstAction] = "<< " + std::string(reinterpret_cast<const char*>(in.data), in.size) + " >>";
      in.size = 0;
    } else {
      objects[kFirstAction + i] = "<< " + actionEntries(in, actions, 0) + " >>";
    }
  }
  std::string pdf = "%PDF-1.7\n";
  std::vector<size_t> offsets(objects.size(), 0);
  for (size_t n = 1; n < objects.size(); ++n) {
    if (objects[n].empty()) continue;
    offsets[n] = pdf.size();
    pdf += std::to_string(n) + " 0 obj\n" + objects[n] + "\nendobj\n";
  }
  const size_t xref = pdf.size();
  pdf += "xref\n0 " + std::to_string(objects.size()) + "\n0000000000 65535 f \n";
  for (size_t n = 1; n < objects.size(); ++n) {
    char line[24];
    std::snprintf(line, sizeof line, "%010zu %05d %c \n", offsets[n], offsets[n] ? 0 : 65535, offsets[n] ? 'n' : 'f');
    pdf += line;
  }
  pdf += "trailer\n<< /Size " + std::to_string(objects.size()) + " /Root 1 0 R >>\nstartxref\n" +
         std::to_string(xref) + "\n%%EOF\n";
  return pdf;
}

FuzzApp* app = nullptr;
int chainActions = 0;

// The form of the input being run, a file of this process's own while the input runs.
const std::string& formPath() {
  static const std::string path = "/tmp/mira-fuzz-actions-" + std::to_string(::getpid()) + ".pdf";
  return path;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  mira::platform::Clock::shared().useVirtualTime();
  app = new FuzzApp;
  // Each script an action runs is counted; none runs (no engine is needed to walk the chains).
  QorFormsEventHandler::setScriptRunner([](const zq::String&, QorJSEvent&) { ++chainActions; });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string& path = formPath();
  std::ofstream(path, std::ios::binary | std::ios::trunc) << formPdf(Bytes{data, size});

  FuzzLoader loader;
  auto document = std::make_unique<QorDocument>(path, &loader);
  QorThreadManager::postFunctionToBackgroundThread(nullptr, [&document] { document->open(); });
  mira::platform::Clock::shared().settle();
  auto view = std::make_unique<talvoreader::QorDocViewManager>(document.get(), &loader, 800, 600);
  auto handler = std::make_unique<QorWidgetHandler>(view.get());

  std::shared_ptr<zqdoc::Field> engine;
  QorThreadManager::postFunctionToBackgroundThreadAndWait(nullptr, [&] {
    zqdoc::Document* d = document->GetDocument();
    zqdoc::FieldManager* fields = d ? d->getFieldManager() : nullptr;
    bool isWidget = false;
    if (fields) engine = fields->getFieldByName(zq::String("b"), &isWidget);
  });
  std::shared_ptr<QorField> button = engine ? handler->createField(zq::String("Btn"), engine, QorPoint{-1, -1}, false) : nullptr;
  if (button) {
    // A chain runs at most its bound of actions, and so at most as many scripts and mails.
    for (bool activate : {false, true}) {
      chainActions = 0;
      app->mailed = 0;
      if (activate) button->executeActivateAction();
      else button->executeMouseDownAction();
      if (chainActions > QorAction::kMaxChainActions || app->mailed > QorAction::kMaxChainActions) std::abort();
    }
  }
  for (mira::ui::AlertView* alert : mira::ui::AlertView::visibleAlerts()) alert->forceDismiss();
  mira::platform::Clock::shared().settle();

  button.reset();
  handler.reset();
  view.reset();
  document->setState(talvoreader::kDocumentStateClosed);
  QorThreadManager::postFunctionToBackgroundThreadAndWait(nullptr, [&] {
    engine.reset();
    document.reset();
  });
  mira::platform::Clock::shared().settle();
  std::remove(path.c_str());
  return 0;
}
