// The row view of a table: a content view holding the text label, the detail label and the image
// view laid out by the cell's style (default, subtitle, value 1, value 2), an accessory at the
// trailing edge (a type drawn by the cell or a view of the caller's), the selected and highlighted
// looks, and the editing control shown in edit mode. Cells are made once and reused by their
// identifier: a cell taken from the reuse queue gets prepareForReuse first.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "platform/uikit/Control.h"
#include "platform/uikit/Label.h"

namespace mira::ui {

enum class TableViewCellStyle : uint8_t { Default, Value1, Value2, Subtitle };
enum class TableViewCellAccessoryType : uint8_t { None, DisclosureIndicator, DetailDisclosureButton, Checkmark, DetailButton };
enum class TableViewCellSelectionStyle : uint8_t { None, Blue, Gray, Default };
enum class TableViewCellEditingStyle : uint8_t { None, Delete, Insert };

class TableViewCell : public View {
 public:
  static constexpr double kAccessoryWidth = 38;
  static constexpr double kEditingControlWidth = 38;

  explicit TableViewCell(TableViewCellStyle style = TableViewCellStyle::Default, std::string reuseIdentifier = {});
  ~TableViewCell() override;

  TableViewCellStyle style() const { return style_; }
  const std::string& reuseIdentifier() const { return reuseIdentifier_; }

  View* contentView() const { return contentView_.get(); }
  Label* textLabel() const { return textLabel_.get(); }
  // nullptr in the default style.
  Label* detailTextLabel() const { return detailTextLabel_.get(); }
  ImageView* imageView() const { return imageView_.get(); }

  TableViewCellAccessoryType accessoryType() const { return accessoryType_; }
  void setAccessoryType(TableViewCellAccessoryType type);
  // A caller's view in place of the accessory type (held strongly).
  View* accessoryView() const { return accessoryView_.get(); }
  void setAccessoryView(Ref<View> view);
  // Called when the detail button of the accessory is tapped (the table sets it).
  std::function<void(TableViewCell&)> onAccessoryButtonTapped;

  TableViewCellSelectionStyle selectionStyle = TableViewCellSelectionStyle::Default;
  // The look of a selected or highlighted row in place of the style's grey: its background colour
  // fills the row.
  View* selectedBackgroundView() const { return selectedBackgroundView_.get(); }
  void setSelectedBackgroundView(Ref<View> view) {
    selectedBackgroundView_ = std::move(view);
    setNeedsDisplay();
  }
  bool isSelected() const { return selected_; }
  // Both are virtual: a cell with its own selected or highlighted look overrides them and hands on.
  virtual void setSelected(bool selected, bool animated = false);
  bool isHighlighted() const { return highlighted_; }
  virtual void setHighlighted(bool highlighted, bool animated = false);
  // Where the separator starts when set (its left value); else where the table puts it.
  std::optional<EdgeInsets> separatorInset;

  // Edit mode: the editing control at the leading edge and the content moved aside.
  bool isEditing() const { return editing_; }
  void setEditing(bool editing, bool animated = false);
  TableViewCellEditingStyle editingStyle() const { return editingStyle_; }
  bool showingDeleteConfirmation() const { return deleteButton_ != nullptr; }
  // The delete confirmation button while shown.
  Button* deleteConfirmationButton() const { return deleteButton_.get(); }

  // Clears the selection, highlight and editing looks; subclasses call it first and then clear their own.
  virtual void prepareForReuse();

  void layoutSubviews() override;
  void drawRect(const Rect& rect) override;

 protected:
  friend class TableView;
  // Shown by the table for swipe to delete and for the editing control's tap.
  void showDeleteConfirmation(const std::string& title, std::function<void()> onDelete);
  void hideDeleteConfirmation();
  // The editing control's look: the delete circle, the insert circle or the multiple-selection check.
  void setEditingControl(TableViewCellEditingStyle style, bool multipleSelection, bool indent);
  // The hairline along the bottom edge (none when unset), from `separatorLeft_` to the end.
  std::optional<Color> separatorColor_;
  double separatorLeft_ = 15;
  // The width of the table's section index over the cell's right edge (0 without one).
  double indexInset_ = 0;

 private:
  void updateBackground();
  TableViewCellStyle style_;
  std::string reuseIdentifier_;
  Ref<View> contentView_;
  Ref<Label> textLabel_, detailTextLabel_;
  Ref<ImageView> imageView_;
  TableViewCellAccessoryType accessoryType_ = TableViewCellAccessoryType::None;
  Ref<View> accessoryView_;
  Ref<View> selectedBackgroundView_;
  Ref<Button> detailButton_;
  bool selected_ = false, highlighted_ = false, editing_ = false;
  TableViewCellEditingStyle editingStyle_ = TableViewCellEditingStyle::None;
  bool multipleSelectionControl_ = false, indentWhileEditing_ = true;
  Ref<Button> deleteButton_;
};

}  // namespace mira::ui
