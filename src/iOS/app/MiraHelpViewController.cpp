/*
 * Builds a fixed table from three cells made in the constructor, so viewDidLoad can fill their
 * icons and labels before the table asks for a row. Position carries the meaning: section 0 holds
 * the handbook in row 0 and What's New in row 1, and section 1 holds the forum. The cell lookup,
 * the tap handler and the first-run step in viewDidAppear share that layout and must change
 * together. A tap on a page entry resolves its URL and pushes a web page, while the forum entry
 * hands its address to the application object.
 */
#include "app/MiraHelpViewController.h"

#include "BuildingBlocks/iOS/Categories/UIApplication+BuildingBlocks.h"
#include "BuildingBlocks/iOS/Categories/UIImage+BuildingBlocks.h"
#include "BuildingBlocks/iOS/UIKit/MiraBaseUINavigationController.h"
#include "BuildingBlocks/iOS/UIKit/UIApplication+QorUtils.h"
#include "app/MiraBaseWebViewController.h"
#include "platform/foundation/Application.h"
#include "platform/foundation/Bundle.h"
#include "platform/graphics/Font.h"
#include "platform/uikit/NavigationController.h"
#include "platform/uikit/Nib.h"
#include "platform/uikit/Screen.h"
#include "platform/uikit/TableView.h"
#include "strings/QorString.h"
#include "talvoreader/QorPrefs.h"

// The header's list of names and defaults is expanded again here to define the constants, so one
// added there needs no edit in this file.
BB_DEFINE_CONSTANTS_CLASS(MiraHelpViewControllerConstants)
#define BB_CONSTANTS_CLASS MiraHelpViewControllerConstants
MIRA_HELP_VIEW_CONTROLLER_CONSTANTS(BB_CONSTANT_DEFINITION)
#undef BB_CONSTANTS_CLASS

using C = MiraHelpViewControllerConstants;
using mira::platform::make;
using mira::platform::Ref;
using mira::platform::URL;

namespace {

// The bundle's folder of help pages.
constexpr const char* kHelpFolder = "help";

Ref<mira::ui::TableViewCell> EntryCell() {
  auto cell = make<mira::ui::TableViewCell>(mira::ui::TableViewCellStyle::Default);
  cell->setAccessoryType(mira::ui::TableViewCellAccessoryType::DisclosureIndicator);
  return cell;
}

// Drawn as a template in the application's tint colour, at the screen's scale.
void SetAppTintColor(mira::ui::ImageView& icon) {
  // A cell without an image skips the template step but still gets the tint colour.
  if (Ref<mira::platform::Image> image = icon.image())
    icon.setImage(image->imageWithRenderingMode(mira::platform::ImageRenderingMode::AlwaysTemplate));
  icon.setTintColor(UIApplication_BuildingBlocks::tintColor());
}

// Looks in the help folder first and then at the top of the bundle, so when both hold a page of
// the same name the one in the folder wins. The result is a file URL, or nullopt when neither
// place has the page.
std::optional<URL> BundledHelpPage(const std::string& name, const std::string& extension) {
  const mira::platform::Bundle& bundle = mira::platform::Bundle::main();
  auto path = bundle.pathForResource(name, extension, kHelpFolder);
  if (!path) path = bundle.pathForResource(name, extension);
  if (!path) return std::nullopt;
  return URL::fileURLWithPath(*path);
}

}  // namespace

MiraHelpViewController::MiraHelpViewController()
    : MiraBaseUITableViewController(mira::ui::TableViewStyle::Grouped),
      handbookCell_(EntryCell()),
      whatsNewCell_(EntryCell()),
      forumCell_(EntryCell()) {}

std::optional<URL> MiraHelpViewController::handbookURL() { return handbookURLForAddress(QorString::IDS_HANDBOOK_URL()); }

// An address that URLWithString accepts is returned unchanged, before any of the checks on names
// below.
std::optional<URL> MiraHelpViewController::handbookURLForAddress(const std::string& address) {
  if (auto url = URL::URLWithString(address)) return url;
  // A name: the bundled page of that name. Anything else (a path that leaves the folder, blanks)
  // forms no address.
  if (address.empty() || address.find('/') != std::string::npos || address.find("..") != std::string::npos) return std::nullopt;
  // The last dot splits the name, so "guide.v2.html" has its dot at 8 and becomes "guide.v2" and
  // "html". A name with no dot, or with its one dot in front as in ".html", has no usable base
  // name and gives nullopt.
  const size_t dot = address.rfind('.');
  if (dot == std::string::npos || dot == 0) return std::nullopt;
  return BundledHelpPage(address.substr(0, dot), address.substr(dot + 1));
}

// With the default constants this finds WN.html, in the help folder or else at the top of the
// bundle.
std::optional<URL> MiraHelpViewController::whatsNewURL() {
  return BundledHelpPage(C::whatsNewResource(), C::whatsNewExtension());
}

void MiraHelpViewController::viewDidLoad() {
  MiraBaseUITableViewController::viewDidLoad();
  if (UIApplication_QorUtils::isTablet()) tableView()->separatorStyle = mira::ui::TableViewCellSeparatorStyle::None;

  // The item starts with both of its lists of bar items empty. The stack built on it is kept as a
  // member because viewWillAppear has to reach it again.
  auto item = make<MiraBaseNavigationItem>(this, MiraBaseNavigationItem::BarItems{}, MiraBaseNavigationItem::BarItems{},
                                           std::nullopt, MiraToolbarItemsAlignmentDistributed, std::string("m_navbar"),
                                           true);
  navigationItemStack_ = make<MiraBaseNavigationItemStack>(this, item.get());
  setTitle(QorString::IDS_HELP_COMMAND_LABEL());

  const double scale = mira::ui::Screen::mainScreen().scale();
  const std::pair<mira::ui::ImageView*, const char*> icons[] = {
      {handbookIcon(), "d_handbook"}, {whatsNewIcon(), "d_whatsnew"}, {supportForumIcon(), "m_onlineforum"}};
  // The image has to be set before SetAppTintColor runs, since that call replaces the cell's
  // current image with a template copy. In the other order the icon would keep its own rendering
  // mode.
  for (const auto& [icon, name] : icons) {
    icon->setImage(UIImage_BuildingBlocks::imageNamed(name));
    SetAppTintColor(*icon);
    icon->setContentScaleFactor(scale);
  }
  handbookLabel()->setText(QorString::IDS_HANDBOOK_STR());
  whatsNewLabel()->setText(QorString::IDS_WHATS_NEW_FOLDER());
  supportForumLabel()->setText(QorString::IDS_FORUM_STR());
}

void MiraHelpViewController::viewWillAppear(bool animated) {
  MiraBaseUITableViewController::viewWillAppear(animated);
  // The stack exists once viewDidLoad has run, and the check covers an earlier call.
  if (navigationItemStack_) navigationItemStack_->willAppear();
}

// Opens What's New through the same handler as a tap, so both ways lead to the same page. The
// stored flag ends the method early on later appearances, including the one that follows when the
// user comes back from the pushed page.
void MiraHelpViewController::viewDidAppear(bool animated) {
  MiraBaseUITableViewController::viewDidAppear(animated);
  talvoreader::QorPrefs& prefs = talvoreader::QorPrefs::shared();
  if (prefs.get_wasWhatsNewDisplayedOnFirstLaunch()) return;
  const mira::ui::IndexPath whatsNew = mira::ui::IndexPath::indexPathForRow(1, 0);
  tableView()->selectRowAtIndexPath(whatsNew, animated, mira::ui::TableViewScrollPosition::None);
  // Selecting a row from code does not notify the delegate in UIKit, so the handler is called
  // directly. It also clears the selection made just above.
  didSelectRowAtIndexPath(*tableView(), whatsNew);
  prefs.set_wasWhatsNewDisplayedOnFirstLaunch(true);
}

// Returns the same cell objects each time instead of dequeuing, which keeps the icons and texts
// set in viewDidLoad.
Ref<mira::ui::TableViewCell> MiraHelpViewController::cellForRowAtIndexPath(mira::ui::TableView&,
                                                                          mira::ui::IndexPath indexPath) {
  if (indexPath.section == 1) return forumCell_;
  return indexPath.row == 0 ? handbookCell_ : whatsNewCell_;
}

// Section 1 takes its height from the constant that viewForFooterInSection also uses, so the
// reserved space and the view agree. Section 0 keeps the base class's height.
double MiraHelpViewController::heightForFooterInSection(mira::ui::TableView& tableView, int section) {
  if (section == 1) return C::helpTableViewFooterHeight();
  return MiraBaseUITableViewController::heightForFooterInSection(tableView, section);
}

Ref<mira::ui::View> MiraHelpViewController::viewForFooterInSection(mira::ui::TableView& tableView, int section) {
  if (section != 1) return nullptr;
  const double width = tableView.frame().size.width;
  const double height = C::helpTableViewFooterHeight();
  const double inset = C::helpTableViewFooterLabelInset();
  auto footer = make<mira::ui::View>(mira::platform::Rect::make(0, 0, width, height));
  // The label starts at the inset and runs to the right edge: with a table width of 320 and an
  // inset of 50 it begins at 50 and is 270 wide.
  auto label = make<mira::ui::Label>(mira::platform::Rect::make(inset, 0, width - inset, height));
  label->setText(QorString::IDS_SHARE_FEEDBACK_IOS_DESC());
  label->setTextColor(C::footerLabelTextColor());
  label->setBackgroundColor(mira::platform::Color::clearColor());
  label->setFont(mira::platform::Font::systemFontOfSize(C::helpTableViewFooterLabelFontSize()));
  label->setAutoresizingMask(mira::ui::FlexibleWidth | mira::ui::FlexibleRightMargin);
  // Zero lifts the limit on lines, so a long translation can wrap within the footer's height.
  label->setNumberOfLines(0);
  footer->addSubview(label.get());
  return footer;
}

void MiraHelpViewController::didSelectRowAtIndexPath(mira::ui::TableView& tableView, mira::ui::IndexPath indexPath) {
  tableView.deselectRowAtIndexPath(indexPath, true);
  if (indexPath.section == 0) {
    const bool handbook = indexPath.row == 0;
    // The URL is an optional and is passed on even when no page was found. Title and URL are
    // chosen by the same flag, so they cannot get out of step.
    auto page = make<MiraBaseWebViewController>(handbook ? handbookURL() : whatsNewURL(),
                                                handbook ? QorString::IDS_HANDBOOK_STR() : QorString::IDS_WHATS_NEW_FOLDER());
    page->webView()->scrollView()->bounces = true;
    if (mira::ui::NavigationController* nav = navigationController()) nav->pushViewController(page.get(), true);
    return;
  }
  // The forum's address is ours to give; until the project has a support page it is empty and the
  // entry opens nothing.
  if (auto url = URL::URLWithString(C::supportForumAddress())) mira::platform::Application::shared().openURL(*url);
}

void registerHelpStoryboard() {
  // Both identifiers build the same screen and the idiom argument is ignored. Each run of the
  // factory makes a new help screen and a new navigation controller, so no state is shared between
  // them.
  for (const char* identifier : {"helpNavigationControlleriPad", "helpNavigationControlleriPhone"}) {
    mira::ui::Storyboard::registerScene("MiraHelp", identifier, [](mira::platform::UserInterfaceIdiom) {
      auto help = make<MiraHelpViewController>();
      return Ref<mira::ui::ViewController>(make<MiraBaseUINavigationController>(help.get()));
    });
  }
}
