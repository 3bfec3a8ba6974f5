// The reader's document thread and thread manager over the platform's threads and run loops.
#pragma once

#include "talvoreader/QorThreadManager.h"
#include "talvoreader/iOS/MiraThreadIOS.h"

namespace talvoreader {

// Puts the engine's thread interface over a MiraThreadIOS, which it keeps alive through a strong
// reference; that object holds the run loop, the pause lock, the wait condition and the cancel
// counters.
class QorThreadIOS final : public QorThread {
 public:
  QorThreadIOS();
  ~QorThreadIOS() override;

  void start() override;
  void stop() override;
  void setLowPriority() override;
  void setNormalPriority() override;
  void pause() override;
  void resume() override;
  void wait() override;
  void notify() override;
  void postMessage(QorRunnableWrapper* wrapper, bool wait) override;
  void postCancelMarker(QorRunnableWrapper* wrapper) override;
  // The platform thread's cancel counters are keyed by id and type alone, so the document pointer
  // is no part of the key.
  void messageCancelled(QorDocument* document, QorDocument::DocID id, RunnableType type) override;
  bool shouldCancelMessage(QorDocument::DocID id, RunnableType type) override;
  bool isCurrentThread() const override;

  // Dereferences without a null check; the reference is good only while something still holds the
  // thread.
  MiraThreadIOS& platformThread() const { return *thread_; }

 private:
  mira::platform::Ref<MiraThreadIOS> thread_;
};

class QorThreadManagerIOS final : public QorThreadManager {
 public:
  QorThreadManagerIOS();
  ~QorThreadManagerIOS() override;

  void postToUIThread(QorRunnableWrapper* wrapper, bool wait) override;
  void postToUIThreadDelayed(QorRunnableWrapper* wrapper, unsigned milliseconds) override;
  bool isUIThreadImpl() override;
  // Script has no thread of its own here: the UI thread's answer serves for both questions.
  bool isJSThreadImpl() override { return isUIThreadImpl(); }

  MiraThreadManagerIOS& platformManager() const { return *manager_; }
  MiraTimer& timer() const { return *timer_; }

 private:
  mira::platform::Ref<MiraThreadManagerIOS> manager_;
  // Declared after the manager, so it is released first; it holds the manager only weakly and so
  // does not keep it alive for pending delayed messages.
  mira::platform::Ref<MiraTimer> timer_;
};

}  // namespace talvoreader
