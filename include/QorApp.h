// The reader core's one application object: starts the engine interface layer and the document
// thread, answers the core's platform questions through the platform subclass, and keeps a
// permission table per open document.
#pragma once

#include <array>
#include <list>
#include <mutex>
#include <string>

#include "platform/foundation/Bundle.h"
#include "talvoreader/QorRunnable.h"
#include "zq/Handles.h"

namespace talvoreader {

class QorDocument;

// Screen size in pixels.
struct QorIntegralSize {
  int32_t width = 0;
  int32_t height = 0;
};

class QorApp {
 public:
  static constexpr int kPermissionObjects = 3;     // stored rows: objects 0 to 2
  static constexpr int kPermissionOperations = 7;  // stored columns: operations 0 to 6
  using PermissionTable = std::array<std::array<bool, kPermissionOperations>, kPermissionObjects>;

  QorApp();
  virtual ~QorApp();
  QorApp(const QorApp&) = delete;
  QorApp& operator=(const QorApp&) = delete;

  virtual QorIntegralSize getScreenSize() = 0;
  virtual double getScreenDPI() = 0;
  virtual bool isTablet() = 0;
  virtual int getPreferredViewMode() = 0;
  virtual bool getNightMode() = 0;
  virtual zq::String getPlatformName() = 0;
  virtual void setPreferredViewMode(int mode) = 0;
  virtual void setNightMode(bool on) = 0;
  virtual void displayError(QorDocument* document, int errorStringId, bool asToast, const zq::String& detail) = 0;
  // 0 commenting, 1 form filling, 4 saving a copy under another name.
  virtual bool isFeatureSupported(int feature) { return feature == 0 || feature == 1 || feature == 3; }
  virtual bool isTilePreCachingSuppressed() { return false; }
  virtual void emailDocument(QorDocument* document, const zq::String& mailToURL) = 0;
  virtual std::string getAttachmentsDirectory() = 0;
  virtual bool isReadOnlyPath(const std::string& /*path*/) { return false; }
  virtual bool isDocumentEditable(QorDocument* document) = 0;
  virtual bool isGPURenderingSupported() { return false; }
  // The viewer's resource bundle ("RODEduravResources.bundle"), kept for the life of the process;
  // the platform's application object answers it. Null when the application package lacks it.
  virtual const mira::platform::Bundle* getResourceBundle() { return nullptr; }

  // Stores the application object; once per process.
  static void Register(QorApp* app);
  // The registered object; the consistency stop before Register.
  static QorApp& Get();
  // The registered object or null.
  static QorApp* GetIfRegistered();

  // The path is the attachments folder itself or lies below it.
  static bool isAttachmentDoc(const std::string& path);

  // The application policy for a document at the path.
  bool isOperationAllowedForPath(const std::string& path, int object, int operation);
  // Builds the document's table (document thread only).
  void IntializePermissionInfo(QorDocument* document);
  // The table look-up; any thread.
  bool isOperationPermitted(QorDocument* document, int object, int operation, bool requireEditable);
  void removePermissionInfo(QorDocument* document);

  // Shows an error on the UI thread, from any thread.
  static void displayErrorDialog(QorDocument* document, int errorStringId, bool asToast, const zq::String& detail);

 private:
  struct PermissionEntry {
    QorDocument* document;
    PermissionTable permissions;
  };
  std::mutex permissionLock_;
  std::list<PermissionEntry> permissions_;  // guarded by permissionLock_
};

// Carries an error to the UI thread, where the application object displays it.
class QorDisplayErrorDialogRunnable final : public QorRunnable {
 public:
  QorDisplayErrorDialogRunnable(QorDocument* document, int errorStringId, bool asToast, const zq::String& detail)
      : QorRunnable(document), errorStringId_(errorStringId), asToast_(asToast), detail_(detail) {}
  void operator()() override { QorApp::Get().displayError(document_, errorStringId_, asToast_, detail_); }

 private:
  int errorStringId_;
  bool asToast_;
  zq::String detail_;
};

}  // namespace talvoreader
