/*
 * Exercises the view tree: moves between superviews and windows, subview order, resizing,
 * coordinate conversion, hit testing, event delivery, drawing and layout by constraints. Tests
 * build a small tree of their own, change it and compare frames, pixels or a list of recorded
 * calls with the expected ones. The trace pointer and the windows' dispatch hook are shared by the
 * process and refer to a test's locals, so the tests that set them clear them again before they
 * end.
 */
#include "platform/uikit/View.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "platform/foundation/Clock.h"
#include "platform/graphics/GraphicsContext.h"
#include "platform/uikit/LayoutConstraint.h"
#include "platform/uikit/Window.h"

namespace mira::ui {
namespace {

using platform::make;

// Points to a vector local to the running test, which has to set it back to null before returning.
// While it is null, tracing views record nothing.
std::vector<std::string>* gTrace = nullptr;

// Writes its name and the hook called into the current trace. Views made by one test share that
// trace, so the order between parent and child can be read from it.
class TracingView : public View {
 public:
  explicit TracingView(std::string name) : name_(std::move(name)) {}
  void willMoveToSuperview(View* v) override { log("willMoveToSuperview:" + name(v)); }
  void didMoveToSuperview() override { log("didMoveToSuperview"); }
  void willMoveToWindow(Window* w) override { log(std::string("willMoveToWindow:") + (w ? "window" : "nil")); }
  void didMoveToWindow() override { log("didMoveToWindow"); }
  void didAddSubview(View* v) override { log("didAddSubview:" + name(v)); }
  void willRemoveSubview(View* v) override { log("willRemoveSubview:" + name(v)); }
  void layoutSubviews() override {
    // The base runs first, so the line is written once the view's own layout is done.
    View::layoutSubviews();
    log("layoutSubviews");
  }
  std::string name_;

 private:
  static std::string name(View* v) {
    // Tells three cases apart: a tracing view gives its name, some other view such as the window
    // "view", and null "nil".
    auto* t = dynamic_cast<TracingView*>(v);
    return t ? t->name_ : v ? "view" : "nil";
  }
  void log(const std::string& s) {
    if (gTrace) gTrace->push_back(name_ + "." + s);
  }
};

TEST(ViewTest, MoveHooksComeInThePlatformsOrder) {
  std::vector<std::string> trace;
  gTrace = &trace;
  auto window = make<Window>(Rect::make(0, 0, 100, 100));
  auto a = make<TracingView>("a");
  auto b = make<TracingView>("b");
  auto child = make<TracingView>("c");
  // c joins b before b has a window, so that the later move has to reach a whole subtree.
  b->addSubview(child.get());
  window->addSubview(a.get());
  // Drops the lines from building the tree, leaving the one move under test.
  trace.clear();

  a->addSubview(b.get());  // into a window
  // The will calls go down the tree and the did calls come back up: c is told that it has moved
  // before b is. The window hooks lie inside the superview hooks, and the new parent hears last.
  EXPECT_EQ(trace, (std::vector<std::string>{"b.willMoveToSuperview:a", "b.willMoveToWindow:window",
                                             "c.willMoveToWindow:window", "c.didMoveToWindow", "b.didMoveToWindow",
                                             "b.didMoveToSuperview", "a.didAddSubview:b"}));
  trace.clear();
  b->removeFromSuperview();
  // On the way out the old parent hears first, while b is still its subview.
  EXPECT_EQ(trace, (std::vector<std::string>{"a.willRemoveSubview:b", "b.willMoveToSuperview:nil",
                                             "b.willMoveToWindow:nil", "c.willMoveToWindow:nil", "c.didMoveToWindow",
                                             "b.didMoveToWindow", "b.didMoveToSuperview"}));
  EXPECT_EQ(b->window(), nullptr);
  EXPECT_EQ(child->window(), nullptr);
  // The vector is about to go out of scope, and a later test's views would otherwise write into
  // it.
  gTrace = nullptr;
}

TEST(ViewTest, SubviewOrderOperations) {
  auto root = make<View>();
  std::vector<Ref<View>> v;
  // The tags are one more than the index, so v[2] shows up as 3.
  for (int i = 0; i < 4; ++i) v.push_back(make<View>()), v.back()->tag = i + 1;
  // The tags from back to front as one string, a digit each, which holds for tags up to 9.
  auto order = [&] {
    std::string s;
    for (const auto& sub : root->subviews()) s += char('0' + sub->tag);
    return s;
  };
  root->addSubview(v[0].get());
  root->addSubview(v[1].get());
  root->insertSubviewAtIndex(v[2].get(), 0);
  // 1 and 2 were added in turn, and 3 went in at index 0, behind both.
  EXPECT_EQ(order(), "312");
  root->insertSubviewAboveSubview(v[3].get(), v[2].get());
  // Above means directly in front of the sibling, not at the very front: 4 lands right after 3.
  EXPECT_EQ(order(), "3412");
  root->bringSubviewToFront(v[2].get());
  EXPECT_EQ(order(), "4123");
  root->sendSubviewToBack(v[1].get());
  EXPECT_EQ(order(), "2413");
  root->insertSubviewBelowSubview(v[0].get(), v[1].get());
  // 1 is already a subview, so inserting it moves it: it leaves the end of "2413" and goes in just
  // behind 2.
  EXPECT_EQ(order(), "1243");
  root->addSubview(v[1].get());  // re-adding moves it to the front
  EXPECT_EQ(order(), "1432");
  v[3]->removeFromSuperview();
  EXPECT_EQ(order(), "132");
  EXPECT_EQ(root->viewWithTag(3), v[2].get());
  // A view cannot take its own ancestor.
  v[0]->addSubview(root.get());
  // The call is refused without effect; otherwise root would be inside its own child and walks up
  // the tree would not end.
  EXPECT_EQ(root->superview(), nullptr);
  // Moving between superviews leaves the old one.
  auto other = make<View>();
  other->addSubview(v[0].get());
  // Adding 1 to the other view took it out of "132" by itself, with no removal asked for.
  EXPECT_EQ(order(), "32");
  EXPECT_EQ(v[0]->superview(), other.get());
}

TEST(ViewTest, AutoresizingMasksUnderSizeChanges) {
  // The parent grows by 100 in width and 50 in height. Along each axis the flexible parts share
  // that growth; with no flexible part, the origin and size stay and the far margin takes it.
  struct Case {
    unsigned mask;
    Rect expected;  // child starting at (10, 20, 30, 40) in a 100 × 100 parent grown to 200 × 150
  } cases[] = {
      {AutoresizingNone, Rect::make(10, 20, 30, 40)},
      {FlexibleWidth, Rect::make(10, 20, 130, 40)},
      {FlexibleHeight, Rect::make(10, 20, 30, 90)},
      {FlexibleWidth | FlexibleHeight, Rect::make(10, 20, 130, 90)},
      {FlexibleLeftMargin, Rect::make(110, 20, 30, 40)},
      {FlexibleRightMargin, Rect::make(10, 20, 30, 40)},
      {FlexibleTopMargin, Rect::make(10, 70, 30, 40)},
      {FlexibleBottomMargin, Rect::make(10, 20, 30, 40)},
      // Shared in proportion to the current sizes: left 10, width 30, right 60.
      {FlexibleLeftMargin | FlexibleWidth | FlexibleRightMargin, Rect::make(20, 20, 60, 40)},
      {FlexibleLeftMargin | FlexibleRightMargin, Rect::make(24.2857142857, 20, 30, 40)},
      {FlexibleWidth | FlexibleRightMargin, Rect::make(10, 20, 63.3333333333, 40)},
  };
  // With both side margins flexible, the 100 is split 10 to 60: the left margin gains 100 * 10 /
  // 70, about 14.29, and x becomes 24.29. With width and right margin it is 30 to 60, so the width
  // gains 33.33.
  for (const Case& c : cases) {
    auto parent = make<View>(Rect::make(0, 0, 100, 100));
    auto child = make<View>(Rect::make(10, 20, 30, 40));
    child->setAutoresizingMask(c.mask);
    parent->addSubview(child.get());
    parent->setFrame(Rect::make(0, 0, 200, 150));
    const Rect f = child->frame();
    // Compared with a tolerance, since the shares are fractions such as sevenths and thirds.
    EXPECT_NEAR(f.origin.x, c.expected.origin.x, 1e-6) << c.mask;
    EXPECT_NEAR(f.origin.y, c.expected.origin.y, 1e-6) << c.mask;
    EXPECT_NEAR(f.size.width, c.expected.size.width, 1e-6) << c.mask;
    EXPECT_NEAR(f.size.height, c.expected.size.height, 1e-6) << c.mask;
  }
  // Off: nothing moves.
  auto parent = make<View>(Rect::make(0, 0, 100, 100));
  parent->autoresizesSubviews = false;
  auto child = make<View>(Rect::make(10, 20, 30, 40));
  child->setAutoresizingMask(FlexibleWidth);
  parent->addSubview(child.get());
  // The size is changed through the bounds this time. With autoresizing on, the flexible width
  // would have grown from 30 to 230.
  parent->setBounds(Rect::make(0, 0, 300, 300));
  EXPECT_EQ(child->frame(), Rect::make(10, 20, 30, 40));
}

TEST(ViewTest, TransformsConversionsAndHitTesting) {
  auto window = make<Window>(Rect::make(0, 0, 400, 300));
  auto a = make<View>(Rect::make(100, 50, 200, 100));
  window->addSubview(a.get());
  auto b = make<View>(Rect::make(10, 10, 40, 20));
  a->addSubview(b.get());
  // Scrolled bounds move the content.
  a->setBounds(Rect::make(0, 10, 200, 100));
  // A null view stands for the window. b's origin is (10, 10) in a, less the scroll of (0, 10),
  // plus a's corner (100, 50): (110, 50).
  EXPECT_EQ(b->convertPointToView({0, 0}, nullptr), (Point{110, 50}));
  EXPECT_EQ(window->convertPointToView({110, 50}, b.get()), (Point{0, 0}));
  // Converting to the superview is not affected by that superview's own scroll, so this is b's
  // frame unchanged.
  EXPECT_EQ(b->convertRectToView(Rect::make(0, 0, 40, 20), a.get()), Rect::make(10, 10, 40, 20));

  // A quarter turn around the centre (200, 100): the frame is the turned box.
  a->setTransform(AffineTransform::rotation(M_PI / 2));
  // The box turns about its centre, so 200 by 100 becomes 100 by 200 around (200, 100), with its
  // corner at (150, 0). The tolerance absorbs the rounding in the sine and cosine.
  const Rect f = a->frame();
  EXPECT_NEAR(f.origin.x, 150, 1e-9);
  EXPECT_NEAR(f.origin.y, 0, 1e-9);
  EXPECT_NEAR(f.size.width, 100, 1e-9);
  EXPECT_NEAR(f.size.height, 200, 1e-9);
  const Point p = b->convertPointToView({0, 0}, window.get());  // a's (10, 10) → (100 - 0, ...)
  // The centre of a's bounds is (100, 60), so b's corner lies at (-90, -50) from it. The turn
  // takes (x, y) to (-y, x), giving (50, -90), and adding (200, 100) gives (250, 10).
  EXPECT_NEAR(p.x, 250, 1e-9);
  EXPECT_NEAR(p.y, 10, 1e-9);
  const Point back = b->convertPointFromView(p, window.get());
  EXPECT_NEAR(back.x, 0, 1e-9);
  EXPECT_NEAR(back.y, 0, 1e-9);
  // Undoing the turn takes (245, 15) to (15, 15) in a, which is (5, 5) inside b.
  EXPECT_EQ(window->hitTest({245, 15}), b.get());
  // This one goes back to (150, 100) in a: within its scrolled bounds, which reach from y = 10 to
  // 110, but outside b.
  EXPECT_EQ(window->hitTest({160, 150}), a.get());
  EXPECT_EQ(window->hitTest({20, 20}), window.get());

  struct Case {
    const char* name;
    // A plain function pointer is enough, as the lambdas capture nothing.
    void (*change)(View&);
  } skips[] = {
      {"hidden", [](View& v) { v.setHidden(true); }},
      {"alpha below 0.01", [](View& v) { v.setAlpha(0.005); }},
      {"interaction off", [](View& v) { v.userInteractionEnabled = false; }},
  };
  for (const Case& c : skips) {
    auto w = make<Window>(Rect::make(0, 0, 100, 100));
    auto under = make<View>(Rect::make(0, 0, 100, 100));
    auto top = make<View>(Rect::make(0, 0, 100, 100));
    w->addSubview(under.get());
    w->addSubview(top.get());
    // Checked before the change as well, so that the second result is known to come from the
    // change and not from how the two views were stacked.
    EXPECT_EQ(w->hitTest({50, 50}), top.get());
    c.change(*top);
    // A skipped view lets the search go on to the sibling behind it instead of ending it with no
    // view.
    EXPECT_EQ(w->hitTest({50, 50}), under.get()) << c.name;
  }
}

TEST(ViewTest, WindowEventObserversSeeEventsBeforeTheViews) {
  auto w = make<Window>(Rect::make(0, 0, 100, 100));
  auto v = make<View>(Rect::make(50, 50, 50, 50));
  w->addSubview(v.get());
  std::vector<Point> seen;
  // The id is the handle for removing the observer, which refers to the local vector.
  const uint64_t id = w->addEventObserver([&](const WindowEvent& e) { seen.push_back(e.location); });
  // sendEvent returns the view that the event went to: v covers the lower right quarter, so (60,
  // 60) reaches it and (10, 10) falls to the window itself.
  EXPECT_EQ(w->sendEvent({WindowEvent::Phase::Began, {60, 60}, 0}), v.get());
  EXPECT_EQ(w->sendEvent({WindowEvent::Phase::Ended, {10, 10}, 0.1}), w.get());
  w->removeEventObserver(id);
  w->sendEvent({WindowEvent::Phase::Began, {60, 60}, 0.2});
  // The third event was sent after the removal and is missing here.
  EXPECT_EQ(seen, (std::vector<Point>{{60, 60}, {10, 10}}));
  w->makeKeyAndVisible();
  EXPECT_TRUE(w->isKeyWindow());
  EXPECT_EQ(Window::keyWindow(), w.get());
  auto alert = make<Window>(Rect::make(0, 0, 10, 10));
  alert->windowLevel = WindowLevelAlert;
  alert->makeKeyAndVisible();
  w->makeKeyAndVisible();
  // Windows are ordered by level before recency: making w key again puts it in front of its own
  // level, still behind the alert. Being key and being frontmost are thus separate.
  EXPECT_EQ(Window::windows().back(), alert.get());
  EXPECT_FALSE(alert->isKeyWindow());
}

// The dispatch hook sees every event any window is sent, before that window delivers it.
class HookLogView : public View {
 public:
  // Shares its log with the dispatch hook, so that the two can be put in order.
  HookLogView(const Rect& r, std::vector<std::string>& log) : View(r), log_(log) {}
  void touchesBegan(const TouchSet&, const Event&) override { log_.push_back("view began"); }
  void touchesEnded(const TouchSet&, const Event&) override { log_.push_back("view ended"); }

 private:
  std::vector<std::string>& log_;
};

TEST(ViewTest, TheDispatchHookSeesEveryWindowsEventsFirstAndAVisibleWindowNeedNotBeKey) {
  std::vector<std::string> log;
  auto a = make<Window>(Rect::make(0, 0, 100, 100));
  auto b = make<Window>(Rect::make(0, 0, 100, 100));
  auto v = make<HookLogView>(Rect::make(0, 0, 100, 100), log);
  a->addSubview(v.get());
  // Set on the class, not on a window, and it refers to the test's locals.
  Window::setDispatchHook([&](Window& w, const Event& e) {
    log.push_back(std::string(&w == a.get() ? "a" : "b") + " hook " + std::to_string(e.inputs().size()));
  });
  a->sendEvent(Event::touches({{1, TouchPhase::Began, {10, 10}}}, 0));
  // b has no subviews, so this adds a hook line and no view line. Both touches come in one event,
  // hence one call with a count of 2.
  b->sendEvent(Event::touches({{1, TouchPhase::Began, {10, 10}}, {2, TouchPhase::Began, {20, 20}}}, 0));
  a->sendEvent(Event::touches({{1, TouchPhase::Ended, {10, 10}}}, 0.1));
  // An empty function takes the hook out; the next event then reaches the view without a hook
  // line.
  Window::setDispatchHook({});
  a->sendEvent(Event::touches({{3, TouchPhase::Began, {10, 10}}}, 0.2));
  EXPECT_EQ(log, (std::vector<std::string>{"a hook 1", "view began", "b hook 2", "a hook 1", "view ended",
                                           "view began"}));

  a->makeKeyAndVisible();
  b->windowLevel = WindowLevelAlert;
  // Shown without becoming key: b is frontmost through its level while a keeps the keyboard.
  b->makeVisible();
  EXPECT_TRUE(a->isKeyWindow());
  EXPECT_FALSE(b->isHidden());
  EXPECT_EQ(Window::windows().back(), b.get());
}

// Counts its drawing passes and paints a single point in the corner, so that a test can see both
// the scale and the untouched rest.
class CountingDrawView : public View {
 public:
  using View::View;
  int draws = 0;
  void drawRect(const Rect& r) override {
    ++draws;
    platform::GraphicsContext* ctx = platform::GraphicsContext::current();
    ctx->setFillColor(Color::redColor());
    ctx->fillRect(Rect::make(r.origin.x, r.origin.y, 1, 1));
  }
};

TEST(ViewTest, DrawRectFillsABackingStoreAtTheContentScale) {
  auto v = make<CountingDrawView>(Rect::make(0, 0, 10, 5));
  // The backing store is sized in pixels, the 10 by 5 points times 3.
  v->setContentScaleFactor(3);
  v->displayIfNeeded();
  ASSERT_TRUE(v->layer()->contents);
  EXPECT_EQ(v->layer()->contents->pixelWidth(), 30);
  EXPECT_EQ(v->layer()->contents->pixelHeight(), 15);
  // The one red point covers pixels 0 to 2 in each direction, so (2, 2) is the last painted one
  // and (3, 3) is still transparent.
  EXPECT_EQ(v->layer()->contents->pixelAt(2, 2).r, 255);
  EXPECT_EQ(v->layer()->contents->pixelAt(3, 3).a, 0);
  v->displayIfNeeded();
  EXPECT_EQ(v->draws, 1);  // drawn again only when marked
  v->setNeedsDisplay();
  v->displayIfNeeded();
  EXPECT_EQ(v->draws, 2);
  // A view without drawRect gets no backing store.
  auto plain = make<View>(Rect::make(0, 0, 10, 10));
  plain->displayIfNeeded();
  EXPECT_FALSE(plain->layer()->contents);
}

// Adds nothing to View, and so stands for a kind that does not draw.
class PlainSubView : public View {
 public:
  using View::View;
};

// Derives from a kind that does not draw, and draws: an answer remembered for the base must not be
// applied to it.
class DrawingSubOfPlain : public PlainSubView {
 public:
  using PlainSubView::PlainSubView;
  void drawRect(const Rect& r) override {
    platform::GraphicsContext* ctx = platform::GraphicsContext::current();
    ctx->setFillColor(Color::redColor());
    ctx->fillRect(r);
  }
};

// Kinds of view that draw nothing are remembered, so that later views of them skip the backing
// store; a kind deriving from such a kind that does draw, displayed after it, still gets its pixels,
// and a view drawing nothing keeps the contents someone else gave its layer.
TEST(ViewTest, KindsThatDrawNothingGetNoBackingStoreWhileTheirDrawingSubclassesDo) {
  // In the second round both kinds have been displayed before, so it goes through whatever was
  // remembered in the first.
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    auto plain = make<PlainSubView>(Rect::make(0, 0, 8, 8));
    plain->displayIfNeeded();
    EXPECT_FALSE(plain->layer()->contents);
    // Displayed right after its base class, the order in which a wrongly shared answer would show.
    auto drawing = make<DrawingSubOfPlain>(Rect::make(0, 0, 8, 8));
    drawing->displayIfNeeded();
    ASSERT_TRUE(drawing->layer()->contents);
    EXPECT_EQ(drawing->layer()->contents->pixelAt(4, 4).r, 255);
    auto given = make<PlainSubView>(Rect::make(0, 0, 8, 8));
    // The contents come from outside; marking the view and displaying it must neither clear nor
    // replace them.
    given->layer()->contents = drawing->layer()->contents;
    given->setNeedsDisplay();
    given->displayIfNeeded();
    EXPECT_EQ(given->layer()->contents.get(), drawing->layer()->contents.get());
  }
}

TEST(ViewTest, LayoutRunsTopDownOnceWhenMarked) {
  std::vector<std::string> trace;
  gTrace = &trace;
  auto a = make<TracingView>("a");
  auto b = make<TracingView>("b");
  a->addSubview(b.get());
  // Adding b may have left lines of its own in the trace.
  trace.clear();
  a->layoutIfNeeded();
  // The parent lays out first, since its layout may still change the child's size.
  EXPECT_EQ(trace, (std::vector<std::string>{"a.layoutSubviews", "b.layoutSubviews"}));
  trace.clear();
  a->layoutIfNeeded();
  // Nothing was marked since, so a second call does no work.
  EXPECT_TRUE(trace.empty());
  b->setFrame(Rect::make(0, 0, 5, 5));  // a size change marks the view
  a->layoutIfNeeded();
  // Calling on a still finds the marked view further down, while a itself, not marked, is left
  // alone.
  EXPECT_EQ(trace, (std::vector<std::string>{"b.layoutSubviews"}));
  gTrace = nullptr;
}

// The pages view and the side drawer as the document view controller lays them out.
TEST(ViewTest, ConstraintSetsOfThePagesViewAndTheDrawer) {
  using A = LayoutAttribute;
  // The common case: a's attribute equals b's attribute plus k, with a multiplier of 1.
  auto C = [](View* a, A aa, View* b, A ba, double k) {
    return LayoutConstraint::constraintWithItem(a, aa, LayoutRelation::Equal, b, ba, 1, k);
  };
  auto root = make<View>(Rect::make(0, 0, 1024, 768));
  auto pages = make<View>();
  // Otherwise the view's frame and resizing mask would be turned into constraints as well and
  // compete with the ones given here.
  pages->translatesAutoresizingMaskIntoConstraints = false;
  root->addSubview(pages.get());
  // Kept in a variable because the drawer replaces it later; the others stay for the whole test.
  auto leading = C(pages.get(), A::Leading, root.get(), A::Leading, 0);
  auto trailing = C(pages.get(), A::Trailing, root.get(), A::Trailing, 0);
  root->addConstraints({C(pages.get(), A::Top, root.get(), A::Top, 0), C(pages.get(), A::Bottom, root.get(), A::Bottom, 0),
                        leading, trailing});
  root->layoutIfNeeded();
  EXPECT_EQ(pages->frame(), Rect::make(0, 0, 1024, 768));

  // A left drawer beside the pages, closed: its trailing edge on the root's leading edge.
  auto container = make<View>();
  container->translatesAutoresizingMaskIntoConstraints = false;
  root->addSubview(container.get());
  // inside and outside both fix the drawer's horizontal place, one closed and one open, so they
  // are exchanged and not installed together.
  auto inside = C(container.get(), A::Trailing, root.get(), A::Leading, 0);
  auto outside = C(container.get(), A::Leading, root.get(), A::Leading, 0);
  auto top = C(container.get(), A::Top, root.get(), A::Top, 64);
  auto bottom = C(container.get(), A::Bottom, root.get(), A::Bottom, -44);
  auto width = LayoutConstraint::constraintWithItem(container.get(), A::Width, LayoutRelation::Equal, nullptr,
                                                    A::NotAnAttribute, 1, 0);
  root->addConstraints({inside, top, bottom});
  container->addConstraint(width);
  // The width was made with a constant of 0 and is changed after installation, so the next layout
  // has to use the new value.
  width->setConstant(320);
  // The pages now begin where the drawer ends, so moving the drawer alone is enough to resize
  // them.
  root->removeConstraint(leading.get());
  root->addConstraint(C(pages.get(), A::Leading, container.get(), A::Trailing, 0));
  root->layoutIfNeeded();
  // The right edge is at 0, so x is -320. The height is 768 - 64 - 44 = 660.
  EXPECT_EQ(container->frame(), Rect::make(-320, 64, 320, 660));
  EXPECT_EQ(pages->frame(), Rect::make(0, 0, 1024, 768));

  // Open: outside installed instead of inside; the pages shrink.
  root->removeConstraint(inside.get());
  root->addConstraint(outside);
  root->layoutIfNeeded();
  EXPECT_EQ(container->frame(), Rect::make(0, 64, 320, 660));
  // The pages start at the drawer's edge and still end at the root's: 1024 - 320 = 704.
  EXPECT_EQ(pages->frame(), Rect::make(320, 0, 704, 768));

  // Dragging: the constant follows the finger.
  outside->setConstant(-100);
  root->layoutIfNeeded();
  // The width stays at 320, so the right edge is at 220, and the pages get 1024 - 220 = 804.
  EXPECT_EQ(container->frame(), Rect::make(-100, 64, 320, 660));
  EXPECT_EQ(pages->frame(), Rect::make(220, 0, 804, 768));

  // Rotation: the root changes size and the constraints follow.
  outside->setConstant(0);
  // No constraint is touched; the new size of the root is enough to mark the layout.
  root->setFrame(Rect::make(0, 0, 768, 1024));
  root->layoutIfNeeded();
  // The height is now 1024 - 64 - 44 = 916, and the pages below get 768 - 320 = 448.
  EXPECT_EQ(container->frame(), Rect::make(0, 64, 320, 916));
  EXPECT_EQ(pages->frame(), Rect::make(320, 0, 448, 1024));

  // A centred view with a multiplier.
  auto badge = make<View>();
  badge->translatesAutoresizingMaskIntoConstraints = false;
  root->addSubview(badge.get());
  // Written out in full because the helper has no multiplier to pass.
  root->addConstraints({LayoutConstraint::constraintWithItem(badge.get(), A::Width, LayoutRelation::Equal, root.get(),
                                                             A::Width, 0.5, 0),
                        C(badge.get(), A::Height, nullptr, A::NotAnAttribute, 40),
                        C(badge.get(), A::CenterX, root.get(), A::CenterX, 0),
                        C(badge.get(), A::CenterY, root.get(), A::CenterY, 0)});
  root->layoutIfNeeded();
  // Half of 768 is 384, centred at x = (768 - 384) / 2 = 192 and y = (1024 - 40) / 2 = 492.
  EXPECT_EQ(badge->frame(), Rect::make(192, 492, 384, 40));
}

}  // namespace
}  // namespace mira::ui
