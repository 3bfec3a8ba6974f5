// What an open document tells the screen that is opening it: the loader manager's hooks, answered
// on the UI thread, and the password callback it fills for one request.
#pragma once

#include <string>

namespace talvoreader {

class QorDocument;

// One password request: the loader fills the password or sets cancelled, then calls
// QorThreadManager::notifyBackgroundThread. The password bytes are wiped when the callback goes.
class QorStandardSecurityCallback {
 public:
  QorStandardSecurityCallback() = default;
  ~QorStandardSecurityCallback() { wipePassword(); }
  QorStandardSecurityCallback(const QorStandardSecurityCallback&) = delete;
  QorStandardSecurityCallback& operator=(const QorStandardSecurityCallback&) = delete;

  void setPassword(const std::string& password);
  const std::string& password() const { return password_; }
  // Overwrites every byte the password held, then empties it.
  void wipePassword();

  bool cancelled = false;
  bool answered = false;

 private:
  std::string password_;
};

class QorDocLoaderManager {
 public:
  virtual ~QorDocLoaderManager() = default;
  // The document opened as a standard document (kind 1) or as a portfolio (kind 2).
  virtual void standardDocLoaded(QorDocument* document) = 0;
  virtual void portfolioLoaded(QorDocument* document) = 0;
  // Asks the user; must end with notifyBackgroundThread, answered or cancelled.
  virtual void requestDocumentPassword(QorStandardSecurityCallback* callback) = 0;
  // The open failed after a fatal error (a cancelled password request).
  virtual void documentLoadFailed(QorDocument* document) = 0;
};

}  // namespace talvoreader
