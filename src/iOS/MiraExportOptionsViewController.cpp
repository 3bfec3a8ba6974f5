/*
 * Runs a sheet that collects an export format and a recognition language, and a list, pushed from
 * the sheet, where the language is changed. The two controllers share the language through the
 * exportLocale preference: the list writes it, and the sheet reads it when it draws its language
 * row and again when it hands back the result. Both listen to the same options notification, and
 * each takes its own array from it. Until a format array has come, the sheet's table has no
 * sections, so there is no row to tap.
 */
#include "reader_ios_src/MiraExportOptionsViewController.h"

#include "BuildingBlocks/iOS/Categories/UIView+BuildingBlocks.h"
#include "BuildingBlocks/iOS/UIKit/MiraPreventGuards.h"
#include "Services/QorMKFLServicesManager.h"
#include "platform/uikit/NavigationController.h"
#include "platform/uikit/Screen.h"
#include "services_app/QorServicesContants.h"
#include "services_app/QorServicesUtils.h"
#include "strings/LocalizedString.h"
#include "strings/StringPlaceholders.h"
#include "talvoreader/QorPrefs.h"

// The constants list in the header is expanded a second time here, so a constant added to that
// list needs no edit in this file.
BB_DEFINE_CONSTANTS_CLASS(MiraExportOptionsViewControllerConstants)
#define BB_CONSTANTS_CLASS MiraExportOptionsViewControllerConstants
MIRA_EXPORT_OPTIONS_CONSTANTS(BB_CONSTANT_DEFINITION)
#undef BB_CONSTANTS_CLASS

using mira::platform::Notification;
using mira::platform::NotificationCenter;
using mira::platform::Ref;
using mira::platform::Value;
using mira::ui::IndexPath;
using mira::ui::TableView;
using mira::ui::TableViewCell;
using mira::ui::TableViewCellAccessoryType;
using K = MiraExportOptionsViewControllerConstants;

namespace {

std::string ExportText(const char* key) { return talvoreader::QorGetLocalizedString(key); }

// With nothing stored, "en-us" stands in, both for the rows on screen and for the language given
// to the completion.
std::string StoredExportLocale() { return talvoreader::QorPrefs::shared().get_exportLocale().value_or("en-us"); }

// The strings of an array value (other members skipped); nullopt when the value is not an array.
std::optional<std::vector<std::string>> ExportStrings(const Value& info, const std::string& key) {
  if (!info.asDictionary()) return std::nullopt;
  const Value::Array* list = info[key].asArray();
  if (!list) return std::nullopt;
  // An array without strings still gives an empty vector, which makes the callers replace their
  // list; nullopt makes them keep the one they have.
  std::vector<std::string> out;
  for (const Value& v : *list)
    if (const std::string* s = v.asString()) out.push_back(*s);
  return out;
}

// Takes a cell from the table's reuse pool, or makes one when the pool has none. A reused cell can
// still carry another row's text and checkmark, so callers set both each time.
Ref<TableViewCell> ExportCell(TableView& table, mira::ui::TableViewCellStyle style, const char* identifier) {
  Ref<TableViewCell> cell = table.dequeueReusableCellWithIdentifier(identifier);
  if (!cell) cell = mira::platform::make<TableViewCell>(style, identifier);
  cell->selectionStyle = mira::ui::TableViewCellSelectionStyle::Blue;
  return cell;
}

}  // namespace

// ---- the language list ----

MiraExportLocaleViewController::MiraExportLocaleViewController(mira::ui::TableViewStyle, std::vector<std::string> locales)
    : MiraBaseUITableViewController(mira::ui::TableViewStyle::Plain), locales_(std::move(locales)) {
  auto item = mira::platform::make<MiraSimpleNavigationItem>(this);
  navigationItemStack_ = mira::platform::make<MiraBaseNavigationItemStack>(this, item.get());
  mira::platform::Weak<MiraExportLocaleViewController> weak(this);
  // The block holds the controller weakly. A strong reference would let the registration keep the
  // controller alive, and the destructor that removes the registration would not run.
  observer_ = NotificationCenter::defaultCenter().addObserverForName(
      QorMKFLServicesManagerConstants::notificationExportOptionsReceived(), nullptr, [weak](const Notification& n) {
        if (auto self = weak.lock()) self->exportOptionsReceived(n);
      });
}

MiraExportLocaleViewController::~MiraExportLocaleViewController() {
  if (observer_) NotificationCenter::defaultCenter().removeObserver(observer_.get());
}

// Looks the stored code up afresh on each call, so the answer stays right after locales_ is
// replaced or the preference changes. The match is exact, case included: with "de-de" and "en-us"
// listed and "en-us" stored, the result is 1.
uint32_t MiraExportLocaleViewController::localeIndex() const {
  const std::string stored = StoredExportLocale();
  for (size_t i = 0; i < locales_.size(); ++i)
    if (locales_[i] == stored) return uint32_t(i);
  return 0;
}

void MiraExportLocaleViewController::exportOptionsReceived(const Notification& notification) {
  std::optional<std::vector<std::string>> locales = ExportStrings(notification.userInfo, K::exportOptionsLocalesKey());
  if (!locales) return;
  locales_ = std::move(*locales);
  // Before the view is loaded there is nothing to refresh: the table reads locales_ when it first
  // asks for its rows.
  if (isViewLoaded()) tableView()->reloadData();
}

// Both guards are taken here with this controller as their owner and given back in
// viewDidDisappear. A guard added to one method needs its partner in the other.
void MiraExportLocaleViewController::viewWillAppear(bool animated) {
  MiraBaseUITableViewController::viewWillAppear(animated);
  navigationItemStack_->willAppear();
  MiraPreventExternalOpen::beginFor(this);
  MiraPreventToolbarFade::beginFor(this);
}

void MiraExportLocaleViewController::viewDidDisappear(bool animated) {
  MiraBaseUITableViewController::viewDidDisappear(animated);
  MiraPreventExternalOpen::endFor(this);
  MiraPreventToolbarFade::endFor(this);
}

int MiraExportLocaleViewController::numberOfRowsInSection(TableView&, int) { return int(locales_.size()); }

Ref<TableViewCell> MiraExportLocaleViewController::cellForRowAtIndexPath(TableView& table, IndexPath ip) {
  Ref<TableViewCell> cell = ExportCell(table, mira::ui::TableViewCellStyle::Default, "exportLocaleCellView");
  const size_t row = size_t(ip.row);
  // A row beyond the current list gets a blank label instead of a read past the end.
  cell->textLabel()->setText(row < locales_.size() ? QorServicesUtils::shared().displayNameForLocale(locales_[row]) : "");
  cell->setAccessoryType(row == localeIndex() ? TableViewCellAccessoryType::Checkmark : TableViewCellAccessoryType::None);
  return cell;
}

void MiraExportLocaleViewController::didSelectRowAtIndexPath(TableView& table, IndexPath ip) {
  Ref<MiraExportLocaleViewController> keep(this);
  table.deselectRowAtIndexPath(ip, true);
  // Must be read before the preference is written below: localeIndex() follows the preference, so
  // afterwards it would give the new row and the old checkmark would not be found.
  const uint32_t old = localeIndex();
  if (size_t(ip.row) >= locales_.size() || uint32_t(ip.row) == old) return;
  if (TableViewCell* cell = table.cellForRowAtIndexPath(ip); cell && cell->accessoryType() == TableViewCellAccessoryType::None) {
    cell->setAccessoryType(TableViewCellAccessoryType::Checkmark);
    talvoreader::QorPrefs::shared().set_exportLocale(locales_[size_t(ip.row)]);
  }
  // The table gives null for a row that is not on screen. Such a row needs no change here, because
  // its mark is worked out from the preference when its cell is next set up.
  TableViewCell* previous = table.cellForRowAtIndexPath(IndexPath::indexPathForRow(int(old), 0));
  if (previous && previous->accessoryType() == TableViewCellAccessoryType::Checkmark)
    previous->setAccessoryType(TableViewCellAccessoryType::None);
}

std::string MiraExportLocaleViewController::navigationItemTitle() { return ExportText("IDS_RECOGNIZE_SCANNED_TEXT_IN_TITLE"); }

void MiraExportLocaleViewController::cancelButtonTapped() {
  if (mira::ui::NavigationController* navigation = navigationController()) navigation->dismissViewControllerAnimated(true);
}

// ---- the sheet ----

Ref<MiraExportOptionsViewController> MiraExportOptionsViewController::presentViewControllerWithLocales(
    const std::vector<std::string>& locales, const std::vector<std::string>& filenames, Completion completion) {
  auto sheet = mira::platform::make<MiraExportOptionsViewController>(locales, filenames, std::move(completion));
  MiraServicesContainerViewController::presentWithRootViewController(sheet.get(),
                                                                     {K::baseModalViewWidth(), K::modalViewHeight()});
  return sheet;
}

MiraExportOptionsViewController::MiraExportOptionsViewController(const std::vector<std::string>& locales,
                                                                 const std::vector<std::string>& filenames,
                                                                 Completion completion)
    : MiraServicesContainerViewController(true), completionBlock_(std::move(completion)) {
  // Only the number of files is kept, for the header of the format section.
  numFiles_ = uint32_t(filenames.size());
  // Built once and pushed again on each visit. Its own observer keeps its languages up to date
  // even while it is not on screen.
  detailsViewController_ = mira::platform::make<MiraExportLocaleViewController>(mira::ui::TableViewStyle::Grouped, locales);
  mira::platform::Weak<MiraExportOptionsViewController> weak(this);
  // Because the sheet listens from construction on, options that arrive before it is on screen are
  // already stored when viewDidAppear runs, and no progress overlay is shown.
  observer_ = NotificationCenter::defaultCenter().addObserverForName(
      QorMKFLServicesManagerConstants::notificationExportOptionsReceived(), nullptr, [weak](const Notification& n) {
        if (auto self = weak.lock()) self->exportOptionsReceived(n);
      });
}

MiraExportOptionsViewController::~MiraExportOptionsViewController() {
  if (observer_) NotificationCenter::defaultCenter().removeObserver(observer_.get());
  // The table can outlive this controller and holds the pointers set in viewDidLoad. Clearing them
  // keeps it from calling a destroyed data source or delegate.
  if (auto table = optionsTableView_.lock()) {
    table->setDataSource(nullptr);
    table->setDelegate(nullptr);
  }
}

void MiraExportOptionsViewController::loadView() {
  auto root = mira::platform::make<mira::ui::View>(mira::ui::Screen::mainScreen().bounds());
  root->setBackgroundColor(mira::platform::Color::rgba(239 / 255.0, 239 / 255.0, 244 / 255.0, 1));
  auto table = mira::platform::make<TableView>(root->bounds(), mira::ui::TableViewStyle::Grouped);
  table->setAutoresizingMask(mira::ui::FlexibleWidth | mira::ui::FlexibleHeight);
  root->addSubview(table.get());
  // Kept weakly, since the root view owns the table and the controller owns the root view. Users
  // of optionsTableView() therefore check for null.
  optionsTableView_ = mira::platform::Weak<TableView>(table.get());
  setView(root.get());
}

void MiraExportOptionsViewController::viewDidLoad() {
  MiraServicesContainerViewController::viewDidLoad();
  if (TableView* table = optionsTableView()) {
    table->setDelegate(this);
    table->setDataSource(this);
  }
}

void MiraExportOptionsViewController::viewDidAppear(bool animated) {
  MiraServicesContainerViewController::viewDidAppear(animated);
  // The overlay is made at most once per sheet: the pointer stays set after the overlay is
  // dismissed, so coming back from the language list does not make another.
  if (!progressViewController_ && exportOptionsPending_) {
    progressViewController_ = mira::platform::make<MiraProgressViewController>(this, view());
    progressViewController_->showProgressViewShowingBackground(true, 0.0);
  }
  // Coming back from the language list passes through here too, and this reload makes the language
  // row show the newly stored choice.
  if (TableView* table = optionsTableView()) table->reloadData();
}

void MiraExportOptionsViewController::exportOptionsReceived(const Notification& notification) {
  Ref<MiraExportOptionsViewController> keep(this);
  // formatIndex_ is not reset when a new list replaces the old one, so it can lie past the end of
  // a shorter list. Code that indexes formats_ with it has to compare it with the current size
  // first, as format() and convert() do.
  if (std::optional<std::vector<std::string>> formats = ExportStrings(notification.userInfo, K::exportOptionsFormatsKey())) {
    formats_ = std::move(*formats);
    exportOptionsPending_ = false;
  }
  // Comes after the pending flag is cleared, since the section and row counts depend on that flag:
  // the first format list takes the table from no sections to three.
  if (TableView* table = optionsTableView()) table->reloadData();
  dismissProgressView();
}

std::string MiraExportOptionsViewController::format() const {
  return formatIndex_ < formats_.size() ? formats_[formatIndex_] : std::string();
}

// For "Plain Text (*.txt)" the piece after the dot is "txt)", and dropping its last character
// leaves "txt". The text is expected to end with one closing character after the extension.
// "Archive (*.tar.gz)" has two dots and gives nullopt.
std::optional<std::string> MiraExportOptionsViewController::extensionOfFormat(const std::string& format) {
  const size_t dot = format.find('.');
  if (dot == std::string::npos || format.find('.', dot + 1) != std::string::npos) return std::nullopt;
  std::string second = format.substr(dot + 1);
  if (!second.empty()) second.pop_back();
  return second;
}

void MiraExportOptionsViewController::convert() {
  // Dismissal can release the last outside reference to the sheet while this method is still
  // running.
  Ref<MiraExportOptionsViewController> keep(this);
  // A choice outside the current list (an empty list, or a shorter one than the chosen row) has
  // nothing to convert to: the sheet stays.
  if (formatIndex_ >= formats_.size()) return;
  const std::string chosen = format();
  Completion completion = completionBlock_;
  // Owns copies of the callback and the format text and does not touch the sheet, so it can run
  // after the sheet is gone. The language is read from the preference when this runs, not when the
  // row is tapped.
  auto done = [completion, chosen] {
    if (!completion) return;
    const std::string language = StoredExportLocale();
    std::optional<std::string> extension = extensionOfFormat(chosen);
    if (!extension) return;
    completion(*extension, language);
  };
  // The callback waits for the dismissal to finish, so anything it presents does not collide with
  // the closing sheet. Inside a presented navigation controller, that controller is dismissed;
  // otherwise the sheet itself is. A sheet that was never presented has nothing to wait for and
  // calls back at once.
  if (mira::ui::NavigationController* navigation = navigationController(); navigation && navigation->presentingViewController())
    navigation->dismissViewControllerAnimated(true, done);
  else if (presentingViewController())
    dismissViewControllerAnimated(true, done);
  else
    done();
}

void MiraExportOptionsViewController::dismissProgressView() {
  if (progressViewController_) progressViewController_->dismissProgressView();
}

// The sections are, in order, the formats, the language row and the convert button. The methods
// below rely on these positions.
int MiraExportOptionsViewController::numberOfSectionsInTableView(TableView&) { return exportOptionsPending_ ? 0 : 3; }

int MiraExportOptionsViewController::numberOfRowsInSection(TableView&, int section) {
  if (exportOptionsPending_) return 0;
  return section == 0 ? int(formats_.size()) : 1;
}

std::optional<std::string> MiraExportOptionsViewController::titleForHeaderInSection(TableView&, int section) {
  if (section == 0) {
    // No files and one file both take the singular title. With 3 files, "$NUM_FILES$" in the
    // plural title becomes "3".
    if (numFiles_ < 2) return ExportText("IDS_EXPORT_DOCUMENT_TITLE");
    return talvoreader::ReplaceStringToken(ExportText("IDS_EXPORT_DOCUMENTS_TITLE"), "$NUM_FILES$", std::to_string(numFiles_));
  }
  if (section == 1) return ExportText("IDS_RECOGNIZE_SCANNED_TEXT_IN_TITLE");
  return std::nullopt;
}

Ref<TableViewCell> MiraExportOptionsViewController::cellForRowAtIndexPath(TableView& table, IndexPath ip) {
  if (ip.section == 0) {
    Ref<TableViewCell> cell = ExportCell(table, mira::ui::TableViewCellStyle::Default, "exportformatOptionTableViewCell");
    const size_t row = size_t(ip.row);
    cell->textLabel()->setText(row < formats_.size() ? formats_[row] : "");
    // Cutting long names in the middle keeps the end of the text visible, where the extension
    // stands.
    cell->textLabel()->setLineBreakMode(mira::platform::LineBreakMode::ByTruncatingMiddle);
    cell->setAccessoryType(row == formatIndex_ ? TableViewCellAccessoryType::Checkmark : TableViewCellAccessoryType::None);
    return cell;
  }
  if (ip.section == 1) {
    Ref<TableViewCell> cell = ExportCell(table, mira::ui::TableViewCellStyle::Value1, "recognizeTextInCell");
    cell->setAccessoryType(TableViewCellAccessoryType::DisclosureIndicator);
    cell->textLabel()->setText(QorServicesUtils::shared().displayNameForLocale(StoredExportLocale()));
    return cell;
  }
  // The convert button does not go through ExportCell: it brings its own selected background in
  // place of the blue selection style.
  Ref<TableViewCell> cell = table.dequeueReusableCellWithIdentifier("convertButtonCell");
  if (!cell) cell = mira::platform::make<TableViewCell>(mira::ui::TableViewCellStyle::Default, "convertButtonCell");
  cell->textLabel()->setText(ExportText("IDS_EXPORT_BUTTON_TITLE"));
  cell->textLabel()->setTextColor(mira::platform::Color::whiteColor());
  cell->textLabel()->setTextAlignment(mira::platform::TextAlignment::Center);
  cell->contentView()->setBackgroundColor(mira::platform::Color::clearColor());
  cell->setBackgroundColor(QorServicesContants::initiateServiceButtonBackgroundColor());
  cell->setSelectedBackgroundView(UIView_BuildingBlocks::viewWithBackgroundColor(
      QorServicesContants::initiateServiceButtonBackgroundColorSelected()));
  return cell;
}

void MiraExportOptionsViewController::didSelectRowAtIndexPath(TableView& table, IndexPath ip) {
  Ref<MiraExportOptionsViewController> keep(this);
  table.deselectRowAtIndexPath(ip, true);
  if (ip.section == 0) {
    // Tapping the format that is already chosen changes nothing, so one format stays checked.
    if (uint32_t(ip.row) == formatIndex_) return;
    const uint32_t previous = formatIndex_;
    // The checkmark and formatIndex_ change together, so the row shown as checked is the one
    // convert() will use.
    if (TableViewCell* cell = table.cellForRowAtIndexPath(ip); cell && cell->accessoryType() == TableViewCellAccessoryType::None) {
      cell->setAccessoryType(TableViewCellAccessoryType::Checkmark);
      formatIndex_ = uint32_t(ip.row);
    }
    // Going from row 0 to row 2, row 2 is checked and formatIndex_ becomes 2, then row 0 is
    // unchecked here. If row 0 has scrolled away, its cell is null and its mark is set from
    // formatIndex_ when it is next drawn.
    TableViewCell* old = table.cellForRowAtIndexPath(IndexPath::indexPathForRow(int(previous), 0));
    if (old && old != table.cellForRowAtIndexPath(ip) && old->accessoryType() == TableViewCellAccessoryType::Checkmark)
      old->setAccessoryType(TableViewCellAccessoryType::None);
  } else if (ip.section == 1) {
    if (mira::ui::NavigationController* navigation = navigationController())
      navigation->pushViewController(detailsViewController_.get(), true);
  } else {
    convert();
  }
}

std::string MiraExportOptionsViewController::navigationItemTitle() { return ExportText("IDS_SENDFOLIO_COMMAND_LABEL"); }

void MiraExportOptionsViewController::cancelButtonTapped() {
  Ref<MiraExportOptionsViewController> keep(this);
  // Dismisses through the navigation controller when there is one, as convert() does, but passes
  // no completion block.
  if (mira::ui::NavigationController* navigation = navigationController()) navigation->dismissViewControllerAnimated(true);
  else if (presentingViewController()) dismissViewControllerAnimated(true);
}
