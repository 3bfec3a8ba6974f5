#include "RODEdurav/source/iOS/PVPopupNoteListViewController.h"

#include <algorithm>
#include <limits>

#include "BuildingBlocks/iOS/Categories/NSNotification+BuildingBlocks.h"
#include "BuildingBlocks/iOS/Categories/UIImage+BuildingBlocks.h"
#include "RODEdurav/source/PVComment.h"
#include "RODEdurav/source/iOS/PVPopupNoteCustomCell.h"
#include "talvoreader/iOS/NSString+RODEdurav.h"
#include "platform/foundation/Application.h"
#include "platform/foundation/ConsistencyFailure.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/graphics/Text.h"
#include "strings/LocalizedString.h"
#include "talvoreader/QorApp.h"
#include "talvoreader/QorPrefs.h"
#include "vellodoc/CommentInterface.h"

BB_DEFINE_CONSTANTS_CLASS(PVPopupNoteListViewControllerConstants)
#define BB_CONSTANTS_CLASS PVPopupNoteListViewControllerConstants
PV_POPUP_NOTE_LIST_VIEW_CONTROLLER_CONSTANTS(BB_CONSTANT_DEFINITION)
#undef BB_CONSTANTS_CLASS

using mira::platform::make;
using mira::platform::Ref;
using List = PVPopupNoteListViewControllerConstants;

namespace {

constexpr const char* kParentIdentifier = "CustomCellForParentComment";
constexpr const char* kReplyIdentifier = "CustomCellForReplyNote";

// The entry's text, "" when it is absent.
std::string textOf(const vqt::Dict& dict, int32_t key) {
  if (dict.isNull()) return {};
  const vqt::Value v = dict.get(vqt::Value::fromInt(key));
  return v.isNull() ? std::string() : talvoreader::stringWithVQTValue(&v);
}

Ref<PVPopupNoteContentObject> rowOf(const vqt::Dict& dict) {
  return PVPopupNoteContentObject::initWithContent(textOf(dict, zqdoc::kPropContents),
                                                   textOf(dict, zqdoc::kPropModDate), textOf(dict, zqdoc::kPropAuthor));
}

bool isTablet() { return talvoreader::QorApp::Get().isTablet(); }

}  // namespace

PVPopupNoteListViewController::PVPopupNoteListViewController(talvoreader::PVComment* comment, bool selectable,
                                                             bool editable, bool showAuthorName, bool startInEditMode)
    : MiraBaseUITableViewController(mira::ui::TableViewStyle::Plain),
      showAuthorName(showAuthorName),
      comment_(comment),
      selectable_(selectable),
      editable_(editable),
      startInEditMode_(startInEditMode) {}

Ref<PVPopupNoteListViewController> PVPopupNoteListViewController::initWithQorComment(talvoreader::PVComment* comment,
                                                                                     bool selectable, bool editable,
                                                                                     bool showAuthorName,
                                                                                     bool startInEditMode) {
  return make<PVPopupNoteListViewController>(comment, selectable, editable, showAuthorName, startInEditMode);
}

PVPopupNoteListViewController::~PVPopupNoteListViewController() {
  mira::platform::NotificationCenter::defaultCenter().removeObserver(this);
}

std::vector<Ref<PVPopupNoteContentObject>> PVPopupNoteListViewController::rowsFromProperties(
    const vqt::Dict& properties, bool& hasReplies) {
  std::vector<Ref<PVPopupNoteContentObject>> rows{rowOf(properties)};
  hasReplies = false;
  if (properties.isNull()) return rows;
  const vqt::Value replies = properties.get(vqt::Value::fromInt(zqdoc::kPropReplies));
  if (replies.isNull()) return rows;
  hasReplies = true;
  const vqt::Dict list = vqt::Dict::cast(replies);
  if (list.isNull()) return rows;
  // Keys 1 to N in order; the count bounds the walk whatever keys the file gave.
  const size_t n = list.count();
  for (size_t i = 1; i <= n; ++i) {
    const vqt::Dict reply = vqt::Dict::cast(list.get(vqt::Value::fromInt(int32_t(i))));
    if (reply.isNull()) continue;
    rows.push_back(rowOf(reply));
  }
  return rows;
}

Ref<PVPopupNoteContentObject> PVPopupNoteListViewController::emptyContentObject() const {
  std::string author;
  if (showAuthorName) {
    const std::optional<std::string> preference = talvoreader::QorPrefs::shared().get_commentAuthor();
    author = preference ? *preference : talvoreader::PVGetLocalizedString("IDS_DEFAULT_AUTHOR_STR");
  }
  return PVPopupNoteContentObject::initWithContent("", "", author);
}

Ref<PVPopupNoteContentObject> PVPopupNoteListViewController::parentCellContentObject() const {
  return rowOf(comment_ ? comment_->getProperties() : vqt::Dict());
}

void PVPopupNoteListViewController::viewDidLoad() {
  MiraBaseUITableViewController::viewDidLoad();
  std::vector<Ref<PVPopupNoteContentObject>> rows;
  if (!comment_) {
    rows.push_back(emptyContentObject());
  } else {
    bool hasReplies = false;
    rows = rowsFromProperties(comment_->getProperties(), hasReplies);
    if (hasReplies) singleNote = false;
  }
  listObject_ = std::move(rows);
  mira::ui::TableView* table = tableView();
  table->separatorStyle = mira::ui::TableViewCellSeparatorStyle::None;
  table->setBackgroundColor(mira::platform::Color::clearColor());
  table->allowsSelection = false;
  // The list is shown inside the editor's box, whose own appearance may not be forwarded (a handler
  // that only adds the editor's view): the list readies itself as if appearing.
  viewWillAppear(false);
}

void PVPopupNoteListViewController::viewWillAppear(bool animated) {
  MiraBaseUITableViewController::viewWillAppear(animated);
  startObservingOrientation();
}

void PVPopupNoteListViewController::startObservingOrientation() {
  if (observingOrientation_) return;
  observingOrientation_ = true;
  mira::platform::Weak<PVPopupNoteListViewController> weak(this);
  mira::platform::NotificationCenter::defaultCenter().addObserver(
      this, mira::platform::Application::kDidChangeStatusBarOrientationNotification, nullptr,
      [weak](const mira::platform::Notification& note) {
        if (auto self = weak.lock()) self->didChangeOrientation(note);
      });
}

void PVPopupNoteListViewController::viewDidDisappear(bool animated) {
  MiraBaseUITableViewController::viewDidDisappear(animated);
  observingOrientation_ = false;
  mira::platform::NotificationCenter::defaultCenter().removeObserver(
      this, mira::platform::Application::kDidChangeStatusBarOrientationNotification);
}

void PVPopupNoteListViewController::didChangeOrientation(const mira::platform::Notification& note) {
  if (NSNotification_BuildingBlocks::orientationEffectivelyChanged(note)) scrollToTop();
}

void PVPopupNoteListViewController::scrollToTop() {
  mira::ui::TableView* table = tableView();
  if (table->numberOfSections() < 1 || table->numberOfRowsInSection(0) < 1) return;
  table->scrollToRowAtIndexPath(mira::ui::IndexPath::indexPathForRow(0, 0), mira::ui::TableViewScrollPosition::Top,
                                true);
}

int PVPopupNoteListViewController::numberOfRowsInSection(mira::ui::TableView&, int) { return int(listObject_.size()); }

Ref<mira::ui::TableViewCell> PVPopupNoteListViewController::cellForRowAtIndexPath(mira::ui::TableView& table,
                                                                                 mira::ui::IndexPath indexPath) {
  const int row = indexPath.row;
  Ref<PVPopupNoteContentObject> object =
      row >= 0 && size_t(row) < listObject_.size() ? listObject_[size_t(row)] : emptyContentObject();
  Ref<mira::ui::TableViewCell> cell;
  if (row == 0) {
    cell = table.dequeueReusableCellWithIdentifier(kParentIdentifier);
    if (!cell) {
      cell = make<PVPopupNoteParentCell>(uint32_t(listObject_.size() - 1), kParentIdentifier, selectable_, editable_,
                                         object, startInEditMode_);
      cell->setBackgroundColor(mira::platform::Color::clearColor());
    }
  } else {
    cell = table.dequeueReusableCellWithIdentifier(kReplyIdentifier);
    if (!cell) cell = make<PVPopupNoteReplyCell>(kReplyIdentifier, selectable_, editable_, object);
    if (auto* reply = dynamic_cast<PVPopupNoteReplyCell*>(cell.get())) reply->setContentObject(object);
  }
  cell->selectionStyle = mira::ui::TableViewCellSelectionStyle::None;
  return cell;
}

double PVPopupNoteListViewController::heightForRowAtIndexPath(mira::ui::TableView&, mira::ui::IndexPath indexPath) {
  const double viewHeight = view()->frame().size.height;
  if (!comment_) return viewHeight;
  const int row = indexPath.row;
  double textWidth = (isTablet() ? List::contentWidth_iPad() : List::contentWidth_iPhone()) -
                     (List::paddingleftMargin() + List::paddingDimension()) - List::paddingCompensation();
  double height = List::paddingBetweenCells() + List::paddingDimension() + List::authorHeight();
  if (row == 0) {
    height += List::dateHeight() + List::paddingBetweenDateAndAuthor() + 2 * List::paddingDimension();
  } else {
    if (replyIconWidth_ < 0) {
      replyIconWidth_ = 0;
      if (const mira::platform::Bundle* bundle = talvoreader::QorApp::Get().getResourceBundle())
        if (Ref<mira::platform::Image> icon = UIImage_BuildingBlocks::imageNamedBundle("mp_reply_sm_n_lt", *bundle))
          replyIconWidth_ = icon->size().width;
    }
    textWidth -= replyIconWidth_ + List::paddingAfterIcon();
  }
  if (row >= 0 && size_t(row) < listObject_.size() && !listObject_[size_t(row)]->content().empty()) {
    mira::platform::TextStyle style;
    style.font = mira::platform::Font::systemFontOfSize(List::contentFontSize());
    height += mira::platform::measureText(listObject_[size_t(row)]->content(), style,
                                          {std::max(1.0, textWidth), 0})
                  .height;
  }
  if (singleNote && height < viewHeight) height = viewHeight;
  return height;
}

PVPopupNoteCustomCell* PVPopupNoteListViewController::visibleCell(int row) const {
  auto* self = const_cast<PVPopupNoteListViewController*>(this);
  if (!self->isViewLoaded()) return nullptr;
  return dynamic_cast<PVPopupNoteCustomCell*>(
      self->tableView()->cellForRowAtIndexPath(mira::ui::IndexPath::indexPathForRow(row, 0)));
}

std::optional<std::string> PVPopupNoteListViewController::contentForRow(int row) const {
  PVPopupNoteCustomCell* cell = visibleCell(row);
  if (!cell) return std::nullopt;
  return cell->content();
}

void PVPopupNoteListViewController::editRow(int row) {
  if (row != 0) MIRA_CONSISTENCY_FAILURE();
  if (PVPopupNoteCustomCell* cell = visibleCell(row)) cell->startEditing();
}

void PVPopupNoteListViewController::cancelEditForRow(int row) {
  if (row != 0) MIRA_CONSISTENCY_FAILURE();
  if (PVPopupNoteCustomCell* cell = visibleCell(row)) cell->cancelEditing();
}
