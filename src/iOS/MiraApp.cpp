/*
 * Serves the reader core with facts about the screen, device and preferences, and gives the iOS
 * layers static services for alerts, mail, keyboard state and rendering choices. The constructor
 * registers the object with QorApp, and shared() finds it again there. Preferences, hardware model
 * and an Info.plist value decide whether the GPU may be used; a context reported as unavailable
 * then overrides that answer. The texture and tile buffer choices build on the GPU answer and are
 * kept from their first use, so overrides have to be set before anything asks.
 */
#include "talvoreader/iOS/MiraApp.h"

#include <atomic>
#include <optional>
#include <cctype>
#include <cstdlib>
#include <mutex>
#include <utility>

#include "BuildingBlocks/iOS/UIKit/MiraMailShare.h"
#include "BuildingBlocks/iOS/UIKit/QorAlertView.h"
#include "platform/foundation/ConsistencyFailure.h"
#include "platform/foundation/DeviceProfile.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/uikit/Screen.h"
#include "platform/uikit/View.h"
#include "platform/uikit/Window.h"
#include "talvoreader/QorDocLoaderManager.h"
#include "talvoreader/QorDocument.h"
#include "talvoreader/QorPrefs.h"
#include "talvoreader/QorUtils.h"
#include "talvoreader/iOS/MiraGLES2Context.h"
#include "reader_ios_src/MiraErrorPresentation.h"
#include "talvoreader/iOS/NSString+RODEdurav.h"

namespace talvoreader {

using mira::platform::Bundle;
using mira::platform::Rect;
using mira::platform::Ref;
using mira::platform::Value;

namespace {

// Compared with the whole model text. This model is refused both GPU rendering and memory-mapped
// tiles, the iPhone below GPU rendering alone.
constexpr const char* kFirstIPad = "iPad1,1";
constexpr const char* kIPhone3GS = "iPhone2,1";

// Goes from false to true and not back, so the GPU answer can be withdrawn while the app runs but
// not restored.
std::atomic<bool> gContextUnavailable{false};
std::atomic<int> gGPUChoice{-1};  // -1 the device facts decide, else 0 or 1

const std::string& HardwareModel() { return mira::ui::Screen::mainScreen().profile().model; }

MiraDeviceFacts CurrentFacts() {
  QorPrefs& prefs = QorPrefs::shared();
  MiraDeviceFacts facts;
  facts.enableEGLRendering = prefs.get_enableEGLRendering();
  facts.enableCVBasedTextures = prefs.get_enableCVBasedTextures();
  facts.hardwareModel = HardwareModel();
  facts.infoSupportsGPU = MiraApp::infoBoolValue(Bundle::main().objectForInfoDictionaryKey("QorSupportsGPU"));
  return facts;
}

// The GPU answer before the context is tried, fixed at first use.
bool GPURenderingAllowedOnce() {
  // The initializer of a local static runs once, even with several threads calling. A choice
  // stored in gGPUChoice after that has no effect for the rest of the process.
  static const bool allowed = gGPUChoice.load(std::memory_order_acquire) >= 0
                                  ? gGPUChoice.load(std::memory_order_acquire) == 1
                                  : MiraApp::gpuRenderingAllowed(CurrentFacts());
  return allowed;
}

}  // namespace

MiraApp::MiraApp(Ref<Bundle> bundle) : bundle_(std::move(bundle)) {
  keyboardWatcher_ = mira::platform::make<MiraKeyboardWatcher>([this] { return keyboardToolbarHeight(); });
  // Registration comes before the context is made, so that QorApp::Get() already answers with this
  // object during that work.
  QorApp::Register(this);
  // Made now, before any document opens; the first use of the GPU flag, so it is fixed at launch.
  (void)MiraGLES2Context::sharedInstance();
}

MiraApp::~MiraApp() {
  // The watcher's callback holds a bare this, so the watcher is released first, while the rest of
  // the object is still whole.
  keyboardWatcher_ = nullptr;
  bundle_ = nullptr;
}

MiraApp& MiraApp::shared() {
  // The registered app may be of another class; the cast then gives null and the consistency
  // failure is raised instead of returning a wrong reference.
  auto* app = dynamic_cast<MiraApp*>(&QorApp::Get());
  if (!app) MIRA_CONSISTENCY_FAILURE();
  return *app;
}

// ---- Answers to the reader core ----

QorIntegralSize MiraApp::getScreenSize() {
  const mira::ui::Screen& screen = mira::ui::Screen::mainScreen();
  const Rect bounds = screen.bounds();
  // Bounds times scale, with the fraction cut off: 375 x 667 at scale 2 gives 750 x 1334.
  return {static_cast<int32_t>(bounds.size.width * screen.scale()),
          static_cast<int32_t>(bounds.size.height * screen.scale())};
}

// A nominal density derived from the scale alone, not a measured one: scale 2 gives 320.
double MiraApp::getScreenDPI() { return mira::ui::Screen::mainScreen().scale() * 160.0; }

bool MiraApp::isTablet() {
  return mira::ui::Screen::mainScreen().profile().idiom == mira::platform::UserInterfaceIdiom::Pad;
}

int MiraApp::getPreferredViewMode() {
  const int32_t mode = QorPrefs::shared().get_pdfViewMode();
  // Zero and negative stored values are answered as mode 1; the preference itself is left
  // unchanged.
  return mode <= 0 ? 1 : mode;
}

bool MiraApp::getNightMode() { return QorPrefs::shared().get_nightMode(); }

zq::String MiraApp::getPlatformName() { return zq::String("iOS"); }

void MiraApp::setPreferredViewMode(int mode) { QorPrefs::shared().set_pdfViewMode(mode); }

void MiraApp::setNightMode(bool on) { QorPrefs::shared().set_nightMode(on); }

void MiraApp::displayError(QorDocument* document, int errorStringId, bool asToast, const zq::String& detail) {
  presentErrorMessage(document, errorStringId, asToast, stringWithZQString(&detail));
}

void MiraApp::emailDocument(QorDocument* document, const zq::String& mailToURL) {
  QorDocLoaderManager* loader = document ? document->getLoaderManager() : nullptr;
  if (!loader) return;
  // The mail carries what the user sees, changes included.
  loader->saveDocument(false);
  const std::string& path = document->getFilePath();
  const size_t slash = path.rfind('/');
  // "/a/b.pdf" gives "b.pdf"; a path without a slash is used whole.
  const std::string title = slash == std::string::npos ? path : path.substr(slash + 1);
  const auto mailTo = mira::platform::URL::URLWithString(mailToURL.view());
  // The address is passed as null when the text gives no URL. Otherwise it points into a local
  // that ends with this method, so a receiver that needs it later must copy it.
  emailFileAtURL(mira::platform::URL::fileURLWithPath(path), title, mailTo ? &*mailTo : nullptr);
}

zq::String MiraApp::getDocumentFileURL(QorDocLoaderManager* loaderManager) {
  if (!loaderManager) return zq::String("");
  return utils::pathToFileURL(loaderManager->getFilePath());
}

bool MiraApp::isGPURenderingSupported() {
  // The first part is fixed at first use, the second is read on each call, so the answer can
  // change from true to false but not the other way.
  return GPURenderingAllowedOnce() && !gContextUnavailable.load(std::memory_order_acquire);
}

void MiraApp::setGPURenderingChoice(std::optional<bool> gpu) {
  // An empty optional hands the decision back to the device facts. This counts only until
  // GPURenderingAllowedOnce has run, which the constructor already brings about.
  gGPUChoice.store(gpu ? (*gpu ? 1 : 0) : -1, std::memory_order_release);
}

// Changes isGPURenderingSupported from the next call on. Texture and tile decisions already kept
// in their statics do not follow.
void MiraApp::gpuContextUnavailable() { gContextUnavailable.store(true, std::memory_order_release); }

// ---- Static services ----

const Bundle* MiraApp::resourceBundle() { return shared().bundle_.get(); }

mira::platform::Object* MiraApp::getRootViewController() {
  mira::ui::Window* window = mira::ui::Window::keyWindow();
  return window ? window->rootViewController.get() : nullptr;
}

bool MiraApp::keyboardVisible() { return shared().keyboardWatcher_->keyboardVisible(); }

Rect MiraApp::keyboardFrameInViewCoordinates(const mira::ui::View* view) {
  const Rect frame = shared().keyboardWatcher_->keyboardFrame();
  if (!view) return Rect{};
  return view->convertRectFromView(frame, nullptr);
}

bool MiraApp::checkAppVersionChanged() {
  const Value& version = Bundle::main().objectForInfoDictionaryKey("CFBundleShortVersionString");
  const std::string current = version.asString() ? *version.asString() : std::string();
  QorPrefs& prefs = QorPrefs::shared();
  const std::optional<std::string> seen = prefs.get_appVersionPref();
  // With no stored version, as on a first launch, the answer is true. The new version is stored
  // before returning, so a second call in the same run answers false.
  if (seen && *seen == current) return false;
  prefs.set_appVersionPref(current);
  // Written out at once, so that an app ended soon afterwards does not report the same change
  // again.
  mira::platform::UserDefaults::standardUserDefaults().synchronize();
  return true;
}

bool MiraApp::isSystemVersionBelow8() {
  // Compares numbers, not text, so "10.3" is not below 8. Parsing stops at the second dot: "7.1.2"
  // is read as 7.1. Text without a leading number reads as 0 and counts as below 8.
  return std::strtof(mira::ui::Screen::mainScreen().profile().systemVersion.c_str(), nullptr) < 8.0f;
}

namespace {
std::atomic<int> gCVTextureOverride{-1};  // -1 the decision at first use, else 0 or 1
}  // namespace

void MiraApp::setCVTextureRenderingForTesting(std::optional<bool> enabled) {
  gCVTextureOverride.store(enabled ? (*enabled ? 1 : 0) : -1, std::memory_order_release);
}

bool MiraApp::isCVTextureRenderingEnabled() {
  // Checked ahead of the static on every call, so an override works at any time, and clearing it
  // brings back the kept decision.
  if (const int o = gCVTextureOverride.load(std::memory_order_acquire); o >= 0) return o == 1;
  static const bool enabled =
      cvTextureRenderingDecision(QorPrefs::shared().get_enableCVBasedTextures(), QorApp::Get().isGPURenderingSupported());
  return enabled;
}

bool MiraApp::useMemoryMappedTileBuffers() {
  // Whatever isCVTextureRenderingEnabled answers at this first call, a test override included,
  // stays built into this result.
  static const bool used = memoryMappedTileDecision(QorApp::Get().isGPURenderingSupported(),
                                                    isCVTextureRenderingEnabled(), HardwareModel());
  return used;
}

void MiraApp::showFileError(const mira::platform::Error& error) {
  MiraApp& app = shared();
  // asString gives null for a value that isn't text, so title and message each fall back to a
  // localized text when missing or empty.
  const std::string* description = error.userInfo["NSLocalizedDescription"].asString();
  const std::string* reason = error.userInfo["NSLocalizedFailureReason"].asString();
  app.showAlert(description && !description->empty() ? *description : app.localizedString("IDS_ERROR_TITLE_STR"),
                reason && !reason->empty() ? *reason : app.localizedString("IDS_ERR_GENERIC_ERROR"));
}

void MiraApp::trackDeviceInfoIfAllowed() {
  if (QorPrefs::shared().get_allowTracking()) shared().trackDeviceInfo();
}

// ---- Decisions ----

bool MiraApp::gpuRenderingAllowed(const MiraDeviceFacts& facts) {
  if (!facts.enableEGLRendering) return false;
  if (facts.hardwareModel == kFirstIPad || facts.hardwareModel == kIPhone3GS) return false;
  return facts.infoSupportsGPU;
}

bool MiraApp::cvTextureRenderingDecision(bool enableCVBasedTextures, bool gpuSupported) {
  return enableCVBasedTextures && gpuSupported;
}

bool MiraApp::memoryMappedTileDecision(bool gpuSupported, bool cvTextureRendering, std::string_view model) {
  // With a GPU, mapped buffers are used only together with CV textures: GPU true and CV false
  // gives false. Without a GPU they are used on every model but the first iPad.
  return (!gpuSupported || cvTextureRendering) && model != kFirstIPad;
}

MiraDeviceFlags MiraApp::deviceFlagsFor(const MiraDeviceFacts& facts, const std::function<bool()>& createContext) {
  MiraDeviceFlags flags;
  // createContext runs only when the facts allow the GPU, and an empty function counts as a failed
  // context. The later flags use this outcome rather than the facts: a failed context gives no GPU
  // and no CV textures, but mapped tiles unless the model is the first iPad.
  flags.gpuRendering = gpuRenderingAllowed(facts) && createContext && createContext();
  flags.cvTextureRendering = cvTextureRenderingDecision(facts.enableCVBasedTextures, flags.gpuRendering);
  flags.memoryMappedTileBuffers =
      memoryMappedTileDecision(flags.gpuRendering, flags.cvTextureRendering, facts.hardwareModel);
  return flags;
}

// Tries boolean, then number, then text; a value of any other kind is false. For text, leading
// spaces, one sign and zeros are skipped and the next character decides: " -007" stops at 7 and is
// true, "000" runs out and is false, "no" is false.
bool MiraApp::infoBoolValue(const Value& value) {
  if (const auto b = value.asBool()) return *b;
  if (const auto n = value.numberValue()) return *n != 0;
  if (const std::string* s = value.asString()) {
    size_t i = 0;
    while (i < s->size() && std::isspace(static_cast<unsigned char>((*s)[i]))) ++i;
    if (i < s->size() && ((*s)[i] == '+' || (*s)[i] == '-')) ++i;
    while (i < s->size() && (*s)[i] == '0') ++i;
    if (i >= s->size()) return false;
    const char c = (*s)[i];
    return c == 'Y' || c == 'y' || c == 'T' || c == 't' || (c >= '1' && c <= '9');
  }
  return false;
}

// ---- Services of the layers above: the defaults ----

void MiraApp::presentErrorMessage(QorDocument* document, int errorStringId, bool asToast, const std::string& detail) {
  // The namespace qualifier selects the free function; without it the method would call itself
  // without end.
  talvoreader::presentErrorMessage(document, errorStringId, asToast, detail);
}

void MiraApp::showAlert(const std::string& title, const std::string& message) {
  QorAlertView::showAlertWithTitle(title, message);
}

void MiraApp::emailFileAtURL(const mira::platform::URL& file, const std::string& title,
                             const mira::platform::URL* mailTo) {
  MiraMailShare::shared().emailFileAtURL(file, title, mailTo);
}

}  // namespace talvoreader
