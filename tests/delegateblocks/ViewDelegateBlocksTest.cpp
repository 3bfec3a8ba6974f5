// The mechanism every member shares (attaching, setting, answering, lifetime), shown on the view
// members: scroll view, text field, text view, search bar, web view and gesture recognizer.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "../platform/uikit/VirtualClockTest.h"
#include "delegateblocks/UIGestureRecognizer+DelegateBlocks.h"
#include "delegateblocks/UIScrollView+DelegateBlocks.h"
#include "delegateblocks/UISearchBar+DelegateBlocks.h"
#include "delegateblocks/UITableView+DelegateBlocks.h"
#include "delegateblocks/UITextField+DelegateBlocks.h"
#include "delegateblocks/UITextView+DelegateBlocks.h"
#include "delegateblocks/UIWebView+DelegateBlocks.h"
#include "platform/foundation/Clock.h"
#include "platform/testing/TestDriver.h"
#include "platform/uikit/GestureRecognizers.h"
#include "platform/uikit/Window.h"

namespace mira::ui {
namespace {

using platform::make;
using platform::TestDriver;

class ViewDelegateBlocksTest : public ui_test::VirtualClockTest<> {
 protected:
  void SetUp() override {
    VirtualClockTest::SetUp();
    window = make<Window>(Rect::make(0, 0, 400, 600));
    window->makeKeyAndVisible();
  }
  void TearDown() override {
    window = nullptr;
    VirtualClockTest::TearDown();
  }
  Ref<Window> window;
};

// A few rows read against the family's rule for unset blocks, so that a wrong table cannot test
// itself green: YES for should-questions, NO for simultaneous recognition, nil for the zooming view.
TEST_F(ViewDelegateBlocksTest, UnsetBlocksGiveTheAnswersOfADelegateWithoutTheMethod) {
  auto scroll = make<ScrollView>();
  UIScrollView_DelegateBlocks::useBlocksForDelegate(*scroll);
  EXPECT_TRUE(scroll->delegate->scrollViewShouldScrollToTop(scroll.get()));
  EXPECT_EQ(scroll->delegate->viewForZoomingInScrollView(scroll.get()), nullptr);

  auto field = make<TextField>();
  UITextField_DelegateBlocks::useBlocksForDelegate(*field);
  EXPECT_TRUE(field->delegate->shouldChangeCharactersInRange(*field, TextRange{0, 1}, "x"));
  EXPECT_TRUE(field->delegate->shouldReturn(*field));

  auto bar = make<SearchBar>();
  UISearchBar_DelegateBlocks::useBlocksForDelegate(*bar);
  EXPECT_TRUE(bar->delegate->shouldEndEditing(*bar));

  auto web = make<WebView>();
  UIWebView_DelegateBlocks::useBlocksForDelegate(*web);
  EXPECT_TRUE(web->delegate->webViewShouldStartLoadWithRequest(web.get(), {}, WebViewNavigationType::LinkClicked));

  auto pan = make<PanGestureRecognizer>();
  auto other = make<PanGestureRecognizer>();
  UIGestureRecognizer_DelegateBlocks::useBlocksForDelegate(*pan);
  EXPECT_TRUE(pan->delegate->gestureRecognizerShouldBegin(pan.get()));
  EXPECT_TRUE(pan->delegate->shouldReceiveTouch(pan.get(), nullptr));
  EXPECT_FALSE(pan->delegate->shouldRecognizeSimultaneouslyWith(pan.get(), other.get()));
}

// The side drawer's pattern: four recognizers of one view (two pans, a swipe and a plain one) each
// get a holder and one shouldBegin block, set on the holder reached through the delegate.
TEST_F(ViewDelegateBlocksTest, FourRecognizersOfOneViewEachAnswerOnlyShouldBegin) {
  auto view = make<View>(Rect::make(0, 0, 400, 600));
  window->addSubview(view.get());
  std::vector<std::string> log;
  auto recorder = [&log](std::string name) {
    return [&log, name](GestureRecognizer* r) {
      if (r->state() == GestureRecognizerState::Began || r->state() == GestureRecognizerState::Ended)
        log.push_back(name + ":" + ToString(r->state()));
    };
  };
  auto openPan = make<PanGestureRecognizer>(nullptr, recorder("open"));
  auto closePan = make<PanGestureRecognizer>(nullptr, recorder("close"));
  auto swipe = make<SwipeGestureRecognizer>(nullptr, recorder("swipe"));
  auto plain = make<GestureRecognizer>(nullptr, recorder("plain"));
  std::vector<std::string> asked;
  bool drawerOpen = false;
  struct Entry {
    GestureRecognizer* recognizer;
    std::string name;
    bool beginsWhenOpen;
  };
  const Entry entries[] = {{openPan.get(), "open", false},
                           {closePan.get(), "close", true},
                           {swipe.get(), "swipe", true},
                           {plain.get(), "plain", true}};
  for (const Entry& e : entries) {
    view->addGestureRecognizer(e.recognizer);
    UIGestureRecognizer_DelegateBlocks::useBlocksForDelegate(*e.recognizer);
    auto* holder = dynamic_cast<UIGestureRecognizerDelegateBlocks*>(e.recognizer->delegate);
    ASSERT_NE(holder, nullptr);
    holder->setShouldBeginBlock([&asked, &drawerOpen, e](GestureRecognizer* r) {
      EXPECT_EQ(r, e.recognizer);
      asked.push_back(e.name);
      return drawerOpen == e.beginsWhenOpen;
    });
  }

  TestDriver driver(*window);
  // Closed: only the open pan may begin; it receives the touches (YES) and, with simultaneous
  // recognition refused (NO), it is the only pan that runs.
  driver.drag({100, 300}, {300, 300});
  EXPECT_EQ(log, (std::vector<std::string>{"open:began", "open:ended"}));
  EXPECT_NE(std::find(asked.begin(), asked.end(), "open"), asked.end());

  // Open: the open pan's block refuses, the close pan begins instead.
  drawerOpen = true;
  log.clear();
  asked.clear();
  driver.drag({300, 300}, {100, 300});
  EXPECT_EQ(std::count(log.begin(), log.end(), "open:began"), 0);
  EXPECT_EQ(std::count(log.begin(), log.end(), "close:began"), 1);
  EXPECT_NE(std::find(asked.begin(), asked.end(), "open"), asked.end());
}

// Both pans would begin: with the unset simultaneous answer (NO) only one of them recognizes.
TEST_F(ViewDelegateBlocksTest, UnsetSimultaneousAnswerLetsOnlyOnePanRecognize) {
  auto view = make<View>(Rect::make(0, 0, 400, 600));
  window->addSubview(view.get());
  int began = 0;
  auto count = [&began](GestureRecognizer* r) { began += r->state() == GestureRecognizerState::Began; };
  auto a = make<PanGestureRecognizer>(nullptr, count);
  auto b = make<PanGestureRecognizer>(nullptr, count);
  for (GestureRecognizer* r : {a.get(), b.get()}) {
    view->addGestureRecognizer(r);
    UIGestureRecognizer_DelegateBlocks::useBlocksForDelegate(*r);
  }
  TestDriver(*window).drag({100, 300}, {300, 300});
  EXPECT_EQ(began, 1);

  UIGestureRecognizer_DelegateBlocks::onShouldRecognizeSimultaneouslyWithGestureRecognizer(
      *a, [](GestureRecognizer*, GestureRecognizer*) { return true; });
  began = 0;
  TestDriver(*window).drag({100, 300}, {300, 300});
  EXPECT_EQ(began, 2);
}

// A scroll view whose holder has no blocks scrolls, scrolls to the top and does not zoom; its
// dragging and zooming blocks get the platform's values unchanged.
TEST_F(ViewDelegateBlocksTest, ScrollViewWithoutBlocksBehavesAsWithoutDelegate) {
  auto scroll = make<ScrollView>(Rect::make(0, 0, 400, 600));
  scroll->setContentSize({400, 3000});
  scroll->minimumZoomScale = 0.5;
  scroll->maximumZoomScale = 3;
  auto content = make<View>(Rect::make(0, 0, 400, 3000));
  scroll->addSubview(content.get());
  window->addSubview(scroll.get());
  UIScrollView_DelegateBlocks::useBlocksForDelegate(*scroll);
  TestDriver driver(*window);

  driver.drag({200, 500}, {200, 200});
  driver.wait(3000);
  EXPECT_GT(scroll->contentOffset().y, 200);
  scroll->scrollToTop();
  driver.wait(3000);
  EXPECT_EQ(scroll->contentOffset().y, 0);
  driver.pinch({200, 300}, 2);
  driver.wait(1000);
  EXPECT_EQ(scroll->zoomScale(), 1);

  std::vector<bool> decelerates;
  UIScrollView_DelegateBlocks::onDidEndDragging(*scroll, [&](ScrollView* s, bool d) {
    EXPECT_EQ(s, scroll.get());
    decelerates.push_back(d);
  });
  UIScrollView_DelegateBlocks::onViewForZoomingInScrollView(*scroll, [&](ScrollView*) { return content.get(); });
  std::vector<double> scales;
  UIScrollView_DelegateBlocks::onDidEndZooming(*scroll, [&](ScrollView*, View* v, double scale) {
    EXPECT_EQ(v, content.get());
    scales.push_back(scale);
  });
  driver.drag({200, 500}, {200, 300});
  driver.flick({200, 500}, {200, 100});
  driver.wait(3000);
  EXPECT_EQ(decelerates, (std::vector<bool>{false, true}));
  driver.pinch({200, 300}, 2);
  driver.wait(1000);
  ASSERT_EQ(scales.size(), 1u);
  EXPECT_EQ(scales[0], scroll->zoomScale());
  EXPECT_GT(scales[0], 1);
}

TEST_F(ViewDelegateBlocksTest, TextFieldAsksItsBlockOnEveryEditAndNoRefusesIt) {
  auto field = make<TextField>(Rect::make(10, 10, 300, 30));
  window->addSubview(field.get());
  UITextField_DelegateBlocks::useBlocksForDelegate(*field);
  struct Edit {
    TextRange range;
    std::string replacement;
  };
  std::vector<Edit> edits;
  bool allow = true;
  UITextField_DelegateBlocks::onShouldChangeCharactersInRange(
      *field, [&](TextField& f, TextRange range, const std::string& replacement) {
        EXPECT_EQ(&f, field.get());
        edits.push_back({range, replacement});
        return allow;
      });
  ASSERT_TRUE(field->becomeFirstResponder());
  TestDriver driver(*window);
  driver.type("ab");
  EXPECT_EQ(field->text(), "ab");
  allow = false;
  driver.type("c");
  EXPECT_EQ(field->text(), "ab");
  ASSERT_EQ(edits.size(), 2u);
  EXPECT_EQ(edits[0].range, (TextRange{0, 0}));
  EXPECT_EQ(edits[0].replacement, "ab");
  EXPECT_EQ(edits[1].range, (TextRange{2, 0}));
  EXPECT_EQ(edits[1].replacement, "c");
}

// A second installer call: the new holder is empty, the old one goes with its blocks, and the
// earlier blocks are never called again.
TEST_F(ViewDelegateBlocksTest, SecondInstallReleasesTheFirstHolderAndItsBlocks) {
  auto scroll = make<ScrollView>();
  UIScrollView_DelegateBlocks::useBlocksForDelegate(*scroll);
  platform::Weak<UIScrollViewDelegateBlocks> first(dynamic_cast<UIScrollViewDelegateBlocks*>(scroll->delegate));
  auto captured = std::make_shared<int>(0);
  std::weak_ptr<int> capturedWeak = captured;
  UIScrollView_DelegateBlocks::onShouldScrollToTop(*scroll, [captured](ScrollView*) { return ++*captured, false; });
  captured = nullptr;
  EXPECT_FALSE(scroll->delegate->scrollViewShouldScrollToTop(scroll.get()));

  UIScrollView_DelegateBlocks::useBlocksForDelegate(*scroll);
  EXPECT_TRUE(first.expired());
  EXPECT_TRUE(capturedWeak.expired());
  EXPECT_NE(scroll->delegate, nullptr);
  EXPECT_TRUE(scroll->delegate->scrollViewShouldScrollToTop(scroll.get()));
}

// The object owns its holder and the holder its blocks: releasing the object releases both
// (LeakSanitizer watches the rest).
TEST_F(ViewDelegateBlocksTest, ReleasingTheObjectReleasesHolderAndBlocks) {
  auto field = make<TextField>();
  UITextField_DelegateBlocks::useBlocksForDelegate(*field);
  platform::Weak<UITextFieldDelegateBlocks> holder(dynamic_cast<UITextFieldDelegateBlocks*>(field->delegate));
  auto captured = std::make_shared<std::string>("owner state");
  std::weak_ptr<std::string> capturedWeak = captured;
  UITextField_DelegateBlocks::onDidEndEditing(*field, [captured](TextField&) {});
  captured = nullptr;
  // The block captures the field weakly, as the Part asks of blocks that refer to their owner.
  platform::Weak<TextField> weakField(field.get());
  UITextField_DelegateBlocks::onShouldReturn(*field, [weakField](TextField&) { return !weakField.expired(); });
  EXPECT_FALSE(holder.expired());
  field = nullptr;
  EXPECT_TRUE(holder.expired());
  EXPECT_TRUE(capturedWeak.expired());
}

// A setter before any holder has no effect, also once a holder is attached later.
TEST_F(ViewDelegateBlocksTest, SetterWithoutDelegateDropsItsBlock) {
  auto bar = make<SearchBar>();
  bool called = false;
  UISearchBar_DelegateBlocks::onShouldBeginEditing(*bar, [&](SearchBar&) { return called = true, false; });
  EXPECT_EQ(bar->delegate, nullptr);
  UISearchBar_DelegateBlocks::useBlocksForDelegate(*bar);
  EXPECT_TRUE(bar->delegate->shouldBeginEditing(*bar));
  EXPECT_FALSE(called);
}

// A setter on an object whose delegate is the caller's own leaves that delegate untouched: it is
// never taken for a holder, and the dropped block is reported once.
TEST_F(ViewDelegateBlocksTest, SetterWithForeignDelegateLeavesItUntouched) {
  struct Own : GestureRecognizerDelegate {
    int asked = 0;
    bool gestureRecognizerShouldBegin(GestureRecognizer*) override { return ++asked, false; }
  } own;
  auto tap = make<TapGestureRecognizer>();
  tap->delegate = &own;
  ::testing::internal::CaptureStderr();
  UIGestureRecognizer_DelegateBlocks::onShouldBegin(*tap, [](GestureRecognizer*) { return true; });
  UIGestureRecognizer_DelegateBlocks::onShouldReceiveTouch(*tap, [](GestureRecognizer*, Touch*) { return false; });
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(tap->delegate, &own);
  EXPECT_FALSE(tap->delegate->gestureRecognizerShouldBegin(tap.get()));
  EXPECT_EQ(own.asked, 1);
  EXPECT_NE(err.find("UIGestureRecognizer(DelegateBlocks)"), std::string::npos);
  EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1);
}

// A block is held for the length of its call: one that clears or replaces its own property, or
// drops the last reference to the object (and so the holder), runs to its end (AddressSanitizer).
TEST_F(ViewDelegateBlocksTest, BlockThatUnsetsItselfRunsToItsEnd) {
  auto scroll = make<ScrollView>();
  UIScrollView_DelegateBlocks::useBlocksForDelegate(*scroll);
  auto* holder = dynamic_cast<UIScrollViewDelegateBlocks*>(scroll->delegate);
  std::vector<std::string> log;
  const std::string state(64, 'x');  // long enough to live on the heap inside the block
  holder->setDidScrollBlock([holder, &log, state](ScrollView*) {
    holder->setDidScrollBlock(nullptr);
    log.push_back("cleared " + state.substr(0, 1));
  });
  scroll->delegate->scrollViewDidScroll(scroll.get());
  scroll->delegate->scrollViewDidScroll(scroll.get());
  EXPECT_EQ(log, (std::vector<std::string>{"cleared x"}));

  holder->setDidZoomBlock([holder, &log, state](ScrollView*) {
    holder->setDidZoomBlock([&log](ScrollView*) { log.push_back("second"); });
    log.push_back("first " + state.substr(0, 1));
  });
  holder->scrollViewDidZoom(scroll.get());
  holder->scrollViewDidZoom(scroll.get());
  EXPECT_EQ(log, (std::vector<std::string>{"cleared x", "first x", "second"}));

  ScrollViewDelegate* delegate = scroll->delegate;
  platform::Weak<UIScrollViewDelegateBlocks> weakHolder(holder);
  holder->setShouldScrollToTopBlock([&scroll, state](ScrollView*) {
    scroll = nullptr;  // the object, its holder and this block's property go
    return state.size() == 64;
  });
  EXPECT_TRUE(delegate->scrollViewShouldScrollToTop(scroll.get()));
  EXPECT_TRUE(weakHolder.expired());
}

// The holder keeps one block object, not a copy per call: a block's own state carries over.
TEST_F(ViewDelegateBlocksTest, BlockStateCarriesOverBetweenCalls) {
  auto web = make<WebView>();
  UIWebView_DelegateBlocks::useBlocksForDelegate(*web);
  std::vector<int> seen;
  UIWebView_DelegateBlocks::onDidStartLoad(*web, [&seen, n = 0](WebView*) mutable { seen.push_back(++n); });
  for (int i = 0; i < 3; ++i) web->delegate->webViewDidStartLoad(web.get());
  EXPECT_EQ(seen, (std::vector<int>{1, 2, 3}));
}

// A table view and a text view are scroll views: the scroll view's installer gives them their own
// member's holder, and the scroll view's setters do not reach it.
TEST_F(ViewDelegateBlocksTest, SubclassMembersTakePrecedenceOverTheScrollView) {
  auto table = make<TableView>(Rect::make(0, 0, 320, 480));
  UIScrollView_DelegateBlocks::useBlocksForDelegate(*table);
  EXPECT_NE(dynamic_cast<UITableViewDelegateBlocks*>(table->delegate()), nullptr);
  EXPECT_EQ(table->ScrollView::delegate, table->delegate());

  auto text = make<TextView>(Rect::make(0, 0, 320, 480));
  UIScrollView_DelegateBlocks::useBlocksForDelegate(*text);
  EXPECT_NE(dynamic_cast<UITextViewDelegateBlocks*>(text->delegate()), nullptr);
  ::testing::internal::CaptureStderr();
  bool called = false;
  UIScrollView_DelegateBlocks::onDidScroll(*text, [&](ScrollView*) { called = true; });
  ::testing::internal::GetCapturedStderr();
  text->delegate()->scrollViewDidScroll(text.get());
  EXPECT_FALSE(called);
  EXPECT_EQ(text->associatedObject(UIScrollView_DelegateBlocks::associationKey()), nullptr);
}

}  // namespace
}  // namespace mira::ui
