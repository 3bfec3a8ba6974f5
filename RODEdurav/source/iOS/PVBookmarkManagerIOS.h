// The bookmark manager of the reader's document view: each entry read goes to the outline menu,
// its weak delegate.
#pragma once

#include "RODEdurav/source/PVBookmarkManager.h"
#include "platform/foundation/Object.h"

namespace talvoreader {

// What the outline menu receives; held weakly by the manager.
class PVBookmarkManagerDelegate {
 public:
  virtual ~PVBookmarkManagerDelegate() = default;
  // `addBookmark:bookmarkIndex:`: one entry and its index among its parent's children.
  virtual void addBookmark(PVBookmark* bookmark, int bookmarkIndex) {
    (void)bookmark;
    (void)bookmarkIndex;
  }
  // The manager is about to free every entry it delivered: nothing it handed out may be used after
  // this returns.
  virtual void bookmarkManagerWillGo() {}
};

class PVBookmarkManagerIOS : public PVBookmarkManager {
 public:
  // An empty cache, not asked yet, no delegate. The document view manager owns the result.
  static PVBookmarkManagerIOS* create(QorDocument* document);
  explicit PVBookmarkManagerIOS(QorDocument* document) : PVBookmarkManager(document) {}
  ~PVBookmarkManagerIOS() override;

  // Held weakly when the delegate is a platform object (as the menu is), else as given.
  void setDelegate(PVBookmarkManagerDelegate* delegate);
  // Null once the delegate has gone.
  PVBookmarkManagerDelegate* delegate() const;

  void addBookmarkToUI(PVBookmark* entry, int index) override;

 private:
  PVBookmarkManagerDelegate* delegate_ = nullptr;
  mira::platform::Weak<mira::platform::Object> delegateObject_;
  bool delegateIsObject_ = false;
};

}  // namespace talvoreader
