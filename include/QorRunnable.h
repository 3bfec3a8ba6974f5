// Runnables: the small reference-counted pieces of work that travel between the UI thread and the
// document thread, with their type codes, the smart pointer that holds them and the queue cell.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <utility>

namespace talvoreader {

class QorDocument;
class QorThread;

// The type code a runnable reports through getType.
enum RunnableType : int32_t {
  kRunnableTypeNone = -1,
  kRunnableTypeOpenDocument = 0,
  kRunnableTypeDeleteDocument = 1,
  kRunnableTypeSetDocumentState = 2,
  kRunnableTypeFindText = 3,
  kRunnableTypeFindTextAux = 4,
  kRunnableTypeRequestTile = 5,
  kRunnableTypePaintThumbnail = 6,
  kRunnableTypeRequestOverlayTile = 7,
  kRunnableTypePreCacheTiles = 8,
  kRunnableTypeGetChildBookmarks = 9,
  kRunnableTypePortfolioOpenFile = 10,
  kRunnableTypeToolbarSelectionUpdate = 11,
  kRunnableTypeTextDetectSelection = 12,
  kRunnableTypeOther = 13,
  kRunnableTypeCancelMarker = 14,
};
inline constexpr int kRunnableTypeCount = 15;

// The shared reference count of the reader core's objects. The count is atomic: the posting thread
// and the receiving thread give back their references to the same runnable at the same moment.
class QorRefCountedImpl {
 public:
  QorRefCountedImpl() = default;
  QorRefCountedImpl(const QorRefCountedImpl&) = delete;
  QorRefCountedImpl& operator=(const QorRefCountedImpl&) = delete;
  virtual ~QorRefCountedImpl() = default;

  virtual void addRef() { count_.fetch_add(1, std::memory_order_relaxed); }
  virtual void release() {
    if (count_.fetch_sub(1, std::memory_order_acq_rel) == 1) delete this;
  }
  int32_t refCount() const { return count_.load(std::memory_order_relaxed); }

 private:
  std::atomic<int32_t> count_{0};
};

class QorRunnable : public QorRefCountedImpl {
 public:
  using DocID = uint32_t;

  QorRunnable() = default;
  // For a runnable of a document (its DocID is copied) or of none (null: DocID 0).
  explicit QorRunnable(QorDocument* document);
  QorRunnable(DocID docID, QorDocument* document) : DocID_(docID), document_(document) {}

  virtual void operator()() = 0;
  virtual RunnableType getType() { return kRunnableTypeOther; }
  virtual void canceledBeforeExecution() {}
  virtual bool isCancelMarker(RunnableType* /*out*/) { return false; }

  DocID getDocID() const { return DocID_; }
  QorDocument* getDocument() const { return document_; }

 protected:
  DocID DocID_ = 0;
  QorDocument* document_ = nullptr;
};

// Holds one reference to a runnable.
class QorRunnableSmartPtr {
 public:
  QorRunnableSmartPtr() = default;
  QorRunnableSmartPtr(std::nullptr_t) {}
  // Takes the first reference of a runnable just made (or another one of an existing runnable).
  QorRunnableSmartPtr(QorRunnable* r) : p_(r) {
    if (p_) p_->addRef();
  }
  QorRunnableSmartPtr(const QorRunnableSmartPtr& o) : QorRunnableSmartPtr(o.p_) {}
  QorRunnableSmartPtr(QorRunnableSmartPtr&& o) noexcept : p_(std::exchange(o.p_, nullptr)) {}
  ~QorRunnableSmartPtr() {
    if (p_) p_->release();
  }
  QorRunnableSmartPtr& operator=(QorRunnableSmartPtr o) noexcept {
    std::swap(p_, o.p_);
    return *this;
  }
  QorRunnable* get() const { return p_; }
  QorRunnable* operator->() const { return p_; }
  QorRunnable& operator*() const { return *p_; }
  explicit operator bool() const { return p_ != nullptr; }

 private:
  QorRunnable* p_ = nullptr;
};

// The heap cell that travels through the platform queues; the receiving side deletes it once the
// runnable has been handled, whether it ran or not.
struct QorRunnableWrapper {
  explicit QorRunnableWrapper(QorRunnableSmartPtr r) : runnable(std::move(r)) {}
  QorRunnableSmartPtr runnable;
};

// The cancel marker: cancels the queued messages of (DocID, cancelled type) ahead of it.
class QorCancelRunnable final : public QorRunnable {
 public:
  QorCancelRunnable(QorDocument* document, RunnableType cancelled, QorThread* thread);
  void operator()() override;
  RunnableType getType() override { return kRunnableTypeCancelMarker; }
  bool isCancelMarker(RunnableType* out) override {
    if (out) *out = cancelled_;
    return true;
  }
  RunnableType cancelledType() const { return cancelled_; }

 private:
  RunnableType cancelled_;
  QorThread* thread_;
};

// A closure posted as a runnable (type 13).
class QorFunctionRunnable final : public QorRunnable {
 public:
  QorFunctionRunnable(QorDocument* document, std::function<void()> fn)
      : QorRunnable(document), fn_(std::move(fn)) {}
  // Raises std::bad_function_call for an empty closure.
  void operator()() override { fn_(); }

 private:
  std::function<void()> fn_;
};

}  // namespace talvoreader
