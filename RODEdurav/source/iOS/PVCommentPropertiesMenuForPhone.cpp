/*
 * Turns one comment property into a list of menu items, and a chosen item back into a value for
 * the parent menu. Tables pair each title key with an action name; the delegate localizes the
 * titles when a menu is about to show. A chosen action arrives at the menu's performAction, is
 * forwarded to the delegate's method of the same name, and ends in one call on the parent, such as
 * opacityChanged. Title, action name and value sit in separate places, so a new choice has to be
 * added to each.
 */
#include "RODEdurav/source/iOS/PVCommentPropertiesMenuForPhone.h"

#include "platform/foundation/ConsistencyFailure.h"
#include "strings/LocalizedString.h"

namespace talvoreader {

// The list that declares the opacity constants in the header is expanded again here to define
// them. Adding an entry there yields a constant but no menu item; the item and its action are
// written separately below.
BB_DEFINE_CONSTANTS_CLASS(PVCommentPropertiesMenuForPhoneDelegateConstants)
#define BB_CONSTANTS_CLASS PVCommentPropertiesMenuForPhoneDelegateConstants
PV_COMMENT_PROPERTIES_MENU_FOR_PHONE_DELEGATE_CONSTANTS(BB_CONSTANT_DEFINITION)
#undef BB_CONSTANTS_CLASS

using mira::platform::Color;
using mira::platform::make;
using mira::platform::Object;
using mira::platform::Ref;

namespace {

// The title is a localization key, not display text. The action is the only part of a chosen item
// that identifies its value, so it has to name one of the value actions, colon included.
struct PropertyItem {
  const char* title;
  const char* action;
};

constexpr PropertyItem kBlack{"IDS_BLACK_COLOR_COMMAND_LABEL", "black:"};
constexpr PropertyItem kRed{"IDS_RED_COLOR_COMMAND_LABEL", "red:"};
constexpr PropertyItem kGreen{"IDS_GREEN_COLOR_COMMAND_LABEL", "green:"};
constexpr PropertyItem kBlue{"IDS_BLUE_COLOR_COMMAND_LABEL", "blue:"};
constexpr PropertyItem kOrange{"IDS_ORANGE_COLOR_COMMAND_LABEL", "orange:"};
constexpr PropertyItem kYellow{"IDS_YELLOW_COLOR_COMMAND_LABEL", "yellow:"};

// Offers each comment type its own short set of colours, in the order the menu lists them. A
// highlight gets green, orange and yellow, for example, while a type without a case of its own
// gets black, blue and red.
std::vector<PropertyItem> ColorItems(int32_t commentType) {
  switch (commentType) {
    case kCommentTypeHighlight: return {kGreen, kOrange, kYellow};
    case kCommentTypeUnderline: return {kBlack, kGreen, kRed};
    case kCommentTypeFreeText:
    case kCommentTypeInk: return {kBlack, kBlue, kGreen, kRed};
    default: return {kBlack, kBlue, kRed};
  }
}

// Chooses the table for a property. Only the colours depend on the comment type; the other
// properties offer the same values for every type. An unknown comment type still gets default
// colours, but an unknown property has no list to fall back on.
std::vector<PropertyItem> PropertyItems(int32_t property, int32_t commentType) {
  switch (property) {
    case kPropertyColor: return ColorItems(commentType);
    case kPropertyOpacity:
      return {{kOpacityLabelKeys[0], "opacity100:"},
              {kOpacityLabelKeys[1], "opacity75:"},
              {kOpacityLabelKeys[2], "opacity50:"},
              {kOpacityLabelKeys[3], "opacity25:"}};
    case kPropertyFontSize: {
      // Paired with kFontSizeLabelKeys by index, so both must keep the same order and the actions
      // must be at least as many as the labels. Index 2, for instance, joins the third label to
      // "fontSize10:".
      static constexpr const char* kActions[] = {"fontSize6:",  "fontSize8:",  "fontSize10:",
                                                 "fontSize12:", "fontSize14:", "fontSize16:",
                                                 "fontSize18:", "fontSize20:", "fontSize22:"};
      std::vector<PropertyItem> items;
      for (size_t i = 0; i < kFontSizeLabelKeys.size(); ++i) items.push_back({kFontSizeLabelKeys[i], kActions[i]});
      return items;
    }
    case kPropertyThickness: {
      // The same index pairing as for font sizes: index 0 is the half-point line and index 1 the
      // one-point line, so an entry inserted in one array alone would shift every later label onto
      // the wrong value.
      static constexpr const char* kActions[] = {"thicknessHalfPoint:", "thickness1:", "thickness3:", "thickness5:",
                                                 "thickness7:",         "thickness9:", "thickness11:"};
      std::vector<PropertyItem> items;
      for (size_t i = 0; i < kThicknessLabelKeys.size(); ++i) items.push_back({kThicknessLabelKeys[i], kActions[i]});
      return items;
    }
    default: MIRA_CONSISTENCY_FAILURE();
  }
}

}  // namespace

// ---- delegate ----

PVCommentPropertiesMenuForPhoneDelegate::PVCommentPropertiesMenuForPhoneDelegate(PVContextMenu* parentMenu,
                                                                                 int32_t property,
                                                                                 int32_t commentType)
    : parentMenu_(parentMenu), property_(property), commentType_(commentType) {}

// Builds a fresh list on each call, so titles are looked up anew at every showing. The menu
// argument is not used; the property and comment type given at construction decide the content.
PVContextMenu::MenuItems PVCommentPropertiesMenuForPhoneDelegate::itemsForMenu(PVContextMenu*) const {
  PVContextMenu::MenuItems items;
  for (const PropertyItem& item : PropertyItems(property_, commentType_))
    PVContextMenu::addMenuItem(items, PVGetLocalizedString(item.title), item.action);
  return items;
}

// The strong reference ends with this call, so the returned pointer does not keep the parent
// alive. Code that goes on to call the parent should hold its own reference, as tell does.
PVCommentsPropertiesProtocol* PVCommentPropertiesMenuForPhoneDelegate::conformingPropertiesProtocolForParentMenu()
    const {
  Ref<PVContextMenu> parent = parentMenu_.lock();
  return parent ? dynamic_cast<PVCommentsPropertiesProtocol*>(parent.get()) : nullptr;
}

// Runs send at once on the parent. The local reference keeps the parent alive even if handling the
// change drops its last other owner. A parent that has gone, or that does not take property
// changes, makes this a silent no-op.
template <class Send>
void PVCommentPropertiesMenuForPhoneDelegate::tell(Send send) const {
  Ref<PVContextMenu> parent = parentMenu_.lock();
  if (!parent) return;
  if (auto* receiver = dynamic_cast<PVCommentsPropertiesProtocol*>(parent.get())) send(*receiver);
}

// Defines one colour action of the delegate. The sender is ignored, since the method's name alone
// fixes the colour.
#define PV_PHONE_COLOR_ACTION(name, color)                                    \
  void PVCommentPropertiesMenuForPhoneDelegate::name(Object*) {               \
    tell([](PVCommentsPropertiesProtocol& r) { r.colorChanged(color); });     \
  }
// Defines one numeric action: call is the parent's method and value its argument. With opacity75,
// the parent receives opacityChanged with the opacity_75 constant, 0.75. The constant is read when
// the item is chosen, not when the menu is built.
#define PV_PHONE_VALUE_ACTION(name, call, value)                              \
  void PVCommentPropertiesMenuForPhoneDelegate::name(Object*) {               \
    tell([](PVCommentsPropertiesProtocol& r) { r.call(value); });             \
  }

// Black as RGB zeros, so that a receiver reading red, green and blue gets three zeros.
PV_PHONE_COLOR_ACTION(black, Color::rgba(0, 0, 0, 1))
PV_PHONE_COLOR_ACTION(red, Color::redColor())
PV_PHONE_COLOR_ACTION(green, Color::greenColor())
PV_PHONE_COLOR_ACTION(blue, Color::blueColor())
PV_PHONE_COLOR_ACTION(orange, Color::orangeColor())
PV_PHONE_COLOR_ACTION(yellow, Color::yellowColor())
PV_PHONE_VALUE_ACTION(opacity100, opacityChanged, PVCommentPropertiesMenuForPhoneDelegateConstants::opacity_100())
PV_PHONE_VALUE_ACTION(opacity75, opacityChanged, PVCommentPropertiesMenuForPhoneDelegateConstants::opacity_75())
PV_PHONE_VALUE_ACTION(opacity50, opacityChanged, PVCommentPropertiesMenuForPhoneDelegateConstants::opacity_50())
PV_PHONE_VALUE_ACTION(opacity25, opacityChanged, PVCommentPropertiesMenuForPhoneDelegateConstants::opacity_25())
PV_PHONE_VALUE_ACTION(thicknessHalfPoint, thicknessChanged, PVThicknessPickerConstants::thicknessHalfpt())
PV_PHONE_VALUE_ACTION(thickness1, thicknessChanged, PVThicknessPickerConstants::thickness1pt())
PV_PHONE_VALUE_ACTION(thickness3, thicknessChanged, PVThicknessPickerConstants::thickness3pt())
PV_PHONE_VALUE_ACTION(thickness5, thicknessChanged, PVThicknessPickerConstants::thickness5pt())
PV_PHONE_VALUE_ACTION(thickness7, thicknessChanged, PVThicknessPickerConstants::thickness7pt())
PV_PHONE_VALUE_ACTION(thickness9, thicknessChanged, PVThicknessPickerConstants::thickness9pt())
PV_PHONE_VALUE_ACTION(thickness11, thicknessChanged, PVThicknessPickerConstants::thickness11pt())
PV_PHONE_VALUE_ACTION(fontSize6, fontSizeChanged, PVFontSizePickerConstants::fontSize6pt())
PV_PHONE_VALUE_ACTION(fontSize8, fontSizeChanged, PVFontSizePickerConstants::fontSize8pt())
PV_PHONE_VALUE_ACTION(fontSize10, fontSizeChanged, PVFontSizePickerConstants::fontSize10pt())
PV_PHONE_VALUE_ACTION(fontSize12, fontSizeChanged, PVFontSizePickerConstants::fontSize12pt())
PV_PHONE_VALUE_ACTION(fontSize14, fontSizeChanged, PVFontSizePickerConstants::fontSize14pt())
PV_PHONE_VALUE_ACTION(fontSize16, fontSizeChanged, PVFontSizePickerConstants::fontSize16pt())
PV_PHONE_VALUE_ACTION(fontSize18, fontSizeChanged, PVFontSizePickerConstants::fontSize18pt())
PV_PHONE_VALUE_ACTION(fontSize20, fontSizeChanged, PVFontSizePickerConstants::fontSize20pt())
PV_PHONE_VALUE_ACTION(fontSize22, fontSizeChanged, PVFontSizePickerConstants::fontSize22pt())

#undef PV_PHONE_COLOR_ACTION
#undef PV_PHONE_VALUE_ACTION

// ---- the two menus ----

#define PV_PHONE_PROPERTY_ACTION_FORWARD(Menu)                                                     \
  PV_PHONE_PROPERTY_ACTIONS(PV_PHONE_PROPERTY_ACTION_FORWARD_ONE_##Menu)
#define PV_PHONE_PROPERTY_ACTION_FORWARD_ONE_PVCommentPropertiesDocViewMenuForPhone(name, selector) \
  void PVCommentPropertiesDocViewMenuForPhone::name(Object* sender) { commentMenuDelegate_->name(sender); }
#define PV_PHONE_PROPERTY_ACTION_FORWARD_ONE_PVCommentPropertiesNonDocViewMenuForPhone(name, selector) \
  void PVCommentPropertiesNonDocViewMenuForPhone::name(Object* sender) { commentMenuDelegate_->name(sender); }

PVCommentPropertiesDocViewMenuForPhone::PVCommentPropertiesDocViewMenuForPhone(MiraWeakDocController docController,
                                                                               PVContextMenu* parentMenu,
                                                                               int32_t property, int32_t commentType)
    : PVDocViewContextMenu(std::move(docController)), parentMenu_(parentMenu),
      commentMenuDelegate_(make<PVCommentPropertiesMenuForPhoneDelegate>(parentMenu, property, commentType)) {}

// The items are set before the base shows the menu, because the base call is what puts them on
// screen. The parent is told afterwards, whatever the base answered, and only if it is still alive
// and implements PVObservingParentMenu.
bool PVCommentPropertiesDocViewMenuForPhone::showContextualMenuAtRect(zq::IntegralRect rect, int32_t page) {
  setMenuItems(commentMenuDelegate_->itemsForMenu(this));
  const bool shown = PVDocViewContextMenu::showContextualMenuAtRect(rect, page);
  if (Ref<PVContextMenu> parent = parentMenu_.lock()) {
    if (auto* observing = dynamic_cast<PVObservingParentMenu*>(parent.get())) observing->addObservers();
  }
  return shown;
}

// Defines every property action of this menu as a call to the delegate's action of the same name.
// The class name passed here is pasted onto the macro name to select the forwarder for this class,
// so another menu class would need a forwarder macro of its own.
PV_PHONE_PROPERTY_ACTION_FORWARD(PVCommentPropertiesDocViewMenuForPhone)

void PVCommentPropertiesDocViewMenuForPhone::performAction(const std::string& action, Object* sender) {
  // Property actions are tried first; an action that is not one of them goes on to the base menu,
  // so its own commands keep working.
  if (!performPropertyAction(action, sender)) PVDocViewContextMenu::performAction(action, sender);
}

// The delegate receives the parent too and keeps its own weak reference, through which values are
// delivered. The parentMenu_ held here serves only the accessor.
PVCommentPropertiesNonDocViewMenuForPhone::PVCommentPropertiesNonDocViewMenuForPhone(PVContextMenu* parentMenu,
                                                                                     int32_t property,
                                                                                     int32_t commentType)
    : parentMenu_(parentMenu),
      commentMenuDelegate_(make<PVCommentPropertiesMenuForPhoneDelegate>(parentMenu, property, commentType)) {}

// Sets the items anew before each showing, as the document-view menu does, but has no page to
// follow and so no observers to request.
void PVCommentPropertiesNonDocViewMenuForPhone::showContextualMenuFromRect(const mira::platform::Rect& rect,
                                                                           mira::ui::View* view) {
  setMenuItems(commentMenuDelegate_->itemsForMenu(this));
  PVContextMenu::showContextualMenuFromRect(rect, view);
}

// The same forwarding for the plain menu, through the macro that carries its class name.
PV_PHONE_PROPERTY_ACTION_FORWARD(PVCommentPropertiesNonDocViewMenuForPhone)

void PVCommentPropertiesNonDocViewMenuForPhone::performAction(const std::string& action, Object* sender) {
  if (!performPropertyAction(action, sender)) PVContextMenu::performAction(action, sender);
}

}  // namespace talvoreader
