// Shared by the free-text tests: a stand-in for the note editor opened in edit mode, which types
// a text and presses Save or Cancel as the real editor's buttons do, and a fixture with the reader's
// comment manager, the real free-text, edit and popup handlers and that editor.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "RODEdurav/source/iOS/PVFreeTextCommentHandlerIOS.h"
#include "StickyNoteTestSupport.h"
#include "vellodoc/BitmapAppearanceGenerator.h"

namespace talvoreader::testing {

class FreeTextEditorStandIn : public PVPopupNoteEditor {
 public:
  explicit FreeTextEditorStandIn(const PVEditModeEditorParameters& p)
      : params(p), controller(mira::platform::make<mira::ui::ViewController>()) {}
  mira::ui::ViewController* viewController() override { return controller.get(); }
  bool isEditMode() override { return true; }
  zq::String content() override { return zq::String(typed.data(), typed.size()); }
  mira::platform::Size textBoxSize(const mira::platform::Font& font) override { return freeTextBoxSize(typed, font); }

  void type(const std::string& text) { typed = text; }
  void save() { params.handler->donePressedOnPopup(); }
  void cancel() { params.handler->cancelPressedOnPopup(); }

  PVEditModeEditorParameters params;
  mira::platform::Ref<mira::ui::ViewController> controller;
  std::string typed;
};

class FreeTextFixture : public StickyNoteFixture {
 protected:
  void SetUp() override {
    StickyNoteFixture::SetUp();
    PVCommentUIServices s = commentUIServices();
    s.createEditModeEditor = [this](const PVEditModeEditorParameters& p) {
      textEditor = std::make_shared<FreeTextEditorStandIn>(p);
      ++editorsOpened;
      return textEditor;
    };
    setCommentUIServices(std::move(s));
  }
  void TearDown() override {
    close();
    textEditor = nullptr;
    StickyNoteFixture::TearDown();
  }
  PVFreeTextCommentHandlerIOS& freeText() {
    return *static_cast<PVFreeTextCommentHandlerIOS*>(cm().getToolHandlerForType(kCommentToolFreeText));
  }
  // The free-text tool made active and a tap at a page point; true when an editor opened.
  bool tapWithTool(QorPageNum page, double x, double y) {
    if (!cm().setActiveTool(kCommentToolFreeText)) return false;
    textEditor = nullptr;
    tap(page, x, y);
    return textEditor != nullptr;
  }
  // A tap with the tool, `text` typed and saved.
  void create(QorPageNum page, double x, double y, const std::string& text) {
    ASSERT_TRUE(tapWithTool(page, x, y)) << "no editor at " << x << "," << y;
    textEditor->type(text);
    textEditor->save();
    settle();
  }

  std::shared_ptr<FreeTextEditorStandIn> textEditor;
  int editorsOpened = 0;
};

}  // namespace talvoreader::testing
