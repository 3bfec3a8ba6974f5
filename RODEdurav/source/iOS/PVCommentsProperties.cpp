/*
 * Expands the pickers' constant lists into definitions and turns them into value and label lists,
 * maps a comment type and property to a preference key, and runs phone menu actions by selector.
 * Values and labels come from separate functions and pair up only by index, so both must keep the
 * same order. The weak holder at the end hands out its handler only while the object behind it
 * lives.
 */
#include "RODEdurav/source/iOS/PVCommentsProperties.h"

#include <algorithm>
#include <map>

#include "platform/foundation/ConsistencyFailure.h"
#include "strings/LocalizedString.h"

namespace talvoreader {

BB_DEFINE_CONSTANTS_CLASS(PVCommentsPickerProperties)
#define BB_CONSTANTS_CLASS PVCommentsPickerProperties
PV_COMMENTS_PICKER_PROPERTIES(BB_CONSTANT_DEFINITION)
#undef BB_CONSTANTS_CLASS

BB_DEFINE_CONSTANTS_CLASS(PVColorPickerConstants)
#define BB_CONSTANTS_CLASS PVColorPickerConstants
PV_COLOR_PICKER_CONSTANTS(BB_CONSTANT_DEFINITION)
#undef BB_CONSTANTS_CLASS

BB_DEFINE_CONSTANTS_CLASS(PVThicknessPickerConstants)
#define BB_CONSTANTS_CLASS PVThicknessPickerConstants
PV_THICKNESS_PICKER_CONSTANTS(BB_CONSTANT_DEFINITION)
#undef BB_CONSTANTS_CLASS

BB_DEFINE_CONSTANTS_CLASS(PVFontSizePickerConstants)
#define BB_CONSTANTS_CLASS PVFontSizePickerConstants
PV_FONT_SIZE_PICKER_CONSTANTS(BB_CONSTANT_DEFINITION)
#undef BB_CONSTANTS_CLASS

int32_t PVThicknessPickerConstants::numThicknessRows() {
  constexpr int32_t kRows = int32_t(kThicknessLabelKeys.size());
  const int32_t rows = constantsClass().readInteger("numThicknessRows", kRows);
  // The ceiling is the size of the label array. An override of 4 gives 4, 20 gives 7, and 0 or -2
  // gives 7.
  return rows < 1 ? kRows : std::min(rows, kRows);
}

// Index i here belongs to kThicknessLabelKeys[i]: index 2 is the 3 pt constant and the 3 pt label.
// Overriding a value does not change its label.
std::vector<float> PVThicknessValues() {
  using C = PVThicknessPickerConstants;
  return {C::thicknessHalfpt(), C::thickness1pt(), C::thickness3pt(), C::thickness5pt(),
          C::thickness7pt(),    C::thickness9pt(), C::thickness11pt()};
}

std::vector<float> PVFontSizeValues() {
  using C = PVFontSizePickerConstants;
  return {C::fontSize6pt(),  C::fontSize8pt(),  C::fontSize10pt(), C::fontSize12pt(), C::fontSize14pt(),
          C::fontSize16pt(), C::fontSize18pt(), C::fontSize20pt(), C::fontSize22pt()};
}

namespace {

template <size_t N>
std::vector<std::string> LocalizedPropertyLabels(const std::array<const char*, N>& keys) {
  std::vector<std::string> out;
  for (const char* key : keys) out.push_back(PVGetLocalizedString(key));
  return out;
}

}  // namespace

std::vector<std::string> PVThicknessLabels() { return LocalizedPropertyLabels(kThicknessLabelKeys); }
std::vector<std::string> PVFontSizeLabels() { return LocalizedPropertyLabels(kFontSizeLabelKeys); }

// `property` must be a single property, since it is compared for equality: a mask such as 3
// (colour and opacity) gives null. Highlight (2) with opacity (2) gives "highlightOpacity"; 3D (7)
// with colour matches no row and gives null.
const char* PVCommentDefaultsKey(int32_t commentType, int32_t property) {
  struct Row {
    int32_t type;
    const char* color;
    const char* opacity;
  };
  static constexpr Row kRows[] = {
      {kCommentTypeStickyNote, "stickyNoteColor", nullptr},
      {kCommentTypeHighlight, "highlightColor", "highlightOpacity"},
      {kCommentTypeStrikeOut, "strikeOutColor", "strikeOutOpacity"},
      {kCommentTypeUnderline, "underlineColor", "underlineOpacity"},
      {kCommentTypeFreeText, "freeTextColor", "freeTextOpacity"},
      {kCommentTypeInk, "inkColor", "inkOpacity"},
  };
  // Thickness and font size are remembered whatever the comment.
  if (property == kPropertyThickness) return "inkStrokeWidth";
  if (property == kPropertyFontSize) return "freeTextFontSize";
  for (const Row& row : kRows) {
    if (row.type != commentType) continue;
    if (property == kPropertyColor) return row.color;
    if (property == kPropertyOpacity) return row.opacity;
  }
  return nullptr;
}

namespace {

using PhoneAction = void (PVCommentsPropertiesMenuForPhoneProtocol::*)(mira::platform::Object*);

const std::map<std::string, PhoneAction>& PhoneActions() {
#define PV_PHONE_PROPERTY_ACTION_ENTRY(name, selector) {selector, &PVCommentsPropertiesMenuForPhoneProtocol::name},
  // Built once, on the first call. The keys keep the trailing colon, so "red:" is found and "red"
  // is not.
  static const std::map<std::string, PhoneAction> actions = {PV_PHONE_PROPERTY_ACTIONS(PV_PHONE_PROPERTY_ACTION_ENTRY)};
#undef PV_PHONE_PROPERTY_ACTION_ENTRY
  return actions;
}

}  // namespace

bool PVCommentsPropertiesMenuForPhoneProtocol::performPropertyAction(const std::string& selector,
                                                                    mira::platform::Object* sender) {
  // The table holds pointers to pure virtual members, so the call through it runs the override of
  // the concrete menu class.
  const auto& actions = PhoneActions();
  const auto it = actions.find(selector);
  if (it == actions.end()) return false;
  (this->*(it->second))(sender);
  return true;
}

bool PVCommentsPropertiesMenuForPhoneProtocol::isPropertyAction(const std::string& selector) {
  return PhoneActions().count(selector) != 0;
}

PVWeakPropertiesHandler::PVWeakPropertiesHandler(PVCommentsPropertiesProtocol* handler) : handler_(handler) {
  if (!handler) return;
  // The handler interface does not derive from Object, so the weak reference needs this cast
  // across to the object's other base. A null handler has already returned with both members null,
  // and lock() then answers null.
  auto* object = dynamic_cast<mira::platform::Object*>(handler);
  if (!object) MIRA_CONSISTENCY_FAILURE();
  object_ = object;
}

PVCommentsPropertiesProtocol* PVWeakPropertiesHandler::lock(mira::platform::Ref<mira::platform::Object>& keep) const {
  // Taking the strong reference before testing it means the object cannot go between the test and
  // the use. The caller must hold `keep` until it is done with the raw pointer.
  keep = object_.lock();
  return keep ? handler_ : nullptr;
}

}  // namespace talvoreader
