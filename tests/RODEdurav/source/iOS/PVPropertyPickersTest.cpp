// The tablet's property pickers shown in a popover as a person meets them: their sizes and rows
// with the defaults and with overrides (also overrides a person could have stored wrongly), the
// pressed-state frame under a finger, each choice told once to the handler, the colour and
// opacity pickers taking their view away and the tables staying, and no picker kept alive once
// its popover and handler are gone.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "PropertyPickerTestSupport.h"
#include "ToolkitNames.h"
#include "RODEdurav/source/iOS/PVColorPicker.h"
#include "RODEdurav/source/iOS/PVFontSizePicker.h"
#include "RODEdurav/source/iOS/PVThicknessPicker.h"
#include "platform/uikit/Touch.h"

namespace talvoreader::testing {
namespace {

using mira::ui::IndexPath;
using mira::ui::TouchPhase;
using Told = std::vector<std::string>;

// Fixture for the picker tests. Each show helper makes a picker for the caller's handler, hands it
// to present() with the size the picker itself reports, and returns a strong Ref, so a test can go
// on reading the picker after its view or popover has gone. The handler goes in as a plain pointer
// and is not kept by the returned Ref, so the caller must keep it alive for as long as it expects
// choices to be told.
class PVPropertyPickersTest : public PropertyPickerScene {
 public:
  Ref<PVThicknessPicker> showThickness(RecordingPropertiesHandler& h, const Color& c) {
    Ref<PVThicknessPicker> picker = PVThicknessPicker::initWithHandler(&h, c);
    present(h, picker.get(), picker->popoverContentSize());
    return picker;
  }
  Ref<PVFontSizePicker> showFontSize(RecordingPropertiesHandler& h, float size) {
    // The colour is fixed because the tests vary only the size, which decides the outlined row and
    // the popover's height.
    Ref<PVFontSizePicker> picker = PVFontSizePicker::initWithHandler(&h, Color::rgba(1, 0.5, 0, 1), size);
    present(h, picker.get(), picker->popoverContentSize());
    return picker;
  }
  Ref<PVColorPicker> showColor(RecordingPropertiesHandler& h) {
    Ref<PVColorPicker> picker = PVColorPicker::initWithHandler(&h);
    present(h, picker.get(), picker->popoverContentSize());
    return picker;
  }
  Ref<PVOpacityPicker> showOpacity(RecordingPropertiesHandler& h, const Color& c) {
    Ref<PVOpacityPicker> picker = PVOpacityPicker::initWithHandler(&h, c);
    present(h, picker.get(), picker->popoverContentSize());
    return picker;
  }
  // The centre of a table row in window points.
  Point row(mira::ui::TableView& table, int r) {
    // The row's rectangle is in the table's own coordinates; null as the target view turns it into
    // window coordinates, the ones the driver taps in.
    const Rect f = table.convertRectToView(table.rectForRowAtIndexPath({0, r}), nullptr);
    return {f.origin.x + f.size.width / 2, f.origin.y + f.size.height / 2};
  }
};

TEST_F(PVPropertyPickersTest, ThicknessPickerSizeRowsAndLinesOnEachScreen) {
  struct Case {
    const char* device;
    const char* shot;
    // On the scale 1 screen half a point is less than a pixel, so the line is expected a full
    // point high there.
    double hairline;  // the 0.5-point line's height
  };
  const Case cases[] = {{"tablet", "thickness-picker-tablet", 0.5},
                        {"phone", "thickness-picker-phone", 0.5},
                        {"1024x768@1", "thickness-picker-scale1", 1.0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.device);
    open(c.device);
    RecordingPropertiesHandler handler;
    Ref<PVThicknessPicker> picker = showThickness(handler, Color::rgba(0, 0, 1, 1));
    // Seven rows of 40 points less one: 7 * 40 - 1 = 279.
    EXPECT_EQ(picker->popoverContentSize(), (Size{125, 279}));
    EXPECT_EQ(picker->tableView()->frame().size, (Size{125, 279}));
    EXPECT_EQ(picker->tableView()->contentOffset(), (Point{0, 0})) << "the first row is cut";
    ASSERT_EQ(picker->tableView()->numberOfRowsInSection(0), 7);
    for (int r = 0; r < 7; ++r) EXPECT_EQ(picker->tableView()->rectForRowAtIndexPath({0, r}).size.height, 40);
    // The line is centred in its 40-point row: (40 - 0.5) / 2 = 19.75. At scale 1 only the height
    // grows to 1; the top stays at 19.75 and is not worked out again.
    EXPECT_EQ(picker->thicknessPreviewRectForRow(0), Rect::make(55, 19.75, 55, c.hairline));
    // The thickest line by the same rule: (40 - 11) / 2 = 14.5. It is a whole number of points
    // high, so it is the same on all three screens.
    EXPECT_EQ(picker->thicknessPreviewRectForRow(6), Rect::make(55, 14.5, 55, 11));
    EXPECT_EQ(picker->labelForRow(0), "0.5 pt");
    // The cast gives null both for a row without a cell and for a cell of another class, so the
    // assertion below must come before the preview is read.
    auto* first = dynamic_cast<PVThicknessPickerCellEntry*>(picker->tableView()->cellForRowAtIndexPath({0, 0}));
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->preview()->frame().size.height, c.hairline);
    EXPECT_EQ(first->preview()->color, Color::rgba(0, 0, 1, 1));
    EXPECT_EQ(first->layer()->borderWidth, 0) << "the thickness picker marks no current value";
    check(c.shot);
  }
}

TEST_F(PVPropertyPickersTest, FontSizePickerHeightInsetAndOutlinedRow) {
  struct Case {
    float size;
    double height;
    double topInset;
    int outlined;  // -1: none
  };
  // Nine rows of 40 less one give 359. An outlined first or last row needs one point more, hence
  // 360 for sizes 6 and 22, and only the first row needs it above, as a top inset of 1. Size 12 is
  // outlined in the middle at row 3 and changes nothing; 13 and -1 match no row, so none is
  // outlined.
  const Case cases[] = {{6, 360, 1, 0}, {22, 360, 0, 8}, {12, 359, 0, 3}, {13, 359, 0, -1}, {-1, 359, 0, -1}};
  for (const PickerProfile& p : kPickerProfiles) {
    open(p.description);
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(p.name) + " size " + std::to_string(c.size));
      RecordingPropertiesHandler handler;
      Ref<PVFontSizePicker> picker = showFontSize(handler, c.size);
      mira::ui::TableView& table = *picker->tableView();
      EXPECT_EQ(picker->popoverContentSize(), (Size{105, c.height}));
      EXPECT_EQ(table.frame().size.height, c.height);
      EXPECT_EQ(table.contentInset().top, c.topInset);
      // With a top inset the table rests at the negative of it: size 6 gives an offset of -1, and
      // an offset of 0 would push the extra point out of sight.
      EXPECT_EQ(table.contentOffset(), (Point{0, -c.topInset})) << "the first row is cut";
      ASSERT_EQ(table.numberOfRowsInSection(0), 9);
      for (int r = 0; r < 9; ++r) {
        // A table gives a cell only for a row on screen, so this also shows that all nine rows fit
        // without scrolling.
        mira::ui::TableViewCell* cell = table.cellForRowAtIndexPath({0, r});
        ASSERT_NE(cell, nullptr) << "row " << r << " not shown";
        EXPECT_EQ(cell->layer()->borderWidth, r == c.outlined ? 2 : 0) << "row " << r;
      }
      // Size -1 is checked by numbers alone: its expected height, inset and missing outline are
      // those of 13, which has a picture.
      if (c.size == 6 || c.size == 12 || c.size == 22 || c.size == 13)
        check("font-size-picker-" + std::to_string(int(c.size)) + "-" + p.name);
      // The handler is local to this round, so the showing is ended while it still lives, and the
      // next case starts without this popover.
      MiraBaseUIPopoverController::dismissVisiblePopover();
    }
  }
}

// A table choice is told once, also when it is the current value, and the table stays.
TEST_F(PVPropertyPickersTest, TableChoicesAreToldOnceAndTheTableStays) {
  open("tablet");
  struct Case {
    const char* name;
    // The common table controller type lets one loop drive both pickers. The fixture comes in as
    // an argument because the lambdas capture nothing.
    std::function<Ref<mira::ui::TableViewController>(PVPropertyPickersTest&, RecordingPropertiesHandler&)> show;
    int row;
    std::string told;
  };
  const Case cases[] = {
      {"thickness 0.5", [](auto& t, auto& h) { return t.showThickness(h, Color::blackColor()); }, 0, "thickness 0.5"},
      {"thickness 11", [](auto& t, auto& h) { return t.showThickness(h, Color::blackColor()); }, 6, "thickness 11"},
      {"font size 8", [](auto& t, auto& h) { return t.showFontSize(h, 12); }, 1, "fontSize 8"},
      {"the current font size", [](auto& t, auto& h) { return t.showFontSize(h, 12); }, 3, "fontSize 12"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RecordingPropertiesHandler handler;
    Ref<mira::ui::TableViewController> picker = c.show(*this, handler);
    driver->tap(row(*picker->tableView(), c.row));
    // Comparing the whole list catches a wrong text, a missing call and a second call alike.
    EXPECT_EQ(handler.told, Told{c.told});
    EXPECT_NE(picker->view()->window(), nullptr) << "the table left before its handler closed it";
    MiraBaseUIPopoverController::dismissVisiblePopover();
  }
}

TEST_F(PVPropertyPickersTest, ColourPickerPressDragOutAndChoose) {
  for (const PickerProfile& p : kPickerProfiles) {
    SCOPED_TRACE(p.name);
    open(p.description);
    RecordingPropertiesHandler handler;
    Ref<PVColorPicker> picker = showColor(handler);
    mira::ui::View& root = *picker->view();
    EXPECT_EQ(picker->popoverContentSize(), root.frame().size);
    // This runs before any touch, while the root holds only the colour items; the pressed-state
    // frame joins the same subviews later.
    for (const Ref<mira::ui::View>& item : root.subviews()) {
      EXPECT_EQ(item->layer()->cornerRadius(), 2);
      const Color c = item->backgroundColor();
      EXPECT_EQ(c.alpha, 1) << "the palette is of opaque RGB colours";
    }
    check(std::string("color-picker-") + p.name);

    // Down on the red item: the white frame 3 points beyond it, directly below it.
    auto* red = dynamic_cast<mira::ui::Button*>(root.subviews()[4].get());
    ASSERT_NE(red, nullptr);
    // The test relies on the red item being the fifth subview, so it stops here if the palette's
    // order changes instead of pressing another colour.
    ASSERT_EQ(red->backgroundColor(), Color::redColor());
    const Point at = centreInWindow(*red);
    driver->send({{0, TouchPhase::Began, at}});
    // The finger stays down while time passes, so the checks and the picture below see the held
    // state and not a finished tap.
    driver->wait(100);
    mira::ui::View* frame = picker->pressedStateView();
    ASSERT_EQ(frame->superview(), &root);
    const Rect f = red->frame();
    // Three points beyond each edge: the origin moves by -3 and each side grows by 6.
    EXPECT_EQ(frame->frame(), Rect::make(f.origin.x - 3, f.origin.y - 3, f.size.width + 6, f.size.height + 6));
    // Subviews are drawn in list order, so the entry just before the red item lies directly
    // beneath it. Putting the frame in moves the red item on from index 4, so it is looked up
    // again.
    const auto& subviews = root.subviews();
    const auto redAt = std::find_if(subviews.begin(), subviews.end(), [&](const auto& v) { return v.get() == red; });
    // Without an entry before the red item, the step back below would leave the list.
    ASSERT_NE(redAt, subviews.begin());
    EXPECT_EQ((redAt - 1)->get(), frame);
    EXPECT_EQ(frame->layer()->borderWidth, 2);
    EXPECT_EQ(frame->layer()->borderColor, Color::whiteColor());
    check(std::string("color-picker-pressed-") + p.name);

    // Dragged off and lifted outside: the frame goes and nothing is told.
    driver->send({{0, TouchPhase::Moved, {at.x + 200, at.y + 300}}});
    driver->send({{0, TouchPhase::Ended, {at.x + 200, at.y + 300}}});
    driver->settle();
    EXPECT_EQ(frame->superview(), nullptr);
    EXPECT_TRUE(handler.told.empty());

    // A tap tells the colour once and takes the picker's view away.
    driver->tap(at);
    EXPECT_EQ(handler.told, Told{"color 1 0 0 1"});
    EXPECT_EQ(root.superview(), nullptr);
  }
}

TEST_F(PVPropertyPickersTest, OpacityPickerShowsTheColourAndTellsEachAlphaOnce) {
  struct Shot {
    const char* name;
    Color color;
  };
  const Shot shots[] = {{"red", Color::redColor()}, {"yellow", Color::yellowColor()}};
  for (const PickerProfile& p : kPickerProfiles) {
    open(p.description);
    for (const Shot& s : shots) {
      RecordingPropertiesHandler handler;
      Ref<PVOpacityPicker> picker = showOpacity(handler, s.color);
      EXPECT_EQ(picker->popoverContentSize(), picker->view()->frame().size);
      check(std::string("opacity-picker-") + s.name + "-" + p.name);
      MiraBaseUIPopoverController::dismissVisiblePopover();
    }
  }
  open("tablet");
  struct Case {
    // The swatch is found through a function because each case has a picker of its own: a tap
    // takes the picker's view away, so one picker cannot serve all four.
    std::function<mira::ui::View*(PVOpacityPicker&)> swatch;
    std::string told;
  };
  const Case cases[] = {{[](PVOpacityPicker& o) { return o.opacity25(); }, "opacity 0.25"},
                        {[](PVOpacityPicker& o) { return o.opacity50(); }, "opacity 0.5"},
                        {[](PVOpacityPicker& o) { return o.opacity75(); }, "opacity 0.75"},
                        {[](PVOpacityPicker& o) -> mira::ui::View* { return o.opacity100(); }, "opacity 1"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.told);
    RecordingPropertiesHandler handler;
    Ref<PVOpacityPicker> picker = showOpacity(handler, Color::redColor());
    mira::ui::View* swatch = c.swatch(*picker);
    ASSERT_NE(swatch, nullptr);
    // All four swatches have the plain opaque colour as their background, also the 25% one; the
    // chosen alpha shows only in what the handler is told.
    EXPECT_EQ(swatch->backgroundColor(), Color::redColor());
    mira::ui::View* root = picker->view();
    driver->tap(centreInWindow(*swatch));
    EXPECT_EQ(handler.told, Told{c.told});
    EXPECT_EQ(root->superview(), nullptr);
    MiraBaseUIPopoverController::dismissVisiblePopover();
  }
}

// Overrides a person may have stored: too few or too many rows, a frame or offset that is not a
// string. None stops the program; the row count is held to the seven values.
TEST_F(PVPropertyPickersTest, OverridesOfRowsFrameAndOffsetAreHeldToSaneValues) {
  open("tablet");
  struct Case {
    const char* key;
    Value value;
    int rows;
  };
  // A count of 0, below 0 or above 7 falls back to seven rows, while 3 is taken as it is. The last
  // two cases store a number where a string is expected, and the default layout must remain.
  const Case cases[] = {{"PVThicknessPickerConstantsnumThicknessRows", Value(0.0), 7},
                        {"PVThicknessPickerConstantsnumThicknessRows", Value(-4.0), 7},
                        {"PVThicknessPickerConstantsnumThicknessRows", Value(3.0), 3},
                        {"PVThicknessPickerConstantsnumThicknessRows", Value(9.0), 7},
                        {"PVThicknessPickerConstantspickerFrame", Value(300.0), 7},
                        {"PVCommentsPickerPropertiescellContentOffset", Value(42.0), 7}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    setOverride(c.key, c.value);
    RecordingPropertiesHandler handler;
    Ref<PVThicknessPicker> picker = showThickness(handler, Color::blackColor());
    // The checks below work with the last row, c.rows - 1, so a wrong count stops the test here.
    ASSERT_EQ(picker->tableView()->numberOfRowsInSection(0), c.rows);
    // The height follows the count actually used: 3 rows give 119 and 7 give 279, while the width
    // stays 125.
    EXPECT_EQ(picker->popoverContentSize(), (Size{125, 40.0 * c.rows - 1}));
    EXPECT_EQ(picker->tableView()->frame().size.width, 125);
    EXPECT_EQ(picker->labelForRow(c.rows - 1), PVThicknessLabels()[size_t(c.rows - 1)]);
    // The limit is the row count in use, not the list of labels: with three rows, row 3 stops
    // although a fourth label exists.
    EXPECT_THROW(picker->labelForRow(c.rows), ConsistencyStop);
    driver->tap(row(*picker->tableView(), c.rows - 1));
    EXPECT_EQ(handler.told.size(), 1u);
    MiraBaseUIPopoverController::dismissVisiblePopover();
    // An empty value is put back under the key. The cases use three different keys, so a frame
    // override left behind would still be there in the offset case.
    setOverride(c.key, Value());
  }
}

// The handler keeps the popover that keeps the picker; the picker holds the handler weakly, so
// letting the handler go frees all three, and a picker whose handler has gone tells nobody.
TEST_F(PVPropertyPickersTest, PickersDoNotKeepTheirHandler) {
  open("tablet");
  Weak<PVColorPicker> picker;
  Weak<RecordingPropertiesHandler> handlerGone;
  {
    // The handler and the picker are held by this block's locals; both must go out of scope before
    // the weak references can tell whether anything else keeps them.
    auto handler = make<RecordingPropertiesHandler>();
    handlerGone = handler.get();
    Ref<PVColorPicker> shown = showColor(*handler);
    picker = shown.get();
    // Closed by the user: the handler still holds the popover it showed.
    handler->popover->dismissPopoverAnimated(false);
    // Lets the dismissal run its course, so that work it put off does not count as a keeper below.
    advance(500);
  }
  EXPECT_TRUE(handlerGone.expired());
  EXPECT_TRUE(picker.expired());

  auto handler = make<RecordingPropertiesHandler>();
  Ref<PVThicknessPicker> orphan = PVThicknessPicker::initWithHandler(handler.get(), Color::blackColor());
  handler = nullptr;
  // The choice is made by calling the table's callback directly, since this picker was never shown
  // and has no row to tap. The test passes if the call returns.
  orphan->didSelectRowAtIndexPath(*orphan->tableView(), IndexPath{0, 2});  // nobody to tell: nothing happens
}

// A thousand showings of each picker in a popover, each dismissed: no picker or cell outlives its
// popover (the sanitizer run also checks that nothing else leaks).
TEST_F(PVPropertyPickersTest, RepeatedShowingsLeaveNothingBehind) {
  open("tablet");
  // Weak references to the common base class hold pickers and cells in one list without keeping
  // them alive.
  std::vector<Weak<mira::platform::Object>> shown;
  for (int i = 0; i < 1000; ++i) {
    auto handler = make<RecordingPropertiesHandler>();
    Ref<mira::ui::ViewController> pickers[] = {
        PVColorPicker::initWithHandler(handler.get()),
        PVOpacityPicker::initWithHandler(handler.get(), Color::redColor()),
        PVThicknessPicker::initWithHandler(handler.get(), Color::blackColor()),
        PVFontSizePicker::initWithHandler(handler.get(), Color::blackColor(), 12),
    };
    for (const Ref<mira::ui::ViewController>& picker : pickers) {
      handler->popover = make<MiraBaseUIPopoverController>(picker.get());
      handler->popover->setPopoverContentSize({200, 200});
      handler->popover->presentPopoverFromRect(anchor->bounds(), anchor.get(), mira::ui::PopoverArrowDirectionUp,
                                               false);
      // The table must be laid out before its visible cells can be collected.
      driver->settle();
      // Samples rounds 0, 250, 500 and 750, enough to show early and late showings without a list
      // of every object.
      if (i % 250 == 0) {
        shown.emplace_back(picker.get());
        if (auto* table = dynamic_cast<mira::ui::TableViewController*>(picker.get()))
          for (mira::ui::TableViewCell* cell : table->tableView()->visibleCells()) shown.emplace_back(cell);
      }
      handler->popover->dismissPopoverAnimated(false);
      // Drops the handler's hold on the popover; the pickers array still holds the picker until
      // the round ends.
      handler->popover = nullptr;
    }
  }
  advance(2000);
  // Four sampled rounds of four pickers make 16, so more than 16 proves that table cells were
  // recorded too and the loop below checks both kinds.
  ASSERT_GT(shown.size(), 16u);
  for (const auto& object : shown) EXPECT_TRUE(object.expired());
}

}  // namespace
}  // namespace talvoreader::testing
