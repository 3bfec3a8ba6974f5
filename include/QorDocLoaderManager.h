// The loader manager: owns one open document from the path it is made with, posts its opening to
// the document thread, carries state changes, saves, file swaps and the final deletion there, and
// hears the outcome of the open on the UI thread. Also the password callback it fills for one
// request.
#pragma once

#include <cstdint>
#include <string>

#include "talvoreader/QorDocument.h"
#include "talvoreader/QorLastViewedPosition.h"
#include "zq/Handles.h"

namespace talvoreader {

// One password request: the loader fills the password or sets cancelled, then calls
// QorThreadManager::notifyBackgroundThread (or answers through answer()). The password bytes are
// wiped when the callback goes.
class QorStandardSecurityCallback {
 public:
  // Answers `request` with `password`, or as cancelled when null, and wakes the document thread,
  // while the document thread still waits on it; false (nothing touched) once it no longer does: a
  // prompt that outlives its request (cancelled when the application ended) answers nothing.
  static bool answer(QorStandardSecurityCallback* request, const std::string* password);
  // Whether the document thread waits on `request`.
  static bool isWaiting(const QorStandardSecurityCallback* request);
  // Answers every request a document thread waits on as cancelled: the application is ending and
  // its prompts will never be answered.
  static void cancelWaitingRequests();
  // The document thread's side: a request enters the waiting list before it is posted and leaves
  // it once the thread has woken.
  void beginWaiting();
  void endWaiting();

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
  // Set before the prompt is made when an earlier password of this open was wrong.
  bool isRetry = false;

 private:
  std::string password_;
};

// Open option: never ask the user for a password; every request is answered as cancelled.
inline constexpr uint32_t kOpenOptionNoPasswordPrompt = 4;

// Every operation runs on the UI thread.
class QorDocLoaderManager {
 public:
  // Makes the document (state 1, not loaded) with the path and this manager. The open is posted
  // separately, by requestOpen.
  QorDocLoaderManager(const zq::String& filePath, const zq::String& cobaltfenAssetID, uint32_t openOptions);
  // Deletes the document on the document thread and waits for it.
  virtual ~QorDocLoaderManager();
  QorDocLoaderManager(const QorDocLoaderManager&) = delete;
  QorDocLoaderManager& operator=(const QorDocLoaderManager&) = delete;

  // The outcome of the open: a standard document, a portfolio, or a failed or abandoned open.
  virtual void standardDocLoaded(QorDocument* document) = 0;
  virtual void portfolioLoaded(QorDocument* document) = 0;
  virtual void documentLoadFailed(QorDocument* document) = 0;
  virtual void storeLastViewedPosition(const QorLastViewedPosition& position) = 0;
  // 1 active, 2 inactive (saves), 3 closed (cancels, stops painting, remembers the position, clears
  // the caches and saves with flattening). The same state again does nothing.
  virtual void setDocumentState(DocumentState state);
  virtual void appPause() {}
  virtual void appResume() {}
  // Shows the password prompt; the prompt later fills the callback and notifies the document thread.
  virtual void requestDocumentPasswordFromUser(QorStandardSecurityCallback* callback) = 0;
  // The last component of the document's path; the whole path when it has no "/".
  virtual zq::String getFileName();
  virtual zq::String getCobaltfenAssetID() { return cobaltfenAssetID_; }
  virtual void documentWillClose() {}
  virtual void trackAnalyticsEvent(const std::string& /*event*/) {}

  // Posts the document's open to the document thread.
  void requestOpen();
  // Saves a standard document that has a view manager, waiting for the document thread; flattening
  // first when asked. A modified document that could not be written is reported to the user
  // (error 14 as a toast); the file is left as it was.
  void saveDocument(bool flatten);
  // Remembers the position for the old path, then moves the document to the new path.
  void swapFilePath(const zq::String& newPath);
  // The password runnable's request: sets the password-requested flag; with the no-prompt option
  // the request is cancelled at once, otherwise the user is asked.
  void requestDocumentPassword(QorStandardSecurityCallback* callback);

  QorDocument* getDocument() const { return document_; }
  const zq::String& getFilePath() const { return filePath_; }
  uint32_t getOpenOptions() const { return openOptions_; }
  bool passwordRequested() const { return passwordRequested_; }
  bool saved() const { return saved_; }

 protected:
  void setCobaltfenAssetID(const zq::String& assetID) { cobaltfenAssetID_ = zq::String(std::string(assetID.view())); }

 private:
  zq::String filePath_;
  uint32_t openOptions_;
  QorDocument* document_;
  zq::String cobaltfenAssetID_;
  bool passwordRequested_ = false;
  bool saved_ = false;
};

}  // namespace talvoreader
