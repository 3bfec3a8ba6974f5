// The file-list entries' tests: an application object that records the alerts it is asked to show,
// the application bundle the build made as the main bundle (icons and texts), and this process's
// own Documents, data and defaults folders, all set up before the first test.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../AppSessionSupport.h"
#include "platform/foundation/Bundle.h"
#include "platform/uikit/Screen.h"
#include "talvoreader/iOS/MiraApp.h"
#include "testkit/Corpus.h"

namespace library_test {

// The application of the built bundle (app_session_test::ProfileApp), recording its alerts.
class LibraryApp : public app_session_test::ProfileApp {
 public:
  // "title | message" of every alert, oldest first.
  std::vector<std::string> alerts;

 protected:
  void showAlert(const std::string& title, const std::string& message) override { alerts.push_back(title + " | " + message); }
};

// The process's application object.
LibraryApp& app();

}  // namespace library_test
