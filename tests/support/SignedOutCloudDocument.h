// A window test's fixture for a person with a document in the cloud store who has not signed in
// yet: the reference services server with a fresh account whose root folder holds the document
// (put there as a client of the store does), and a home for `mira app` whose preferences name that
// server and hold the usage-figures question answered. Skips where window tests cannot run or
// there is no curl. And the person's route from the first screen to the open document: Cloud Files,
// the get-started page, the sign-in form, the document's row of the cloud list.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <utility>

#include "Corpus.h"
#include "Process.h"
#include "ScratchDir.h"
#include "ServicesServer.h"
#include "TabletScreens.h"
#include "WindowSession.h"

namespace mira::testkit {

class SignedOutCloudDocument : public ::testing::Test {
 protected:
  // Points of the tablet's screen: the first row of the cloud list.
  static constexpr double kFirstRowX = 478, kFirstRowY = 121;

  // The store's copy of `document` is called `storedName`; the scratch folder's name begins with
  // `scratchPrefix`.
  SignedOutCloudDocument(const std::string& scratchPrefix, std::filesystem::path document, std::string storedName)
      : dir(scratchPrefix), document(std::move(document)), storedName_(std::move(storedName)) {}

  void SetUp() override {
    if (auto why = WindowSession::unavailable()) GTEST_SKIP() << *why;
    if (!HaveTool("curl")) GTEST_SKIP() << "no curl to put the document into the store";
    ASSERT_TRUE(server.running());
    user = server.addUser();
    ASSERT_FALSE(user.empty());
    home = dir.path / "home";
    std::filesystem::create_directories(home);
    ASSERT_TRUE(server.configureSignedOutApp(defaults().string()));
    assetID = server.putDocument(user, document.string(), storedName_);
    ASSERT_FALSE(assetID.empty()) << "the store did not take " << document;
  }

  // The preferences file of the home.
  std::filesystem::path defaults() const { return home / "defaults.json"; }
  // Adds `entries` ("\"key\": value," each) at the head of the preferences; false when the file
  // holds no object.
  bool AddDefaults(const std::string& entries) const {
    std::string text = ReadFileBytes(defaults());
    const size_t brace = text.find('{');
    if (brace == std::string::npos) return false;
    text.insert(brace + 1, "\n  " + entries);
    std::ofstream(defaults(), std::ios::binary | std::ios::trunc) << text;
    return true;
  }

  // Whether the server's request log holds `part` within `seconds` (looked at five times a second).
  bool Requested(const std::string& part, int seconds = 30) const {
    return WindowSession::waitFor([&] { return server.requestLog().find(part) != std::string::npos; }, seconds);
  }

  // From the first screen through Cloud Files and the get-started page to the sign-in form, filled
  // in and sent.
  void SignIn(WindowSession& session) const {
    WindowSession::pause(1500);
    session.click(tablet::kCloudRowX, tablet::kCloudRowY);
    WindowSession::pause(1500);
    session.click(tablet::kGetStartedX, tablet::kGetStartedY);
    WindowSession::pause(1500);
    tablet::FillSignInForm(session, user, ServicesServer::kPassword);
  }

  // Signs in and opens the store's document from the cloud list: once the store has sent it, and
  // the screen has had time to show it.
  void SignInAndOpen(WindowSession& session) const {
    SignIn(session);
    ASSERT_TRUE(Requested("\"/api/folders/")) << "no cloud listing after the sign-in";
    WindowSession::pause(1500);
    session.click(kFirstRowX, kFirstRowY);
    ASSERT_TRUE(Requested("/download/assets/" + assetID)) << "the document was not downloaded";
    WindowSession::pause(2500);
  }

  ServicesServer server;
  ScratchDir dir;
  std::filesystem::path home, document;
  std::string user, assetID;

 private:
  std::string storedName_;
};

}  // namespace mira::testkit
