// What the property pickers, the phone property menus and the comment edit menu share: the four
// properties a comment's menu offers (a bit each), the comment types it tells apart, the value
// lists in the order they are shown, the preferences under which an applied value becomes the
// default for new comments, and the two ways a chosen value travels back: a picker or a property
// menu tells its handler (PVCommentsPropertiesProtocol); a phone property menu turns one of its
// items (an action per value) into that call. Main thread only.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "BuildingBlocks/iOS/OverridableConstants.h"
#include "platform/foundation/Object.h"
#include "platform/graphics/Color.h"

class PVContextMenu;

namespace talvoreader {

// Also the bits of the comment edit menu's properties mask.
enum PVCommentPropertyType : int32_t {
  kPropertyColor = 1,
  kPropertyOpacity = 2,
  kPropertyFontSize = 4,
  kPropertyThickness = 8,
};

// As the comment manager and the edit handler report them.
enum PVCommentType : int32_t {
  kCommentTypeStickyNote = 0,
  kCommentTypeHighlight = 2,
  kCommentTypeStrikeOut = 3,
  kCommentTypeUnderline = 4,
  kCommentTypeFreeText = 5,
  kCommentTypeInk = 6,
  kCommentType3D = 7,
  kCommentTypeNone = 8,
};

// The label keys of the values, in the order shown.
inline constexpr std::array<const char*, 7> kThicknessLabelKeys = {
    "IDS_THICKNESS_HALF_POINT_COMMAND_LABEL", "IDS_THICKNESS_1PT_COMMAND_LABEL", "IDS_THICKNESS_3PT_COMMAND_LABEL",
    "IDS_THICKNESS_5PT_COMMAND_LABEL",        "IDS_THICKNESS_7PT_COMMAND_LABEL", "IDS_THICKNESS_9PT_COMMAND_LABEL",
    "IDS_THICKNESS_11PT_COMMAND_LABEL"};
inline constexpr std::array<const char*, 9> kFontSizeLabelKeys = {
    "IDS_FONTSIZE_6PT_COMMAND_LABEL",  "IDS_FONTSIZE_8PT_COMMAND_LABEL",  "IDS_FONTSIZE_10PT_COMMAND_LABEL",
    "IDS_FONTSIZE_12PT_COMMAND_LABEL", "IDS_FONTSIZE_14PT_COMMAND_LABEL", "IDS_FONTSIZE_16PT_COMMAND_LABEL",
    "IDS_FONTSIZE_18PT_COMMAND_LABEL", "IDS_FONTSIZE_20PT_COMMAND_LABEL", "IDS_FONTSIZE_22PT_COMMAND_LABEL"};
inline constexpr std::array<const char*, 4> kOpacityLabelKeys = {
    "IDS_OPACITY_100_COMMAND_LABEL", "IDS_OPACITY_75_COMMAND_LABEL", "IDS_OPACITY_50_COMMAND_LABEL",
    "IDS_OPACITY_25_COMMAND_LABEL"};

// The values as the constants answer them now (overrides included), in the order shown.
std::vector<float> PVThicknessValues();
std::vector<float> PVFontSizeValues();
// The localized label texts, in the same order.
std::vector<std::string> PVThicknessLabels();
std::vector<std::string> PVFontSizeLabels();

// The preference that remembers the value of `property` applied to a comment of `commentType`
// as the default for new comments, or null when that value is not remembered (opacity of a sticky
// note; colour and opacity of any type without a default of its own).
const char* PVCommentDefaultsKey(int32_t commentType, int32_t property);

// The receiver of a chosen value: the comment edit menu, the ink-signature menu, or a test's
// recorder. A colour always comes as RGB components.
class PVCommentsPropertiesProtocol {
 public:
  virtual ~PVCommentsPropertiesProtocol() = default;
  virtual void colorChanged(const mira::platform::Color& color) = 0;
  virtual void opacityChanged(float opacity) = 0;
  virtual void thicknessChanged(float thickness) = 0;
  virtual void fontSizeChanged(float fontSize) = 0;
};

// The value actions of a phone property menu: name, then the menu item's action selector.
#define PV_PHONE_PROPERTY_ACTIONS(X)                                                                 \
  X(black, "black:") X(red, "red:") X(green, "green:") X(blue, "blue:") X(orange, "orange:")         \
  X(yellow, "yellow:") X(opacity100, "opacity100:") X(opacity75, "opacity75:")                       \
  X(opacity50, "opacity50:") X(opacity25, "opacity25:") X(thicknessHalfPoint, "thicknessHalfPoint:") \
  X(thickness1, "thickness1:") X(thickness3, "thickness3:") X(thickness5, "thickness5:")             \
  X(thickness7, "thickness7:") X(thickness9, "thickness9:") X(thickness11, "thickness11:")           \
  X(fontSize6, "fontSize6:") X(fontSize8, "fontSize8:") X(fontSize10, "fontSize10:")                 \
  X(fontSize12, "fontSize12:") X(fontSize14, "fontSize14:") X(fontSize16, "fontSize16:")             \
  X(fontSize18, "fontSize18:") X(fontSize20, "fontSize20:") X(fontSize22, "fontSize22:")

#define PV_PHONE_PROPERTY_ACTION_DECLARATION(name, selector) virtual void name(mira::platform::Object* sender) = 0;

// The twenty-six value actions (the sender is ignored) and the item list of a property menu.
class PVCommentsPropertiesMenuForPhoneProtocol {
 public:
  virtual ~PVCommentsPropertiesMenuForPhoneProtocol() = default;
  PV_PHONE_PROPERTY_ACTIONS(PV_PHONE_PROPERTY_ACTION_DECLARATION)

  // Runs the action whose selector is `selector`; false when no action has that selector.
  bool performPropertyAction(const std::string& selector, mira::platform::Object* sender);
  // Whether `selector` names one of the value actions.
  static bool isPropertyAction(const std::string& selector);
};

// Layout shared by the pickers.
#define PV_COMMENTS_PICKER_PROPERTIES(X)         \
  X(color, backgroundColor, 0.2, 0.2, 0.2, 0.9) \
  X(point, cellContentOffset, 15, 15)           \
  X(float, cellHeight, 40.0f)                   \
  X(float, widgetItemCornerRadius, 2.0f)        \
  X(float, widgetItemSelectionWidth, 2.0f)
BB_DECLARE_CONSTANTS(PVCommentsPickerProperties, PV_COMMENTS_PICKER_PROPERTIES);

// The pressed-state frame of the colour and opacity pickers reaches this far beyond the item.
#define PV_COLOR_PICKER_CONSTANTS(X) X(float, selectionPadding, 3.0f)
BB_DECLARE_CONSTANTS(PVColorPickerConstants, PV_COLOR_PICKER_CONSTANTS);

#define PV_THICKNESS_PICKER_CONSTANTS(X)   \
  X(float, thicknessHalfpt, 0.5f)          \
  X(float, thickness1pt, 1.0f)             \
  X(float, thickness3pt, 3.0f)             \
  X(float, thickness5pt, 5.0f)             \
  X(float, thickness7pt, 7.0f)             \
  X(float, thickness9pt, 9.0f)             \
  X(float, thickness11pt, 11.0f)           \
  X(rect, pickerFrame, 0, 0, 125, 245)     \
  X(float, imgXOffset, 55.0f)              \
  X(float, imgWidth, 55.0f)                \
  X(float, imgHeight, 1.0f)
class PVThicknessPickerConstants {
 public:
  static const ::bb::ConstantsClass& constantsClass();
  PV_THICKNESS_PICKER_CONSTANTS(BB_CONSTANT_DECLARATION)
  // The number of rows: 7 unless overridden; an override above the number of values is held to
  // it, one below 1 gives the default (a larger count would ask for labels that do not exist).
  static int32_t numThicknessRows();
};

#define PV_FONT_SIZE_PICKER_CONSTANTS(X) \
  X(float, fontSize6pt, 6.0f)            \
  X(float, fontSize8pt, 8.0f)            \
  X(float, fontSize10pt, 10.0f)          \
  X(float, fontSize12pt, 12.0f)          \
  X(float, fontSize14pt, 14.0f)          \
  X(float, fontSize16pt, 16.0f)          \
  X(float, fontSize18pt, 18.0f)          \
  X(float, fontSize20pt, 20.0f)          \
  X(float, fontSize22pt, 22.0f)          \
  X(rect, pickerFrame, 0, 0, 105, 245)
BB_DECLARE_CONSTANTS(PVFontSizePickerConstants, PV_FONT_SIZE_PICKER_CONSTANTS);

// A handler held weakly: the handler (a menu) keeps the popover that keeps the picker, so a strong
// reference back would keep both alive for good. The handler must be an object (consistency check).
class PVWeakPropertiesHandler {
 public:
  PVWeakPropertiesHandler() = default;
  explicit PVWeakPropertiesHandler(PVCommentsPropertiesProtocol* handler);
  // The handler while it lives, kept alive by `keep` for the call; null once it has gone.
  PVCommentsPropertiesProtocol* lock(mira::platform::Ref<mira::platform::Object>& keep) const;

 private:
  mira::platform::Weak<mira::platform::Object> object_;
  PVCommentsPropertiesProtocol* handler_ = nullptr;
};

}  // namespace talvoreader
