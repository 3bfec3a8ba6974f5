// The five runnables that carry a free-text change to the document thread. Each holds its own
// copies of the texts and the font, the retained line and width vectors, and (for an existing
// comment) a reference to the engine comment's owner, so later changes on the UI thread cannot
// reach a change already posted, and nothing of the handler that posted it.
#pragma once

#include <string>
#include <string_view>

#include "RODEdurav/source/PVCommentRunnables.h"
#include "RODEdurav/source/PVFreeTextCommentHandler.h"

namespace talvoreader {

// A QorFontInfo whose name is a copy of its own.
struct PVFreeTextFontCopy {
  explicit PVFreeTextFontCopy(const QorFontInfo& f);
  QorFontInfo info() const;
  std::string name;
  float size, red, green, blue, lineHeight, descender;
};

// What every free-text change carries besides its comment.
struct PVFreeTextLayoutCopy {
  PVFreeTextLayoutCopy(QorPageNum page, const QorRealRect& rect, const QorFontInfo& font, const vqt::Vector& lines,
                       const vqt::Vector& widths)
      : page(page), rect(rect), font(font), lines(lines), widths(widths) {}
  QorPageNum page;
  QorRealRect rect;
  PVFreeTextFontCopy font;
  vqt::Vector lines, widths;
};

class PVCreateFreeTextCommentRunnable final : public QorRunnable {
 public:
  PVCreateFreeTextCommentRunnable(QorDocument* document, std::string_view contents, std::string_view author,
                                  QorPageNum page, const QorRealRect& rect, const QorFontInfo& font,
                                  const vqt::Vector& lines, const vqt::Vector& widths)
      : QorRunnable(document), contents_(contents), author_(author), layout_(page, rect, font, lines, widths) {}
  void operator()() override;

 private:
  std::string contents_, author_;
  PVFreeTextLayoutCopy layout_;
};

class PVUpdateFreeTextCommentRunnable final : public PVCommentRunnable {
 public:
  PVUpdateFreeTextCommentRunnable(QorDocument* document, PVEngineComment comment, std::string_view text,
                                  QorPageNum page, const QorRealRect& rect, const QorFontInfo& font,
                                  const vqt::Vector& lines, const vqt::Vector& widths)
      : PVCommentRunnable(document, std::move(comment)), text_(text), layout_(page, rect, font, lines, widths) {}

 private:
  void run() override;
  std::string text_;
  PVFreeTextLayoutCopy layout_;
};

class PVMoveFreeTextCommentRunnable final : public PVCommentRunnable {
 public:
  PVMoveFreeTextCommentRunnable(QorDocument* document, PVEngineComment comment, QorPageNum page,
                                const QorRealRect& rect, const QorFontInfo& font, const vqt::Vector& lines,
                                const vqt::Vector& widths)
      : PVCommentRunnable(document, std::move(comment)), layout_(page, rect, font, lines, widths) {}

 private:
  void run() override;
  PVFreeTextLayoutCopy layout_;
};

class PVSetColorForFreeTextCommentRunnable final : public PVCommentRunnable {
 public:
  PVSetColorForFreeTextCommentRunnable(QorDocument* document, PVEngineComment comment, const QorRealRect& rect,
                                       QorPageNum page, const QorFontInfo& font, const vqt::Vector& lines,
                                       const vqt::Vector& widths)
      : PVCommentRunnable(document, std::move(comment)), layout_(page, rect, font, lines, widths) {}

 private:
  void run() override;
  PVFreeTextLayoutCopy layout_;
};

class PVSetFontSizeForFreeTextCommentRunnable final : public PVCommentRunnable {
 public:
  PVSetFontSizeForFreeTextCommentRunnable(QorDocument* document, PVEngineComment comment, QorPageNum page,
                                          const QorRealRect& rect, const QorFontInfo& font, const vqt::Vector& lines,
                                          const vqt::Vector& widths)
      : PVCommentRunnable(document, std::move(comment)), layout_(page, rect, font, lines, widths) {}

 private:
  void run() override;
  PVFreeTextLayoutCopy layout_;
};

}  // namespace talvoreader
