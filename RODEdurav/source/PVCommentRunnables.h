// The runnables that carry a change of an engine comment to the document thread. Each holds its
// document, a reference to the engine comment's owner and the values, and nothing of the handler
// that posted it; the comment's reference is dropped on the document thread when the runnable has
// run (or, should the runnable outlive its run elsewhere, posted back there).
#pragma once

#include <string>

#include "RODEdurav/source/PVComment.h"
#include "talvoreader/QorRunnable.h"

namespace talvoreader {

// The shared part: the document and the engine comment.
class PVCommentRunnable : public QorRunnable {
 public:
  PVCommentRunnable(QorDocument* document, PVEngineComment comment);
  ~PVCommentRunnable() override;
  void operator()() override;
  void canceledBeforeExecution() override { comment_.reset(); }

 protected:
  virtual void run() = 0;
  PVEngineComment comment_;
};

class PVDeleteCommentRunnable final : public PVCommentRunnable {
 public:
  PVDeleteCommentRunnable(QorDocument* document, PVEngineComment comment, QorPageNum page)
      : PVCommentRunnable(document, std::move(comment)), page_(page) {}

 private:
  void run() override;
  QorPageNum page_;
};

class PVSetColorForCommentRunnable final : public PVCommentRunnable {
 public:
  PVSetColorForCommentRunnable(QorDocument* document, PVEngineComment comment, float red, float green, float blue,
                               const QorRealRect& rect, QorPageNum page)
      : PVCommentRunnable(document, std::move(comment)), red_(red), green_(green), blue_(blue), rect_(rect), page_(page) {}

 private:
  void run() override;
  float red_, green_, blue_;
  QorRealRect rect_;
  QorPageNum page_;
};

class PVSetOpacityForCommentRunnable final : public PVCommentRunnable {
 public:
  PVSetOpacityForCommentRunnable(QorDocument* document, PVEngineComment comment, float opacity,
                                 const QorRealRect& rect, QorPageNum page)
      : PVCommentRunnable(document, std::move(comment)), opacity_(opacity), rect_(rect), page_(page) {}

 private:
  void run() override;
  float opacity_;
  QorRealRect rect_;
  QorPageNum page_;
};

class PVSetStrokeWidthForCommentRunnable final : public PVCommentRunnable {
 public:
  PVSetStrokeWidthForCommentRunnable(QorDocument* document, PVEngineComment comment, float width,
                                     const QorRealRect& rect, QorPageNum page)
      : PVCommentRunnable(document, std::move(comment)), width_(width), rect_(rect), page_(page) {}

 private:
  void run() override;
  float width_;
  QorRealRect rect_;
  QorPageNum page_;
};

class PVUpdateCommentRectRunnable final : public PVCommentRunnable {
 public:
  PVUpdateCommentRectRunnable(QorDocument* document, PVEngineComment comment, const QorRealRect& rect,
                              QorPageNum page)
      : PVCommentRunnable(document, std::move(comment)), rect_(rect), page_(page) {}

 private:
  void run() override;
  QorRealRect rect_;
  QorPageNum page_;
};

class PVHideCommentRunnable final : public PVCommentRunnable {
 public:
  PVHideCommentRunnable(QorDocument* document, PVEngineComment comment, bool hide)
      : PVCommentRunnable(document, std::move(comment)), hide_(hide) {}

 private:
  void run() override;
  bool hide_;
};

// The content travels as bytes: the engine string is made on the document thread.
class PVCommentUpdateContentRunnable final : public PVCommentRunnable {
 public:
  PVCommentUpdateContentRunnable(QorDocument* document, PVEngineComment comment, std::string content)
      : PVCommentRunnable(document, std::move(comment)), content_(std::move(content)) {}

 private:
  void run() override;
  std::string content_;
};

class PVCommentUpdateOverlayRunnable final : public QorRunnable {
 public:
  PVCommentUpdateOverlayRunnable(QorDocument* document, double x0, double y0, double x1, double y1, QorPageNum page)
      : QorRunnable(document), x0_(x0), y0_(y0), x1_(x1), y1_(y1), page_(page) {}
  void operator()() override;

 private:
  double x0_, y0_, x1_, y1_;
  QorPageNum page_;
};

}  // namespace talvoreader
