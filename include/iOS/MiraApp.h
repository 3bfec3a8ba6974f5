// The platform's application object: answers the reader core's questions from the device profile,
// the preferences and the bundles, and offers the static services the platform code uses (resource
// bundle, root view controller, keyboard state, the three device-capability flags fixed at first
// use, the version check at launch, the file-error alert).
//
// What lives in the layers above the reader core (the error toasts and alerts, the mail composer,
// the forms toolbar, usage reports) is reached through the protected operations below, which the
// reader's concrete application object supplies.
#pragma once

#include <optional>
#include <functional>
#include <string>
#include <string_view>

#include "platform/foundation/Bundle.h"
#include "platform/foundation/Geometry.h"
#include "platform/foundation/Object.h"
#include "platform/foundation/URL.h"
#include "talvoreader/QorApp.h"
#include "talvoreader/iOS/MiraKeyboardWatcher.h"

namespace mira::ui {
class View;
}

namespace talvoreader {

class QorDocLoaderManager;

// The facts the device-capability flags are decided from.
struct MiraDeviceFacts {
  bool enableEGLRendering = true;     // preference
  bool enableCVBasedTextures = true;  // preference
  std::string hardwareModel;          // "iPad1,1", ...
  bool infoSupportsGPU = false;       // the main bundle's "QorSupportsGPU"
};

struct MiraDeviceFlags {
  bool gpuRendering = false;
  bool cvTextureRendering = false;
  bool memoryMappedTileBuffers = false;
  friend bool operator==(const MiraDeviceFlags&, const MiraDeviceFlags&) = default;
};

class MiraApp : public QorApp {
 public:
  // Registers the object and has the GL context made (when GPU rendering may be used) before any
  // document opens. The bundle may be null when the application package lacks it.
  explicit MiraApp(mira::platform::Ref<mira::platform::Bundle> bundle);
  ~MiraApp() override;

  QorIntegralSize getScreenSize() override;
  double getScreenDPI() override;
  bool isTablet() override;
  int getPreferredViewMode() override;
  bool getNightMode() override;
  zq::String getPlatformName() override;
  void setPreferredViewMode(int mode) override;
  void setNightMode(bool on) override;
  void displayError(QorDocument* document, int errorStringId, bool asToast, const zq::String& detail) override;
  void emailDocument(QorDocument* document, const zq::String& mailToURL) override;
  std::string getAttachmentsDirectory() override { return {}; }
  bool isDocumentEditable(QorDocument*) override { return true; }
  bool isGPURenderingSupported() override;
  const mira::platform::Bundle* getResourceBundle() override { return bundle_.get(); }

  // ---- Static services (the registered object must be a MiraApp) ----
  static const mira::platform::Bundle* resourceBundle();
  // The key window's root view controller; null without a key window.
  static mira::platform::Object* getRootViewController();
  static bool keyboardVisible();
  // The keyboard's frame in the view's coordinates; the zero rectangle for a null view.
  static mira::platform::Rect keyboardFrameInViewCoordinates(const mira::ui::View* view);
  // True on the first launch and after a version change; the version seen is then stored.
  static bool checkAppVersionChanged();
  static bool isSystemVersionBelow8();
  static bool isCVTextureRenderingEnabled();
  // Tests choose the texture-cache tile answer (nullopt: the one fixed at first use).
  static void setCVTextureRenderingForTesting(std::optional<bool> enabled);
  static bool useMemoryMappedTileBuffers();
  // The file URL of the loader manager's document path.
  static zq::String getDocumentFileURL(QorDocLoaderManager* loaderManager);
  // An alert with the error's description and failure reason (the generic texts when missing).
  static void showFileError(const mira::platform::Error& error);
  static void trackDeviceInfoIfAllowed();

  // The GL context could not be made: GPU rendering is off for the rest of the run.
  static void gpuContextUnavailable();
  // The program's own choice of GPU rendering (the window's self-check, or a person's --cpu or
  // --gpu), taken instead of the device facts; set before the application object is made.
  static void setGPURenderingChoice(std::optional<bool> gpu);

  // ---- The decisions behind the capability flags ----
  // GPU rendering before the context is tried: the preference on, not the first iPad or the
  // iPhone 3GS, and the bundle saying yes.
  static bool gpuRenderingAllowed(const MiraDeviceFacts& facts);
  static bool cvTextureRenderingDecision(bool enableCVBasedTextures, bool gpuSupported);
  static bool memoryMappedTileDecision(bool gpuSupported, bool cvTextureRendering, std::string_view model);
  // All three, with `createContext` asked only when GPU rendering is allowed.
  static MiraDeviceFlags deviceFlagsFor(const MiraDeviceFacts& facts, const std::function<bool()>& createContext);
  // NSString boolValue of an information-list value: true, non-zero numbers, or text starting
  // (after white space and a sign) with Y, y, T, t or a non-zero digit.
  static bool infoBoolValue(const mira::platform::Value& value);

  // The watcher the static keyboard services read.
  MiraKeyboardWatcher& keyboardWatcher() { return *keyboardWatcher_; }

 protected:
  // Services of the layers above, which the reader's application object may supply. By default an
  // error is shown through the error presentation (a toast, or an alert whose dismissal ends the
  // document's load), an alert through the alert wrapper and a mail through the mail share; the
  // others do nothing.
  // Shows the message of a reader error code as a toast or an alert.
  virtual void presentErrorMessage(QorDocument* document, int errorStringId, bool asToast, const std::string& detail);
  // A one-button alert.
  virtual void showAlert(const std::string& title, const std::string& message);
  // The mail composer with the file attached under the title, addressed from the mail-to URL.
  virtual void emailFileAtURL(const mira::platform::URL& file, const std::string& title,
                              const mira::platform::URL* mailTo);
  // Height in points of the forms toolbar shown over the keyboard.
  virtual double keyboardToolbarHeight() { return kDefaultKeyboardToolbarHeight; }
  // Sends the device-information report.
  virtual void trackDeviceInfo() {}
  // Localized texts of the alert fallbacks.
  virtual std::string localizedString(const char* key) { return key; }

 public:
  static constexpr double kDefaultKeyboardToolbarHeight = 44;

 private:
  static MiraApp& shared();

  mira::platform::Ref<mira::platform::Bundle> bundle_;
  mira::platform::Ref<MiraKeyboardWatcher> keyboardWatcher_;
};

}  // namespace talvoreader
