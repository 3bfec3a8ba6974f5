// Shared by the tests of the popup note, edit and sticky note handlers: stand-ins for the popup
// note editor (which can be told to press its buttons), the edit menu and the selection box that
// record what the handlers ask of them, and a fixture that shows a document with the reader's
// comment manager and the real sticky note, edit and popup handlers, a document view controller
// and a window, and counts the gesture-group notifications.
#pragma once

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "../CommentFixture.h"
#include "BuildingBlocks/iOS/Categories/UIApplication+BuildingBlocks.h"
#include "RODEdurav/source/iOS/PVCommentEditHandlerIOS.h"
#include "RODEdurav/source/iOS/PVCommentHandlersIOS.h"
#include "RODEdurav/source/iOS/PVCommentManagerIOS.h"
#include "RODEdurav/source/iOS/PVCommentPopupHandlerIOS.h"
#include "RODEdurav/source/iOS/PVStickyNoteCommentHandlerIOS.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/uikit/ViewController.h"
#include "reader_ios_src/MiraDocControllerProtocol.h"
#include "platform/uikit/Window.h"
#include "strings/LocalizedString.h"
#include "talvoreader/QorPrefs.h"
#include "vellodoc/PDFCommentManager.h"
#include "vellodoc/PDFDocument.h"

namespace talvoreader::testing {

// The popup note editor: opened in edit mode for a new note; its buttons call the handler as the
// real editor's do.
// A document controller the menus and the selection box find the document view through, as the
// reader's is.
class TestDocController : public mira::ui::ViewController, public MiraDocControllerProtocol {
 public:
  // The manager is borrowed, not owned, so it has to outlive this controller. With null,
  // hasDocViewManager answers false and docViewManager returns null.
  explicit TestDocController(QorDocViewManager* manager) : manager_(manager) {}
  bool hasDocLoaderManager() override { return false; }
  QorDocLoaderManager* docLoaderManager() override { return nullptr; }
  bool hasDocViewManager() override { return manager_ != nullptr; }
  QorDocViewManager* docViewManager() override { return manager_; }

 private:
  QorDocViewManager* manager_;
};

class EditorStandIn : public PVPopupNoteEditor {
 public:
  // A null comment in the parameters means a new note, and both flags then start true. editMode
  // changes later as buttons are pressed, while openedInEditMode keeps the starting state, which
  // cancel needs to tell a new note from an edited one.
  explicit EditorStandIn(const PVPopupNoteParameters& p)
      : params(p), controller(mira::platform::make<mira::ui::ViewController>()), editMode(p.comment == nullptr),
        openedInEditMode(p.comment == nullptr) {}
  mira::ui::ViewController* viewController() override { return controller.get(); }
  bool isEditMode() override { return editMode; }

  // The author the editor passes: the preference, or the default author's text.
  static zq::String author() {
    // Only an absent preference falls back to the localized default; an author set to an empty
    // string is passed on as it is.
    const std::optional<std::string> a = QorPrefs::shared().get_commentAuthor();
    const std::string s = a ? *a : PVGetLocalizedString("IDS_DEFAULT_AUTHOR_STR");
    return zq::String(s.data(), s.size());
  }
  void save(const std::string& text) { params.handler->savePressedOnPopup(zq::String(text.data(), text.size()), author()); }
  // Three cases: an editor opened for a new note reports a cancel, one switched to editing later
  // goes back to reading and reports that, and one that is only reading tells the handler nothing.
  void cancel() {
    if (openedInEditMode) {
      params.handler->cancelPressedOnPopup();
    } else if (editMode) {
      // The flag changes before the handler is called, so a handler that asks isEditMode during
      // the callback already gets the new answer. enterEditMode keeps the same order.
      editMode = false;
      params.handler->exitedEditMode();
    }
  }
  void enterEditMode() {
    editMode = true;
    params.handler->enteredEditMode();
  }
  void close() { params.handler->closePressedOnPopup(); }
  void remove() { params.handler->deletePressedOnPopup(); }

  PVPopupNoteParameters params;
  mira::platform::Ref<mira::ui::ViewController> controller;
  bool editMode, openedInEditMode;
};

class MenuStandIn : public PVCommentEditContextMenu {
 public:
  MenuStandIn(uint32_t ops, PVCommentEditHandler* h) : operations(ops), handler(h) {}
  // The new mask replaces the old one, so commentResizeable and commentMoveable answer for the
  // latest set of operations, not the one given at construction.
  void buildMenuItemsWithProperties(uint32_t ops) override { operations = ops; }
  void dismissContextualMenu() override { log.push_back("dismiss"); }
  void hideContextualMenu() override { log.push_back("hide"); }
  void showContextualMenuAtLocation(QorPoint at, QorPageNum page, int32_t arrow) override {
    log.push_back("at location");
    location = at;
    shownPage = page;
    arrowDirection = arrow;
  }
  // Leaves location and arrowDirection untouched, so after this call they still hold the values of
  // an earlier showing at a location, if there was one. The last log entry tells which kind of
  // showing came last.
  void showContextualMenuAtRect(const QorRect& r, QorPageNum page) override {
    log.push_back("at rect");
    rect = r;
    shownPage = page;
  }
  bool commentResizeable() override { return operations & kCommentOpMoveResize; }
  // Either flag makes the comment moveable, but a mask with only kCommentOpMoveOnly is not
  // resizeable.
  bool commentMoveable() override { return operations & (kCommentOpMoveResize | kCommentOpMoveOnly); }

  uint32_t operations;
  PVCommentEditHandler* handler;
  std::vector<std::string> log;
  QorPoint location;
  QorRect rect;
  QorPageNum shownPage = -1;
  int32_t arrowDirection = -1;
};

// The selection box: its frame in view pixels follows the drag (points times `scale`).
class SelectionStandIn : public PVGenericSelectionView {
 public:
  SelectionStandIn(const PVSelectionViewParameters& p, double s)
      : params(p), scale(s), box(mira::platform::make<mira::ui::View>()) {
    // The far edges are scaled from origin plus size and then truncated, rather than adding a
    // truncated width. At scale 2, an x origin of 10.3 and a width of 20.4 give edges 20 and 61.
    frame = {int32_t(p.frame.origin.x * s), int32_t(p.frame.origin.y * s),
             int32_t((p.frame.origin.x + p.frame.size.width) * s), int32_t((p.frame.origin.y + p.frame.size.height) * s)};
  }
  mira::ui::View* view() override { return box.get(); }
  // The frame is written to out even when the answer is false.
  bool hasMoved(QorRect& out) override {
    out = frame;
    return moved;
  }
  void moveResizeBeganWithGrabber(int32_t grabber, mira::platform::Point at) override {
    this->grabber = grabber;
    last = at;
  }
  void moveResize(mira::platform::Point at) override {
    // The whole box shifts by the step since the last point, whichever grabber was taken, so its
    // size never changes here. Each step is truncated to whole pixels: at scale 2, a step of 1.3
    // points moves the frame by 2.
    const int32_t dx = int32_t((at.x - last.x) * scale), dy = int32_t((at.y - last.y) * scale);
    frame = {frame.x0 + dx, frame.y0 + dy, frame.x1 + dx, frame.y1 + dy};
    // Once set, this stays true, even if a later step brings the box back to where it started.
    moved = moved || dx || dy;
    last = at;
  }
  void moveResizeEnded() override { ended = true; }

  PVSelectionViewParameters params;
  double scale;
  mira::platform::Ref<mira::ui::View> box;
  QorRect frame;
  mira::platform::Point last;
  int32_t grabber = -1;
  bool moved = false, ended = false;
};

class StickyNoteFixture : public CommentFixture {
 protected:
  void SetUp() override {
    CommentFixture::SetUp();
    registerCommentHandlersIOS();
    makeManager = [](QorDocViewManager* vm) -> PVCommentManager* { return PVCommentManagerIOS::create(vm); };
    PVCommentUIServices s;
    s.createPopupNoteViewController = [this](const PVPopupNoteParameters& p) {
      // editor is the latest one made, while editors keeps every one, so a test can still inspect
      // an earlier editor after another has opened.
      editor = std::make_shared<EditorStandIn>(p);
      editors.push_back(editor);
      return editor;
    };
    s.createEditContextMenu = [this](uint32_t ops, PVCommentEditHandler* h) {
      menu = std::make_shared<MenuStandIn>(ops, h);
      return menu;
    };
    s.createSelectionView = [this](const PVSelectionViewParameters& p) {
      selection = std::make_shared<SelectionStandIn>(p, zqdev::mainScreenScale());
      return selection;
    };
    s.calculateContextMenuLocation = [](const QorRect&, QorPoint& touch, QorDocViewManager*) {
      // touch is changed in place; view y grows downwards, so subtracting moves the point up.
      touch.y -= 5;  // above the finger
      return 2;
    };
    setCommentUIServices(std::move(s));
    savedAuthor = QorPrefs::shared().get_commentAuthor();
    QorPrefs::shared().set_commentAuthor(std::string("Zoë"));
    window = mira::platform::make<mira::ui::Window>();
    window->makeKeyAndVisible();
    root = mira::platform::make<mira::ui::ViewController>();
    mira::ui::SetRootViewController(*window, root.get());
    root->view()->setFrame({{0, 0}, {768, 1024}});
    auto& center = mira::platform::NotificationCenter::defaultCenter();
    // Two observers for each of six groups: a post of notificationEnableGestures_3, for example,
    // adds one to enables[3].
    for (int group = 0; group < 6; ++group) {
      for (int enable = 0; enable < 2; ++enable) {
        const std::string name =
            std::string(enable ? "notificationEnableGestures_" : "notificationDisableGestures_") + std::to_string(group);
        tokens.push_back(center.addObserverForName(name, nullptr, [this, group, enable](const mira::platform::Notification&) {
          ++(enable ? enables : disables)[group];
        }));
      }
    }
  }
  void TearDown() override {
    close();
    for (auto& t : tokens) mira::platform::NotificationCenter::defaultCenter().removeObserver(t.get());
    editor = nullptr;
    editors.clear();
    menu = nullptr;
    selection = nullptr;
    setCommentUIServices({});
    QorPrefs::shared().set_commentAuthor(savedAuthor);
    root = nullptr;
    window = nullptr;
    CommentFixture::TearDown();
  }
  // Shows the document in a document view controller.
  void show(const std::string& bytes) {
    open(bytes);
    attachController();
  }
  void attachController() {
    docController = mira::platform::make<mira::ui::ViewController>();
    docController->view()->setFrame({{0, 0}, {612, 792}});
    view->setDocViewController(docController.get());
  }
  PVStickyNoteCommentHandlerIOS& sticky() {
    // The cast is unchecked and relies on SetUp having registered the iOS handlers and the iOS
    // manager factory before a document is opened.
    return *static_cast<PVStickyNoteCommentHandlerIOS*>(cm().getToolHandlerForType(kCommentToolStickyNote));
  }
  PVCommentPopupHandlerIOS& popup() { return *static_cast<PVCommentPopupHandlerIOS*>(cm().getPopupHandler()); }
  PVCommentEditHandlerIOS& edit() { return *static_cast<PVCommentEditHandlerIOS*>(cm().getEditHandler()); }
  void tap(QorPageNum page, double x, double y) {
    // One gesture ID serves both the question and the handling. A tap the view does not want is
    // dropped silently, so a test has to check the outcome itself.
    const GestureID g = QorDocViewManager::nextGestureID();
    const QorPoint at = galley(page, x, y);
    if (view->wantsTapGesture(g, at)) view->handleTapGesture(g, at);
  }
  // Returns a copy, so a test can keep the counts from before an action and compare them
  // afterwards.
  std::array<int32_t, 6> counters() const {
    std::array<int32_t, 6> c{};
    for (int i = 0; i < 6; ++i) c[i] = view->getGestureDisableCount(i);
    return c;
  }
  // Whether the engine still hides a comment behind a selection box.
  bool engineHidesAComment() {
    settle();
    bool hiding = false;
    // The engine's state is read on its background thread. The wait keeps the captured local valid
    // until the function has run, and the answer stays false when the document is not a PDF or has
    // no comment manager.
    QorThreadManager::postFunctionToBackgroundThreadAndWait(doc.get(), [&] {
      auto* pdf = dynamic_cast<vellodoc::PDFDocument*>(doc->GetDocument());
      hiding = pdf && pdf->commentManager() && pdf->commentManager()->editingComment;
    });
    return hiding;
  }

  std::shared_ptr<EditorStandIn> editor;
  std::vector<std::shared_ptr<EditorStandIn>> editors;
  std::shared_ptr<MenuStandIn> menu;
  std::shared_ptr<SelectionStandIn> selection;
  std::optional<std::string> savedAuthor;
  mira::platform::Ref<mira::ui::Window> window;
  mira::platform::Ref<mira::ui::ViewController> root, docController;
  std::vector<mira::platform::Ref<mira::platform::Object>> tokens;
  // Totals of the notifications seen since SetUp, which only grow; counters() instead reads the
  // view's current disable counts.
  std::array<int, 6> disables{}, enables{};
};

}  // namespace talvoreader::testing
