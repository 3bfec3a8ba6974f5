// The reader core's two threads: the static facade through which every part posts, waits, cancels
// and pauses, the abstract document thread and thread manager beneath it (realised by the platform
// files), and the engine scope every document-thread runnable runs in.
#pragma once

#include <atomic>
#include <functional>

#include "talvoreader/QorDocument.h"
#include "talvoreader/QorRunnable.h"

namespace talvoreader {

// The document thread: takes queued wrappers first in, first out, and keeps the cancel counters.
class QorThread {
 public:
  virtual ~QorThread() = default;
  virtual void start() = 0;
  // Ends the thread's loop and waits until it has ended (never called on the thread itself).
  virtual void stop() = 0;
  virtual void setLowPriority() = 0;
  virtual void setNormalPriority() = 0;
  virtual void pause() = 0;
  virtual void resume() = 0;
  virtual void wait() = 0;
  virtual void notify() = 0;
  virtual void postMessage(QorRunnableWrapper* wrapper, bool wait) = 0;
  virtual void postCancelMarker(QorRunnableWrapper* wrapper) = 0;
  virtual void messageCancelled(QorDocument* document, QorDocument::DocID id, RunnableType type) = 0;
  virtual bool shouldCancelMessage(QorDocument::DocID id, RunnableType type) = 0;
  // True on the document thread itself.
  virtual bool isCurrentThread() const = 0;

  RunnableType currentType() const { return currentType_.load(std::memory_order_acquire); }
  void setCurrentType(RunnableType t) { currentType_.store(t, std::memory_order_release); }

 private:
  std::atomic<RunnableType> currentType_{kRunnableTypeNone};
};

class QorThreadManager {
 public:
  // Owns the document thread.
  explicit QorThreadManager(QorThread* thread) : thread_(thread) {}
  virtual ~QorThreadManager();
  QorThreadManager(const QorThreadManager&) = delete;
  QorThreadManager& operator=(const QorThreadManager&) = delete;

  virtual void postToUIThread(QorRunnableWrapper* wrapper, bool wait) = 0;
  virtual void postToUIThreadDelayed(QorRunnableWrapper* wrapper, unsigned milliseconds) = 0;
  virtual bool isUIThreadImpl() = 0;
  virtual bool isJSThreadImpl() = 0;

  QorThread* thread() const { return thread_; }

  // --- the static facade ---
  static void initThreadManager();
  static void startBackgroundThread();
  static void stopBackgroundThread();
  static bool isBackgroundThreadPaused();
  static void pauseBackgroundThread();
  static void resumeBackgroundThread();
  static void waitBackgroundThread();
  static void notifyBackgroundThread();
  static void postToUIThread(QorRunnableSmartPtr runnable);
  static void postToUIThreadDelayed(QorRunnableSmartPtr runnable, int milliseconds);
  static void postToBackgroundThread(QorRunnableSmartPtr runnable);
  static void postToBackgroundThreadAndWait(QorRunnableSmartPtr runnable);
  static void cancelMessages(QorDocument* document, RunnableType type, bool interrupt);
  static bool shouldCancelMessage(QorDocument::DocID id, RunnableType type);
  static bool isUIThread();
  static bool isJSThread();
  // True on the document thread (false when there is no thread manager).
  static bool isBackgroundThread();
  static void setCurrentBackgroundRunnableType(RunnableType type);
  static RunnableType getCurrentBackgroundRunnableType();
  static void postFunctionToUIThread(QorDocument* document, std::function<void()> fn);
  static void postFunctionToUIThreadDelayed(QorDocument* document, std::function<void()> fn, int milliseconds);
  static void postFunctionToBackgroundThread(QorDocument* document, std::function<void()> fn);
  static void postFunctionToBackgroundThreadAndWait(QorDocument* document, std::function<void()> fn);
  static void cancelTileMessages(QorDocument* document);
  static void cancelAllDocumentMessages(QorDocument* document);

  // Whether a thread manager exists (between initThreadManager and stopBackgroundThread).
  static bool exists();

  // How the platform's queues hand a wrapper over: run or skip it, give back its reference and
  // delete the cell. Document thread: the pause gate is the platform's; then this.
  static void handleBackgroundMessage(QorRunnableWrapper* wrapper);
  static void handleUIMessage(QorRunnableWrapper* wrapper);

 private:
  QorThread* thread_;
  std::atomic<bool> paused_{false};
};

// Made by the platform files (reader_ios): the platform thread manager with its document thread.
QorThreadManager* createPlatformThreadManager();

// The engine's per-thread context for as long as the scope lives.
class QorEngineScope {
 public:
  QorEngineScope();
  ~QorEngineScope();
  QorEngineScope(const QorEngineScope&) = delete;
  QorEngineScope& operator=(const QorEngineScope&) = delete;

 private:
  void* context_;
};

}  // namespace talvoreader
