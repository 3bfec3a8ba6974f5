// The appearance layout of list boxes. A list box is not laid out from scratch: the layout takes
// the widget's current appearance, derives the row geometry from it (an old highlight rectangle or
// the pitch of the old option texts), scrolls so that the first selected option is visible,
// redraws the highlights of the selection, rewrites the visible option texts and records the top
// index ("TI"). Without recognisable rows nothing is stored and the appearance is left to the
// reader.
#pragma once

#include "vellodoc/PDFTextBasedFieldLayout.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vellodoc {

class PDFListBoxLayout : public PDFTextBasedFieldLayout {
 public:
  // `selection`: option indices separated by commas; those below the option count are kept.
  PDFListBoxLayout(std::shared_ptr<PDFField> field, const zq::String& selection);
  ~PDFListBoxLayout() override;

  // 1 when the rows were redrawn, 0 when the old appearance has no rows or after an engine error.
  int generateAppearance() override;
  void readExistingAppearance() override;
  void writeAppearanceDictionary(const std::string& streamKey) override;
  void writeResources(const std::string& streamKey) override;
  velloria::pdf::store::Rect getTextRect() override { return rowRect_; }
  float getAutoFontSize() override;

  bool parseRowGeometry();
  bool findHighlightRect(std::string_view bytes);
  bool findRowPitch(std::string_view bytes);
  void writeSelectionHighlights();
  void writeListContent();
  bool writeRows();
  float findExistingFontSize();
  void writeTopIndex();

  const std::vector<int32_t>& selection() const { return selection_; }
  int32_t optionCount() const { return optionCount_; }
  int32_t topIndex() const { return topIndex_; }
  const velloria::pdf::store::Rect& rowRect() const { return rowRect_; }
  const AppearanceColor& highlightColor() const { return highlight_; }
  const std::string& oldText() const { return oldText_; }
  // Rows that fit the content rectangle, the last one possibly cut.
  int32_t drawnRows() const;

 private:
  std::vector<int32_t> selection_;
  std::string oldText_;
  int32_t optionCount_ = 0;
  int32_t topIndex_ = 0;
  velloria::pdf::store::Rect rowRect_{};
  AppearanceColor highlight_{};
  // Where the highlight block starts in the writer, to close what it opened.
  size_t blockStart_ = 0;
};

}  // namespace vellodoc
