/*
 * Hands files, links and text over to the desktop through three front ends: a share sheet, an
 * open-in menu and a print panel. File items are resolved to a local path and checked on disk
 * before an action is offered, and checked again or resolved anew when it runs. Opening and
 * printing go out through ExternalActions, while copying uses the pasteboard or a folder. The
 * share sheet and the print panel draw their choices with the same button panel. The sheet ends in
 * complete() and the print panel in finish(), which call the stored completion handler; the
 * open-in menu reports to its delegate alone.
 */
#include "platform/uikit/SharingControllers.h"

#include <algorithm>

#include "platform/foundation/FileManager.h"
#include "platform/foundation/Pasteboard.h"
#include "platform/foundation/SafeFiles.h"
#include "platform/foundation/UniformTypes.h"
#include "platform/uikit/ExternalActions.h"
#include "platform/uikit/Label.h"
#include "platform/uikit/Screen.h"
#include "platform/uikit/TextField.h"
#include "platform/uikit/Window.h"

namespace mira::ui {

namespace {

// A local path from a "file://" URL or a plain absolute path; empty for anything else.
std::string LocalPath(const std::string& url) {
  static constexpr std::string_view kFile = "file://";
  std::string p = url.rfind(kFile, 0) == 0 ? url.substr(kFile.size()) : url;
  if (p.empty() || p[0] != '/') return {};
  // Percent escapes of the URL form.
  std::string out;
  for (size_t i = 0; i < p.size(); ++i) {
    // Both digits must exist and be hexadecimal, since std::stoi throws on text it cannot read.
    // "a%20b" becomes "a b", and the sign in "50%" is copied as it stands. The casts are there
    // because isxdigit is undefined for negative characters.
    if (p[i] == '%' && i + 2 < p.size() && std::isxdigit(static_cast<unsigned char>(p[i + 1])) &&
        std::isxdigit(static_cast<unsigned char>(p[i + 2]))) {
      out.push_back(char(std::stoi(p.substr(i + 1, 2), nullptr, 16)));
      i += 2;
    } else {
      out.push_back(p[i]);
    }
  }
  // "%00" decodes to a zero byte, at which a C file call would end the path early and reach
  // another file, so the whole path is refused.
  if (out.find('\0') != std::string::npos) return {};
  return out;
}

// True only for something that exists and is not a directory. The empty result of LocalPath counts
// as no file, so callers can pass it straight in.
bool IsFile(const std::string& path) {
  bool dir = false;
  return !path.empty() && platform::FileManager::fileExists(path, &dir) && !dir;
}

// "/a/b.txt" gives "b.txt", a name without a slash comes back whole, and a path that ends in a
// slash gives an empty name.
std::string BaseName(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Height of the title row and of each button row.
constexpr double kPanelRow = 44;
// Up to three lines of a link or text shown on a panel.
constexpr double kPanelShownHeight = 60;
constexpr double kPanelWidth = 360;

// The extra row is the title. Three buttons with a shown text make 44 * 4 + 60 + 8 = 244 points,
// without the text 184. ButtonPanel and panelSize both use this, so the announced size matches the
// panel built.
double PanelHeight(size_t buttons, bool showsText) {
  return kPanelRow * double(buttons + 1) + (showsText ? kPanelShownHeight : 0) + 8;
}

// A column of buttons in a white panel, the way the substitutes show their choices; `shown`, when
// not empty, is a text shown under the title (such as the link shared), wrapped where it must.
Ref<View> ButtonPanel(const std::string& title, const std::vector<std::pair<std::string, std::function<void()>>>& buttons,
                      double width, const std::string& shown = {}) {
  const double h = kPanelRow;
  const double shownHeight = shown.empty() ? 0 : kPanelShownHeight;
  auto panel = platform::make<View>(Rect::make(0, 0, width, PanelHeight(buttons.size(), !shown.empty())));
  panel->setBackgroundColor(Color::whiteColor());
  panel->layer()->setCornerRadius(10);
  // A thin border and a shadow tell the panel from a white page under it.
  panel->layer()->borderWidth = 1;
  panel->layer()->borderColor = Color::rgba(0, 0, 0, 0.25);
  panel->layer()->shadowOpacity = 0.3;
  panel->layer()->shadowRadius = 8;
  auto caption = platform::make<Label>(Rect::make(12, 0, width - 24, h));
  caption->setText(title);
  caption->setTextAlignment(platform::TextAlignment::Center);
  caption->setTextColor(Color::grayColor());
  caption->setFont(platform::Font::systemFontOfSize(13));
  panel->addSubview(caption.get());
  double y = h;
  if (!shown.empty()) {
    auto text = platform::make<Label>(Rect::make(12, y, width - 24, shownHeight));
    text->setText(shown);
    text->setTextAlignment(platform::TextAlignment::Center);
    text->setLineBreakMode(platform::LineBreakMode::ByCharWrapping);
    text->setNumberOfLines(3);
    text->setFont(platform::Font::systemFontOfSize(14));
    panel->addSubview(text.get());
    y += shownHeight;
  }
  for (const auto& [label, action] : buttons) {
    auto b = Button::buttonWithType(ButtonType::System);
    b->setTitle(label, ControlStateNormal);
    b->setTitleColor(Color::rgba(0, 0.48, 1, 1), ControlStateNormal);
    b->setFrame(Rect::make(0, y, width, h));
    // Each button gets its own copy of the action, because the list belongs to the caller and is
    // gone by the time of a tap.
    b->addTarget(ControlEventTouchUpInside, [action = action](Control&) { action(); });
    panel->addSubview(b.get());
    y += h;
  }
  return panel;
}

}  // namespace

// ---- the activity sheet ----

ActivityViewController::ActivityViewController(std::vector<ActivityItem> items, std::vector<Ref<Activity>> applicationActivities)
    : items_(std::move(items)), activities_(std::move(applicationActivities)) {}

ActivityViewController::~ActivityViewController() = default;

// The application's own activities come first in their given order, then the built-in ones in a
// fixed order, less the excluded types. Files are looked up on disk at every call, so the answer
// can change between two calls.
std::vector<std::string> ActivityViewController::availableActivityTypes() const {
  std::vector<std::string> out;
  auto excluded = [&](const std::string& t) {
    return std::find(excludedActivityTypes.begin(), excludedActivityTypes.end(), t) != excludedActivityTypes.end();
  };
  for (const auto& a : activities_)
    if (!excluded(a->activityType()) && a->canPerformWithActivityItems(items_)) out.push_back(a->activityType());
  const bool files = std::any_of(items_.begin(), items_.end(), [](const ActivityItem& i) {
    return i.kind == ActivityItem::Kind::File && IsFile(LocalPath(i.value));
  });
  const bool opens = std::any_of(items_.begin(), items_.end(), [](const ActivityItem& i) {
    return (i.kind == ActivityItem::Kind::File && IsFile(LocalPath(i.value))) || i.kind == ActivityItem::Kind::URL;
  });
  const bool prints = std::any_of(items_.begin(), items_.end(), [](const ActivityItem& i) {
    return i.kind == ActivityItem::Kind::File && PrintInteractionController::canPrintURL(i.value);
  });
  // Copy depends on links and texts alone, since sharedText leaves files out; sharing only files
  // does not offer it.
  if (!sharedText().empty() && !excluded(ActivityTypeCopyToPasteboard)) out.push_back(ActivityTypeCopyToPasteboard);
  if (files && !excluded(ActivityTypeCopyToFolder)) out.push_back(ActivityTypeCopyToFolder);
  if (opens && !excluded(ActivityTypeOpenInDefaultApplication)) out.push_back(ActivityTypeOpenInDefaultApplication);
  if (prints && !excluded(ActivityTypePrint)) out.push_back(ActivityTypePrint);
  return out;
}

// The application's activities are asked first, so one that reuses a built-in type shows its own
// title. A type known to neither comes back as its own title.
std::string ActivityViewController::titleForActivityType(const std::string& type) const {
  for (const auto& a : activities_)
    if (a->activityType() == type) return a->activityTitle();
  if (type == ActivityTypeCopyToPasteboard) return "Copy";
  if (type == ActivityTypeCopyToFolder) return "Copy to Folder";
  if (type == ActivityTypeOpenInDefaultApplication) return "Open with Default Application";
  if (type == ActivityTypePrint) return "Print";
  return type;
}

void ActivityViewController::complete(const std::string& type, bool completed) {
  if (completed_) return;
  // Set before the handler runs, so a second tap, or a handler that calls cancel(), does not
  // report again. The reference below keeps the controller alive if the handler lets go of it.
  completed_ = true;
  Ref<ActivityViewController> keep(this);
  if (completionHandler) completionHandler(type, completed);
}

// An empty type with false is how the handler recognises a cancel.
void ActivityViewController::cancel() { complete("", false); }

// A single link, with nothing excluded and no application activities, offers Copy and Open; with
// Cancel that is three buttons, and the link is shown, so the height is 244.
Size ActivityViewController::panelSize() const {
  // The activities and Cancel.
  return {kPanelWidth, PanelHeight(availableActivityTypes().size() + 1, !sharedText().empty())};
}

std::string ActivityViewController::sharedText() const {
  std::string text;
  for (const auto& i : items_) {
    if (i.kind == ActivityItem::Kind::File || i.value.empty()) continue;
    // Testing the text built so far, not the position in the list, avoids a leading newline when
    // the first items are files or empty.
    if (!text.empty()) text += "\n";
    text += i.value;
  }
  return text;
}

void ActivityViewController::performActivityOfType(const std::string& type) {
  if (completed_) return;
  const auto offered = availableActivityTypes();
  // The offer is worked out again because a file may have vanished since the buttons were made,
  // and because code can call this with any type.
  if (std::find(offered.begin(), offered.end(), type) == offered.end()) return;
  for (const auto& a : activities_) {
    if (a->activityType() != type) continue;
    a->prepareWithActivityItems(items_);
    // The activity may finish long after this method returns, so the sheet completes only when the
    // callback comes. The weak reference lets the controller go in the meantime, and the callback
    // then does nothing.
    Weak<ActivityViewController> self(this);
    a->performActivity([self, type](bool done) {
      if (Ref<ActivityViewController> c = self.lock()) c->complete(type, done);
    });
    return;
  }
  // Turns false at the first failed item and stays so; the remaining items are still tried.
  bool ok = true;
  if (type == ActivityTypeCopyToPasteboard) {
    // The general pasteboard, and with it the desktop's clipboard while a window is open.
    platform::Pasteboard::generalPasteboard()->setString(sharedText());
  } else if (type == ActivityTypeCopyToFolder) {
    const std::string folder = copyDestinationFolder.empty() ? platform::FileManager::documentsDirectory() : copyDestinationFolder;
    platform::FileManager::createDirectory(folder, true);
    for (const auto& i : items_) {
      const std::string path = LocalPath(i.value);
      // Links, texts and files no longer there are passed over without counting as failures.
      if (i.kind != ActivityItem::Kind::File || !IsFile(path)) continue;
      // The copy returns the path it wrote, or nothing when it failed; only written paths are
      // recorded in copied_.
      if (auto written = platform::CopyFileExclusive(folder, BaseName(path), path)) copied_.push_back(*written);
      else ok = false;
    }
  } else if (type == ActivityTypeOpenInDefaultApplication) {
    for (const auto& i : items_) {
      // The action stands before "&& ok" on purpose: the other way round, one failure would
      // short-circuit and skip all later items.
      if (i.kind == ActivityItem::Kind::URL) ok = ExternalActions::perform({ExternalAction::Kind::OpenURL, i.value, ""}) && ok;
      else if (i.kind == ActivityItem::Kind::File && IsFile(LocalPath(i.value)))
        ok = ExternalActions::perform({ExternalAction::Kind::OpenFile, LocalPath(i.value), ""}) && ok;
    }
  } else if (type == ActivityTypePrint) {
    for (const auto& i : items_) {
      if (i.kind == ActivityItem::Kind::File && PrintInteractionController::canPrintURL(i.value))
        ok = ExternalActions::perform({ExternalAction::Kind::Print, LocalPath(i.value), ""}) && ok;
    }
  }
  complete(type, ok);
}

void ActivityViewController::loadView() {
  const Rect b = Screen::mainScreen().bounds();
  auto root = platform::make<View>(b);
  root->setBackgroundColor(Color::rgba(0, 0, 0, 0.4));
  root->opaque = false;
  std::vector<std::pair<std::string, std::function<void()>>> buttons;
  // The controller holds the view, the view its buttons and the buttons these closures, so a
  // strong reference would keep all of them alive for good.
  Weak<ActivityViewController> self(this);
  for (const std::string& type : availableActivityTypes()) {
    buttons.emplace_back(titleForActivityType(type), [self, type] {
      if (Ref<ActivityViewController> c = self.lock()) c->performActivityOfType(type);
    });
  }
  buttons.emplace_back("Cancel", [self] {
    if (Ref<ActivityViewController> c = self.lock()) c->cancel();
  });
  // The root takes exactly the size that panelSize() reports, without the dimmed backdrop, and the
  // panel stretches along when the root is resized.
  if (showsPanelOnly) {
    const Size size = panelSize();
    root->setFrame(Rect::make(0, 0, size.width, size.height));
    root->setBackgroundColor(Color::whiteColor());
    Ref<View> panel = ButtonPanel("Share", buttons, size.width, sharedText());
    panel->setAutoresizingMask(FlexibleWidth | FlexibleHeight);
    root->addSubview(panel.get());
    setView(root.get());
    return;
  }
  // At most 360 wide with 10 points free on each side: a 320 point screen gives 300 at x 10, a 768
  // point screen 360 at x 204. The panel stands 10 points above the bottom edge.
  const double w = std::min(b.size.width - 20, kPanelWidth);
  Ref<View> panel = ButtonPanel("Share", buttons, w, sharedText());
  const Rect f = panel->frame();
  panel->setFrame(Rect::make((b.size.width - w) / 2, b.size.height - f.size.height - 10, w, f.size.height));
  // Flexible margins on the left, right and top keep the panel centred and at its distance from
  // the bottom when the root changes size.
  panel->setAutoresizingMask(FlexibleLeftMargin | FlexibleRightMargin | FlexibleTopMargin);
  root->addSubview(panel.get());
  setView(root.get());
}

// ---- Open In ----

Ref<DocumentInteractionController> DocumentInteractionController::interactionControllerWithURL(std::string fileURL) {
  return platform::make<DocumentInteractionController>(std::move(fileURL));
}

DocumentInteractionController::DocumentInteractionController(std::string fileURL) : url_(std::move(fileURL)) {
  name = BaseName(path());
}

DocumentInteractionController::~DocumentInteractionController() {
  // The sheet is reference counted and may still be on screen after this, so its raw pointer back
  // here is cleared.
  if (sheet_) sheet_->delegate = nullptr;
}

std::string DocumentInteractionController::path() const { return LocalPath(url_); }

// The displayed name is derived anew from the path, which replaces a name assigned by hand.
void DocumentInteractionController::setURL(std::string fileURL) {
  url_ = std::move(fileURL);
  name = BaseName(path());
}

bool DocumentInteractionController::presentOpenInMenuFromRect(const Rect& rect, View* view, bool animated) {
  if (!IsFile(path())) return false;
  // The menu is not offered when the program that opens files is not installed; headless runs skip
  // that test.
  if (!ExternalActions::headless() && !ExternalActions::haveProgram("xdg-open")) return false;
  // A menu already on screen counts as success, without a second sheet or a second call to the
  // delegate.
  if (isMenuVisible()) return true;
  if (delegate) delegate->willPresentOpenInMenu(*this);
  sheet_ = platform::make<ActionSheet>(name, static_cast<ActionSheetDelegate*>(this), "Cancel", "", std::vector<std::string>{kDefaultApplication});
  if (view) sheet_->showFromRect(rect, view, animated);
  return true;
}

void DocumentInteractionController::dismissMenuAnimated(bool animated) {
  // Dismissing with the cancel index keeps this from being taken for a choice of the application.
  if (sheet_ && sheet_->isVisible()) sheet_->dismissWithClickedButtonIndex(sheet_->cancelButtonIndex(), animated);
}

void DocumentInteractionController::openInDefaultApplication() {
  // The delegate may release the controller in the first call; path() and the second call still
  // need it.
  Ref<DocumentInteractionController> keep(this);
  if (delegate) delegate->willBeginSendingToApplication(*this, kDefaultApplication);
  ExternalActions::perform({ExternalAction::Kind::OpenFile, path(), ""});
  if (delegate) delegate->didEndSendingToApplication(*this, kDefaultApplication);
}

void DocumentInteractionController::clickedButtonAtIndex(ActionSheet& sheet, int index) {
  // The sheet has a single choice besides Cancel, so any other index means the default
  // application.
  if (index != sheet.cancelButtonIndex()) openInDefaultApplication();
}

void DocumentInteractionController::didDismissWithButtonIndex(ActionSheet&, int) {
  Ref<DocumentInteractionController> keep(this);
  if (delegate) delegate->didDismissOpenInMenu(*this);
}

// ---- printing ----

PrintInteractionController& PrintInteractionController::sharedPrintController() {
  // Allocated once and never destroyed, so the panel's closures, which capture nothing, can reach
  // it at any time.
  static PrintInteractionController* shared = new PrintInteractionController();
  return *shared;
}

bool PrintInteractionController::canPrintURL(const std::string& fileURL) {
  const std::string path = LocalPath(fileURL);
  if (!IsFile(path)) return false;
  // The type is derived from the path; an unknown one yields nothing and counts as not printable.
  // PDF documents and every image type pass.
  auto mime = platform::MimeTypeForPath(path);
  return mime && (*mime == "application/pdf" || mime->rfind("image/", 0) == 0);
}

bool PrintInteractionController::presentAnimated(bool animated, Completion completion) {
  // Without a view, the panel goes to the key window.
  return presentFromRect(Rect{}, nullptr, animated, std::move(completion));
}

bool PrintInteractionController::presentFromRect(const Rect&, View* view, bool, Completion completion) {
  // Tested before the completion is stored, so a refused call does not overwrite the one that
  // belongs to the open panel. The refused completion is not called; the false result is the only
  // answer.
  if (panel_ || !canPrintURL(printingItem)) return false;
  completion_ = std::move(completion);
  if (delegate) delegate->willPresentPrinterOptions(*this);
  Window* window = view ? view->window() : Window::keyWindow();
  std::vector<std::pair<std::string, std::function<void()>>> buttons{
      {"Print", [] { sharedPrintController().print(); }},
      {"Cancel", [] { sharedPrintController().cancel(); }},
  };
  const std::string title = printInfo.jobName.empty() ? BaseName(LocalPath(printingItem)) : printInfo.jobName;
  panel_ = ButtonPanel(title, buttons, 320);
  if (showsPageRange) {
    // The range as typed ("2-5"); an empty or unreadable field prints every page. It stands under
    // the title, above the buttons, which move down to make room.
    for (const Ref<View>& v : panel_->subviews())
      if (dynamic_cast<Button*>(v.get())) {
        Rect b = v->frame();
        // Moves the buttons down by one row, the same 44 points by which the panel grows below.
        // The field is added only after this loop.
        b.origin.y += 44;
        v->setFrame(b);
      }
    auto field = platform::make<TextField>(Rect::make(12, 44 + 4, 296, 36));
    field->setPlaceholder("All pages");
    field->setBorderStyle(TextBorderStyle::RoundedRect);
    field->addTarget(ControlEventEditingChanged, [](Control& c) {
      const std::string t = static_cast<TextField&>(c).text();
      int a = 0, b = 0;
      char dash = 0;
      auto& pc = sharedPrintController();
      // Runs at every edit, so half-typed text counts too: "2-5" gives pages 2 to 5, "7" gives 7
      // to 7, and "3-" gives 3 to 3 until its end is typed. Empty text or "0" clears the range.
      if (std::sscanf(t.c_str(), "%d %c %d", &a, &dash, &b) == 3 && dash == '-' && a >= 1 && b >= a) pc.pageRange = std::make_pair(a, b);
      else if (std::sscanf(t.c_str(), "%d", &a) == 1 && a >= 1) pc.pageRange = std::make_pair(a, a);
      else pc.pageRange.reset();
    });
    Rect f = panel_->frame();
    f.size.height += 44;
    panel_->setFrame(f);
    panel_->addSubview(field.get());
  }
  if (window) {
    const Rect wb = window->bounds();
    const Rect f = panel_->frame();
    // Centred last, when the height already includes the row for the page range.
    panel_->setFrame(Rect::make((wb.size.width - f.size.width) / 2, (wb.size.height - f.size.height) / 2, f.size.width, f.size.height));
    window->addSubview(panel_.get());
  }
  return true;
}

void PrintInteractionController::dismissAnimated(bool) {
  // Taking the panel away by code ends the same way as Cancel: not completed, with no error text.
  if (panel_) finish(false, "");
}

void PrintInteractionController::print() {
  if (!panel_) return;
  if (delegate) delegate->willStartJob(*this);
  std::string range;
  // A single page 7 is passed as "7-7"; without a range the string stays empty, which stands for
  // every page.
  if (pageRange) range = std::to_string(pageRange->first) + "-" + std::to_string(pageRange->second);
  std::string error;
  const bool ok = ExternalActions::perform({ExternalAction::Kind::Print, LocalPath(printingItem), range}, &error);
  // The delegate hears of a finished job only on success, but the panel closes and the completion
  // runs either way, with the error text of a failure.
  if (ok && delegate) delegate->didFinishJob(*this);
  finish(ok, error);
}

void PrintInteractionController::cancel() {
  if (panel_) finish(false, "");
}

void PrintInteractionController::finish(bool completed, const std::string& error) {
  if (panel_) panel_->removeFromSuperview();
  panel_ = nullptr;
  if (delegate) delegate->didDismissPrinterOptions(*this);
  // Moved out and cleared before the call, because the handler may present the panel again and
  // store a new completion. panel_ is already null by then, so that new call is accepted.
  Completion c = std::move(completion_);
  completion_ = nullptr;
  if (c) c(*this, completed, error);
}

}  // namespace mira::ui
