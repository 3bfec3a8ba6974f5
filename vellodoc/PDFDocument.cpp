#include "vellodoc/EngineEntry.h"
#include "vellodoc/PDFDocument.h"


#include "vellodoc/EngineDocument.h"
#include "vellodoc/PDFCommentManager.h"
#include "vellodoc/PDFErrorHandler.h"
#include "vellodoc/PDFFieldManager.h"
#include "vellodoc/PDFRenderer.h"
#include "vellodoc/PDFStreamReceiver.h"
#include "vellodoc/PasswordText.h"
#include "vellodoc/SimpleErrorList.h"
#include "vellodoc/StreamDataStore.h"
#include "velloria/gpu/GlyphTextureCache.h"
#include "velloria/gpu/ImageTextureCache.h"
#include "velloria/objectstore/Dictionary.h"
#include "velloria/pdf/render/DocumentCaches.h"
#include "velloria/objectstore/LinearizationRanges.h"
#include "velloria/objectstore/PageRecovery.h"
#include "velloria/objectstore/Store.h"
#include "velloria/runtime/ApplicationContext.h"
#include "velloria/runtime/ContextLock.h"
#include "velloria/runtime/Error.h"
#include "velloria/security/SecurityHandler.h"

#include <cstring>
#include <new>
#include <string>

namespace vellodoc {

using velloria::pdf::store::Store;

namespace {

// Engine errors of the security handlers (codes 8 to 16) leave the document waiting.
bool isSecurityError(const velloria::error& e) { return e.code >= 8 && e.code <= 16; }

}  // namespace

PDFDocument::PDFDocument(zqdoc::DocumentClient* client) : client_(client) {
  velloria::SharedApplicationContext();
  errors_ = new qrx::SimpleErrorList();
  errors_->addRef();
  try {
    errorHandler_ = std::make_unique<PDFErrorHandler>(this, vqt::String("%3F"));
    comments_ = std::make_unique<PDFCommentManager>(this);
    fields_ = std::make_unique<PDFFieldManager>(this);
  } catch (...) {
    errors_->release();
    throw;
  }
}

PDFDocument::~PDFDocument() {
  errorHandler_.reset();
  receiver_.reset();
  comments_.reset();
  fields_.reset();
  gpuFallback_.clear();
  errors_->release();
  errors_ = nullptr;
  try {
    // Caches and the store release engine memory: inside the engine.
    EngineEntry entry;
    engine_.reset();
    dataStore_.reset();
  } catch (...) {
    // No engine entry to be had (out of memory): nobody else runs this document's engine code.
    engine_.reset();
    dataStore_.reset();
  }
}

void PDFDocument::release() {
  try {
    velloria::SharedApplicationContext();
    released_ = true;
    if (!renderers_) delete this;
  } catch (...) {
    reportCurrentException(nullptr, "PDFDocument::release", kWarning, nullptr);
  }
}

void PDFDocument::lastRendererGone() {
  renderers_ = nullptr;
  if (released_) delete this;
}

vqt::ErrorHandler* PDFDocument::errorHandler() const { return errorHandler_.get(); }

Store* PDFDocument::store() const { return engine_ ? engine_->store.get() : nullptr; }

velloria::pdf::render::DocumentCaches* PDFDocument::caches() const {
  return engine_ && engine_->record ? &engine_->record->caches() : nullptr;
}

velloria::pdf::render::DocumentRecord* PDFDocument::record() const {
  return engine_ ? engine_->record.get() : nullptr;
}

void PDFDocument::setState(int state) {
  if (client_) client_->documentStateChanged(state);
}

// --- Reporting ---

void PDFDocument::reportCurrentException(const PageHolder* page, const char* method, int severity,
                                         const char* extra) {
  try {
    throw;
  } catch (const velloria::error& e) {
    reportEngineError(page, method, e, severity, extra);
  } catch (...) {
    reportNonEngineException(page, method, severity);
  }
}

void PDFDocument::reportNonEngineException(const PageHolder* page, const char* method, int severity) {
  velloria::error made;
  made.domain = "%2F";
  made.code = 0;
  reportEngineError(page, method, made, severity, nullptr);
}

void PDFDocument::reportEngineError(const PageHolder* page, const char* method, const velloria::error& e,
                                    int severity, const char* extra) {
  // Kept even when the error was told already: the caller's operation failed with it.
  lastReportedCode_ = e.code;
  lastReportedMessage_ = e.message;
  if (e.reported) return;
  const char* domain = e.domain ? e.domain : "";
  const bool doc = std::strcmp(domain, velloria::kVellorRuntimeDomain) == 0 &&
                   (e.code == velloria::kVellorRuntimeOperationErr || e.code == velloria::kVellorRuntimeCorruptDataErr ||
                    e.code == velloria::kVellorRuntimeUnsupportedErr || e.code == velloria::kVellorRuntimeLimitErr);
  std::string prefix = doc ? "E_PDF_KZ3_DOC_EXCEPTION " : "E_PDF_KZ3_INTERNAL_EXCEPTION ";
  prefix[0] = severityLetter(severity);
  ErrorTextWriter w;
  w.put(prefix);
  w.put(urlText_);
  w.put(" ");
  w.putPage(page);
  w.put(method ? method : "");
  w.put(" ");
  w.put(domain);
  w.put(" ");
  w.putCode(e.code);
  if (e.message) {
    w.put(" ");
    w.put(e.message);
  }
  if (extra) {
    w.put(" ");
    w.put(extra);
  }
  if (doc) {
    addDocumentError(w.text());
  } else if (client_) {
    client_->documentError(zq::String(w.text()));
  }
}

void PDFDocument::reportInternalError(const char* method, int severity) {
  std::string code = "E_PDF_INTERNAL_ERROR ";
  code[0] = severityLetter(severity);
  char text[kErrorTextSize];
  formatErrorMessage(text, urlText_, code, nullptr, method ? method : "");
  if (client_) client_->documentError(zq::String(text));
}

void PDFDocument::reportMethodError(const PageHolder* page, const char* code, const char* detail) {
  char text[kErrorTextSize];
  formatErrorMessage(text, urlText_, code ? code : "", page, detail ? detail : "");
  if (client_) client_->documentError(zq::String(text));
}

void PDFDocument::addDocumentError(const char* text) {
  if (errors_->add(zq::String(text ? text : "")) && client_) client_->errorListChanged();
}

zq::ErrorList* PDFDocument::getErrorList() {
  errors_->addRef();
  return errors_;
}

// --- GPU fallback record ---

void PDFDocument::markPageGpuFailure(int32_t page) {
  auto [it, inserted] = gpuFallback_.try_emplace(page, kGpuPageContent | kGpuOverlay);
  it->second &= static_cast<uint8_t>(~kGpuPageContent);
}

void PDFDocument::markOverlayGpuFailure(int32_t page) {
  auto [it, inserted] = gpuFallback_.try_emplace(page, kGpuPageContent | kGpuOverlay);
  it->second &= static_cast<uint8_t>(~kGpuOverlay);
}

uint8_t PDFDocument::gpuFlags(int32_t page) const {
  auto it = gpuFallback_.find(page);
  return it == gpuFallback_.end() ? (kGpuPageContent | kGpuOverlay) : it->second;
}

gpu::GlyphTextureCache& PDFDocument::gpuGlyphTextures() {
  if (!gpuGlyphTextures_) gpuGlyphTextures_ = std::make_unique<gpu::GlyphTextureCache>();
  return *gpuGlyphTextures_;
}

gpu::ImageTextureCache& PDFDocument::gpuImageTextures() {
  if (!gpuImageTextures_) gpuImageTextures_ = std::make_unique<gpu::ImageTextureCache>();
  return *gpuImageTextures_;
}

// --- Opening ---

void PDFDocument::setURL(const zq::String& url) {
  if (hasURL_) {
    reportInternalError("PDFDocument::setURL", kError);
    return;
  }
  hasURL_ = true;
  url_ = std::string(url.view());
  urlText_ = urlForErrorText(url.view());
  zqio::Stream* stream = client_ ? client_->openResourceStream(url, zqio::kSynchronousRandomAccess) : nullptr;
  if (!stream) {
    reportMethodError(nullptr, "E_EMBED_CANNOT_OPEN", "vellodoc::PDFDocument::setURL");
    setState(zqdoc::kDocumentFailed);
    return;
  }
  try {
    try {
      receiver_ = std::make_unique<PDFStreamReceiver>(stream, this);
    } catch (const std::bad_alloc&) {
      stream->release();
      velloria::ThrowRuntimeError(velloria::kVellorRuntimeOutOfMemoryErr);
    }
    EngineEntry entry;
    stream->setStreamClient(receiver_.get());
    // The host's streams answer inside this call: opening happens before it returns.
    stream->requestInfo();
  } catch (...) {
    reportCurrentException(nullptr, "PDFDocument::setURL", kFatal, nullptr);
  }
}

void PDFDocument::streamEmpty() {
  reportMethodError(nullptr, "E_EMBED_EMPTY_STREAM", "vellodoc::PDFStreamReceiver::totalLengthReady");
  streamFailed_ = true;
  setState(zqdoc::kDocumentFailed);
}

void PDFDocument::streamLengthReady(uint32_t) {
  try {
    EngineEntry entry;
    dataStore_ = std::make_shared<StreamDataStore>(receiver_.get());
    engine_.reset();
    engine_ = std::make_unique<EngineDocument>(this, dataStore_);
    try {
      auto opened = std::make_shared<Store>(dataStore_);
      if (authenticateWithoutPassword(*opened)) {
        engine_->store = opened;
        adoptStore(opened, "");
      } else if (opened->encrypt_filter() == "Standard") {
        engine_->store = opened;
        if (client_) client_->passwordNeeded();
      } else {
        engine_->store = opened;
        char text[kErrorTextSize];
        formatErrorMessage(text, urlText_, "E_PDF_UNKNOWN_SECURITY_HANDLER", nullptr, opened->encrypt_filter());
        addDocumentError(text);
        setState(zqdoc::kDocumentFailed);
      }
    } catch (const velloria::error& e) {
      if (isSecurityError(e)) {
        reportEngineError(nullptr, "PDFDocument::setCredentials", e, kError, nullptr);
        return;
      }
      openFailed_ = true;
      throw;
    } catch (...) {
      openFailed_ = true;
      throw;
    }
  } catch (...) {
    reportCurrentException(nullptr, "PDFStreamReceiver::totalLengthReady", kFatal, nullptr);
    streamFailed_ = true;
    setState(zqdoc::kDocumentFailed);
  }
}

bool PDFDocument::authenticateWithoutPassword(Store& opened) {
  try {
    return opened.Authenticate("");
  } catch (const velloria::error& e) {
    if (e.code != velloria::kVellorRuntimeCorruptDataErr) throw;
    // A trailer too damaged to be read, or one that names no /Encrypt, leaves nothing to decrypt:
    // the file is read as it stands (its pages found by scanning), as the driver reads it. A
    // damaged /Encrypt stays a failure.
    bool namesEncrypt = false;
    try {
      const velloria::pdf::store::Dictionary trailer = opened.GetTrailer();
      const velloria::pdf::store::Value* encrypt = velloria::pdf::store::Dictionary::FindValue(*trailer.value(), "Encrypt");
      namesEncrypt = encrypt && !encrypt->IsNull();
    } catch (const velloria::error&) {
    }
    if (namesEncrypt) throw;
    opened.SetSecurityHandler(std::make_shared<velloria::pdf::security::NoSecurityHandler>());
    return true;
  }
}

void PDFDocument::adoptStore(std::shared_ptr<Store> opened, const char* password) {
  engine_->installStore(opened);
  try {
    vellodoc::requestPageData(*opened, 0);
  } catch (const velloria::error& e) {
    // The ranges of a damaged linearized file: the store reads what it needs anyway.
    if (e.code == velloria::kVellorRuntimeOutOfMemoryErr) throw;
  }
  int32_t pages = 0;
  try {
    pages = velloria::pdf::document::GetRecoveredPageCount(*opened, opened->repaired());
  } catch (const velloria::error& e) {
    // Damage past the newest cross-reference section shows only when objects are read: the
    // cross-reference data is rebuilt from the file's objects and the pages counted again.
    if (e.code == velloria::kVellorRuntimeOutOfMemoryErr || opened->repaired()) throw;
    auto rebuilt = std::make_shared<Store>(dataStore_, true);
    if (!rebuilt->Authenticate(password)) throw;
    pages = velloria::pdf::document::GetRecoveredPageCount(*rebuilt, true);
    engine_->installStore(rebuilt);
    opened = rebuilt;
  }
  if (pages < 1) velloria::ThrowRuntimeError(velloria::kVellorRuntimeCorruptDataErr);
  try {
    const velloria::pdf::store::Dictionary root = opened->GetTrailer().GetRequiredDictionary("Root");
    portfolio_ = static_cast<bool>(root.GetOptionalDictionary("Collection"));
  } catch (const velloria::error&) {
    reportCurrentException(nullptr, "PDFDocument::setURL", kFatal, nullptr);
  }
  ready_ = true;
  setState(zqdoc::kDocumentReady);
}

void PDFDocument::setDocumentPassword(const zq::String& password) {
  if (!engine_ || !engine_->store) {
    reportMethodError(nullptr, "E_EMBED_CANNOT_OPEN", "vellodoc::PDFDocument::setDocumentPassword");
    return;
  }
  if (password.isNull()) {
    openFailed_ = true;
    return;
  }
  PasswordBuffer text;
  try {
    EngineEntry entry;
    Store& s = *engine_->store;
    const int32_t version =
        s.GetTrailer().GetRequiredDictionary("Encrypt").GetInteger("V", 0);
    if (version == 5) {
      text.setUTF8(password.view());
    } else if (!text.setPDFDocEncoding(password.view())) {
      reportMethodError(nullptr, "W_PDF_STD_SECURITY_PASSWORD", "illegal character in password");
      if (client_) client_->passwordNeeded();
      return;
    }
    const bool passed = s.Authenticate(text.c_str());
    if (passed) {
      adoptStore(engine_->store, text.c_str());
      text.wipe();
    } else {
      text.wipe();
      reportMethodError(nullptr, "W_PDF_STD_SECURITY_PASSWORD", "incorrect password");
      if (client_) client_->passwordNeeded();
    }
  } catch (...) {
    text.wipe();
    reportCurrentException(nullptr, "PDFDocument::setDocumentPassword", kWarning, nullptr);
    setState(zqdoc::kDocumentFailed);
  }
}

void PDFDocument::swapURL(const zq::String& url) {
  zqio::Stream* stream = nullptr;
  if (hasURL_ && receiver_ && client_) stream = client_->openResourceStream(url, zqio::kSynchronousRandomAccess);
  if (!stream) {
    reportInternalError("PDFDocument::swapURL", kFatal);
    return;
  }
  try {
    EngineEntry entry;
    bool grew = false;
    if (!receiver_->swapStream(stream, grew)) {
      reportMethodError(nullptr, "E_EMBED_SWAPPED_STREAM_DIFFERENT", "vellodoc::PDFStreamReceiver::totalLengthReady");
      return;
    }
    urlText_ = urlForErrorText(url.view());
    url_ = std::string(url.view());
    // The saved copy is this file with an update appended: the store reads the new sections.
    if (grew && engine_ && engine_->store) engine_->store->ReloadAfterUpdate();
  } catch (...) {
    reportCurrentException(nullptr, "PDFDocument::swapURL", kError, nullptr);
  }
}

// --- Queries ---

int32_t PDFDocument::getIntPageCount() {
  if (!ready_) return 0;
  try {
    EngineEntry entry;
    const int32_t pages = velloria::pdf::document::GetRecoveredPageCount(*engine_->store, true);
    if (pages < 1) velloria::ThrowRuntimeError(velloria::kVellorRuntimeCorruptDataErr);
    return pages;
  } catch (...) {
    reportCurrentException(nullptr, "PDFDocument::getIntPageCount", kError, nullptr);
    return 0;
  }
}

int PDFDocument::getPermission(zqdoc::PermReqObj object, zqdoc::PermReqOpr operation, int mode) {
  try {
    Store* s = store();
    if (!s) velloria::ThrowRuntimeError(velloria::kVellorRuntimeOperationErr);
    EngineEntry entry;
    return s->CheckPermission(object, operation, mode);
  } catch (...) {
    reportCurrentException(nullptr, "PDFDocument::getPermission", kError, nullptr);
    return zqdoc::kPermissionRefused;
  }
}

zqsec::SecurityHandlerType PDFDocument::getSecurityHandlerType() {
  try {
    Store* s = store();
    if (!s || s->encrypt_filter().empty()) return zqsec::kNoSecurityHandler;
    return s->encrypt_filter().compare(0, 8, "Standard") == 0 ? zqsec::kStandardSecurityHandler
                                                             : zqsec::kOtherSecurityHandler;
  } catch (...) {
    reportCurrentException(nullptr, "PDFDocument::getSecurityHandlerType", kError, nullptr);
    return zqsec::kOtherSecurityHandler;
  }
}

bool PDFDocument::isModified() {
  Store* s = store();
  return s && s->dirty();
}

zqdoc::FieldManager* PDFDocument::getFieldManager() { return fields_.get(); }

void PDFDocument::ensureEngineContext() { velloria::SharedApplicationContext(); }

uint32_t PDFDocument::streamLength() const { return receiver_ ? receiver_->length() : 0; }

zqdoc::Renderer* PDFDocument::createRenderer(zqdoc::RendererClient* client) {
  if (!ready_) return nullptr;
  try {
    velloria::SharedApplicationContext();
    return new PDFRenderer(this, client);
  } catch (...) {
    reportCurrentException(nullptr, "PDFDocument::createRenderer", kError, nullptr);
    return nullptr;
  }
}

}  // namespace vellodoc
