// The form document's script context (the reader core's QorJavaScript, its per-document part).
#include "talvoreader/QorJavaScript.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>

#include "forms/QorJSFieldServices.h"
#include "forms/QorJavaScriptApp.h"
#include "forms/QorJavaScriptConstants.h"
#include "forms/QorJavaScriptDoc.h"
#include "forms/QorJavaScriptEScriptString.h"
#include "forms/QorJavaScriptEvent.h"
#include "forms/QorJavaScriptLogger.h"
#include "forms/QorWidgetHandler.h"
#include "BuildingBlocks/iOS/UIKit/MiraToast.h"
#include "platform/foundation/Bundle.h"
#include "platform/js/ScriptContext.h"
#include "talvoreader/QorDocument.h"
#include "talvoreader/QorThreadManager.h"
#include "strings/LocalizedString.h"

BB_DEFINE_CONSTANTS_CLASS(QorJavaScriptConstants)
#define BB_CONSTANTS_CLASS QorJavaScriptConstants
QOR_JAVASCRIPT_CONSTANTS(BB_CONSTANT_DEFINITION)
#undef BB_CONSTANTS_CLASS

using talvoreader::QorDocument;
using talvoreader::QorThreadManager;

namespace {

constexpr const char* kBuiltInWrapper = "try { %@ } catch(error) { QorJavaScriptLogger.logError(error); }";
constexpr size_t kLoggedErrorBytes = 512;
constexpr size_t kTrackedErrorBytes = 100;

// The contexts whose scripts are running, innermost last (main thread only).
std::vector<QorJavaScript*>& runningContexts() {
  static auto* running = new std::vector<QorJavaScript*>;
  return *running;
}

// The context of each open form document (main thread only). Emptied, never destroyed: a context
// released late in the process's exit still finds it.
std::map<const QorDocument*, QorJavaScript*>& contexts() {
  static auto* all = new std::map<const QorDocument*, QorJavaScript*>;
  return *all;
}

// The action key of an event type's script, for the log.
const char* actionKeyOf(QorJSEvent::QorJSEventType type) {
  switch (type) {
    case QorJSEvent::kKeystroke: return "AA/K";
    case QorJSEvent::kValidate: return "AA/V";
    case QorJSEvent::kCalculate: return "AA/C";
    case QorJSEvent::kFormat: return "AA/F";
    case QorJSEvent::kDocumentOpen: return "";
    case QorJSEvent::kMouseDown: return "AA/D";
    case QorJSEvent::kActivation: return "A";
    case QorJSEvent::kFocus: return "AA/Fo";
    case QorJSEvent::kBlur: return "AA/Bl";
  }
  return "";
}

// The constant's limit in seconds; a value that is not a positive number, or above a minute, gives
// the default.
double timeLimit() {
  const double seconds = QorJavaScriptConstants::scriptTimeLimitSeconds();
  if (!std::isfinite(seconds) || seconds <= 0 || seconds > 60) return 1.0;
  return seconds;
}

// The text with control characters as spaces, cut to at most `limit` bytes without splitting a
// UTF-8 sequence.
std::string shown(const std::string& text, size_t limit) {
  size_t end = std::min(limit, text.size());
  while (end > 0 && end < text.size() && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  std::string out = text.substr(0, end);
  for (char& c : out) {
    const auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7F) c = ' ';
  }
  return out;
}

std::string wrapped(const std::string& wrapper, std::string_view script) {
  const size_t at = wrapper.find("%@");
  std::string out = wrapper.substr(0, at);
  out.append(script);
  out.append(wrapper, at + 2, std::string::npos);
  return out;
}

// Whole UTF-8 text (no byte sequence the encoding does not allow).
bool isUTF8(const std::string& bytes) {
  size_t i = 0;
  while (i < bytes.size()) {
    const auto c = static_cast<unsigned char>(bytes[i]);
    size_t more = 0;
    if (c < 0x80) more = 0;
    else if (c >= 0xC2 && c <= 0xDF) more = 1;
    else if (c >= 0xE0 && c <= 0xEF) more = 2;
    else if (c >= 0xF0 && c <= 0xF4) more = 3;
    else return false;
    if (more > 0 && i + more >= bytes.size()) return false;
    for (size_t k = 1; k <= more; ++k)
      if ((static_cast<unsigned char>(bytes[i + k]) & 0xC0) != 0x80) return false;
    i += more + 1;
  }
  return true;
}

}  // namespace

std::string QorJavaScript::tryCatch() {
  const std::string configured = QorJavaScriptConstants::tryCatch();
  const size_t first = configured.find("%@");
  if (first != std::string::npos && configured.find("%@", first + 2) == std::string::npos) return configured;
  static bool warned = false;
  if (!warned) {
    warned = true;
    std::fprintf(stderr, "form scripts: the tryCatch override does not hold exactly one %%@; the built-in wrapper applies\n");
  }
  return kBuiltInWrapper;
}

std::vector<std::string> QorJavaScript::scriptLoadOrder(std::vector<std::string> listing) {
  std::erase(listing, "utils.js");
  std::erase(listing, "Fldscript.js");
  std::sort(listing.begin(), listing.end());
  listing.insert(listing.begin(), "utils.js");
  listing.push_back("Fldscript.js");
  return listing;
}

std::string QorJavaScript::scriptFolder() {
  return mira::platform::Bundle::main().resourcePath() + "/RODEduravResources.bundle/JavaScript";
}

std::unique_ptr<QorJavaScript> QorJavaScript::create(QorWidgetHandler* handler) { return create(handler, scriptFolder()); }

void QorJavaScript::prepareEngine(talvoreader::QorDocument* document) {
  if (!document) return;
  // Queued behind the opening on the document's thread. The check runs once per process; a context
  // made meanwhile waits for its end.
  talvoreader::QorThreadManager::postFunctionToBackgroundThread(document, [document] {
    if (document->hasAcroFormFields()) (void)mira::js::ScriptContext::timeLimitWorks();
  });
}

std::unique_ptr<QorJavaScript> QorJavaScript::create(QorWidgetHandler* handler, const std::string& folder) {
  if (!QorThreadManager::isUIThread()) return nullptr;
  std::unique_ptr<mira::js::ScriptContext> context = mira::js::ScriptContext::create(timeLimit());
  if (!context) return nullptr;
  std::unique_ptr<QorJavaScript> made(new QorJavaScript(handler, std::move(context)));
  mira::js::ScriptContext& c = *made->context_;
  c.install("QorJavaScriptApp", QorJavaScriptApp::make(c.context(), made.get()));
  c.install("QorJavaScriptDoc", QorJavaScriptDoc::make(c.context(), made.get()));
  c.install("QorJavaScriptEScriptString", QorJavaScriptEScriptString::make(c.context()));
  c.install("QorJavaScriptEvent", QorJavaScriptEvent::make(c.context()));
  c.install("QorJavaScriptLogger", QorJavaScriptLogger::make(c.context(), made.get()));
  made->document_ = handler ? handler->getDocument() : nullptr;
  contexts()[made->document_] = made.get();
  QorJSFieldServices::init(handler);
  made->loadScripts(folder);
  made->counted_ = true;
  countContext(1);
  return made;
}

QorJavaScript::QorJavaScript(QorWidgetHandler* handler, std::unique_ptr<mira::js::ScriptContext> context)
    : handler_(handler), context_(std::move(context)), origin_(std::make_unique<mira::js::ScriptOrigin>()) {}

QorJavaScript::~QorJavaScript() {
  if (counted_) countContext(-1);
  if (const auto it = contexts().find(document_); it != contexts().end() && it->second == this) contexts().erase(it);
  // The script objects go first (the collector finalizes them here, on the main thread); the field
  // objects they and the field map held are released after them.
  QorJavaScriptApp::forget(this);
  context_.reset();
  QorJSFieldServices::shutdown(handler_);
}

void QorJavaScript::loadScripts(const std::string& folder) {
  std::vector<std::string> listing;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(folder, error))
    listing.push_back(entry.path().filename().string());
  if (error) return;
  const std::string wrapper = tryCatch();
  for (const std::string& name : scriptLoadOrder(std::move(listing))) {
    std::ifstream in(std::filesystem::path(folder) / name, std::ios::binary);
    if (!in) continue;
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (!in.eof() && in.fail()) continue;
    if (!isUTF8(text)) continue;
    mira::js::ScriptOrigin origin;
    origin.file = name;
    const mira::js::ScriptOrigin saved = *origin_;
    *origin_ = origin;
    runningContexts().push_back(this);
    context_->evaluate(std::string_view(wrapped(wrapper, text)), origin);
    runningContexts().pop_back();
    *origin_ = saved;
  }
}

QorJSEvent* QorJavaScript::getCurrentEvent() { return QorJSEvent::getCurrentEvent(); }

QorJavaScript* QorJavaScript::running() { return runningContexts().empty() ? nullptr : runningContexts().back(); }

QorJavaScript* QorJavaScript::forDocument(const QorDocument* document) {
  const auto it = contexts().find(document);
  return it == contexts().end() ? nullptr : it->second;
}

void QorJavaScript::executeScript(const vqt::String& script, QorJSEvent* event) {
  if (!event || script.isNull() || script.length() == 0) return;
  if (QorJavaScript* context = forDocument(event->getDocument())) context->run(zq::String(script), *event);
}

namespace {

// The person learns that a script of the form was ended by the time limit; what the script did
// before stays, and the form goes on taking input. One notice stands for every script stopped
// while it shows (a calculation pass may stop several).
void tellScriptStopped() {
  const std::string text = talvoreader::PVGetLocalizedString("IDS_SCRIPT_STOPPED_STR");
  for (const auto& toast : MiraToast::activeToasts())
    if (toast && toast->text == text) return;
  MiraToast::initWithText(text)->show();
}

}  // namespace

void QorJavaScript::run(const zq::String& script, QorJSEvent& event) {
  if (script.isNull() || script.length() == 0) return;
  mira::js::ScriptOrigin origin;
  if (event.getTarget()) origin.fieldName = event.getTarget()->getFullyQualifiedName();
  origin.actionKey = actionKeyOf(event.getType());
  const std::string text = wrapped(tryCatch(), script.toVqtString().view());
  const mira::js::ScriptOrigin saved = *origin_;
  *origin_ = origin;
  bool stopped = false;
  {
    // Popped on every way out, a stopped script's included.
    QorJSEvent::Dispatch current(event);
    runningContexts().push_back(this);
    stopped = context_->evaluate(std::string_view(text), origin).outcome == mira::js::Outcome::Stopped;
    runningContexts().pop_back();
  }
  *origin_ = saved;
  // Told once the outermost script is over, not from inside a nested one.
  if (stopped && runningContexts().empty()) tellScriptStopped();
}

void QorJavaScript::logError(const std::string& text) {
  context_->report(*origin_, "JavaScript exception: " + shown(text, kLoggedErrorBytes) + ".");
  if (handler_) handler_->trackAnalyticsEvent("Forms: " + shown(text, kTrackedErrorBytes) + ".");
}

void QorJavaScript::report(const std::string& what) { context_->report(*origin_, what); }

std::shared_ptr<QorField> QorJavaScript::getField(const zq::String& name) {
  return QorJSFieldServices::getField(handler_, name);
}
