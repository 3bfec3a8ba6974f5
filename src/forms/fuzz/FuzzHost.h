// What a forms fuzzer's open document reaches of the application and of its loader: an application
// of a tablet that records mail hand-overs only, and a loader that answers a password prompt with a
// cancel.
#pragma once

#include "talvoreader/QorApp.h"
#include "talvoreader/QorDocLoaderManager.h"
#include "talvoreader/QorDocument.h"
#include "talvoreader/QorThreadManager.h"

namespace forms_fuzz {

class FuzzApp : public talvoreader::QorApp {
 public:
  FuzzApp() { QorApp::Register(this); }
  talvoreader::QorIntegralSize getScreenSize() override { return {1024, 768}; }
  double getScreenDPI() override { return 132; }
  bool isTablet() override { return true; }
  int getPreferredViewMode() override { return 1; }
  bool getNightMode() override { return false; }
  zq::String getPlatformName() override { return zq::String("fuzz"); }
  void setPreferredViewMode(int) override {}
  void setNightMode(bool) override {}
  void displayError(talvoreader::QorDocument*, int, bool, const zq::String&) override {}
  void emailDocument(talvoreader::QorDocument*, const zq::String&) override { ++mailed; }
  std::string getAttachmentsDirectory() override { return "/nonexistent/attachments"; }
  bool isDocumentEditable(talvoreader::QorDocument*) override { return true; }
  int mailed = 0;
};

class FuzzLoader : public talvoreader::QorDocLoaderManager {
 public:
  FuzzLoader() : QorDocLoaderManager(zq::String(""), zq::String(""), 0) {}
  void standardDocLoaded(talvoreader::QorDocument*) override {}
  void portfolioLoaded(talvoreader::QorDocument*) override {}
  void documentLoadFailed(talvoreader::QorDocument*) override {}
  void storeLastViewedPosition(const talvoreader::QorLastViewedPosition&) override {}
  void requestDocumentPasswordFromUser(talvoreader::QorStandardSecurityCallback* callback) override {
    callback->cancelled = true;
    talvoreader::QorThreadManager::notifyBackgroundThread();
  }
};

}  // namespace forms_fuzz
