// What the page display's tests put around a document view: the handler that keeps the views
// handed to the document view in the page scroll view's content, and a document screen's
// controller answering with the view manager it is given, as the application's adopts the page
// display's interface.
#pragma once

#include "talvoreader/QorDocViewHandler.h"
#include "platform/uikit/View.h"
#include "platform/uikit/ViewController.h"
#include "reader_ios_src/MiraDocControllerProtocol.h"

namespace talvoreader::testing {

class PageScrollHost : public QorDocViewHandler {
 public:
  explicit PageScrollHost(mira::ui::View* content) : content_(content) {}
  void attachPlatformView(mira::ui::View* view) override { content_->addSubview(view); }
  void detachPlatformView(mira::ui::View* view) override { view->removeFromSuperview(); }

 private:
  mira::ui::View* content_;
};

class ViewedDocController : public mira::ui::ViewController, public MiraDocControllerProtocol {
 public:
  QorDocViewManager* manager = nullptr;
  bool hasDocLoaderManager() override { return false; }
  QorDocLoaderManager* docLoaderManager() override { return nullptr; }
  bool hasDocViewManager() override { return manager != nullptr; }
  QorDocViewManager* docViewManager() override { return manager; }
};

}  // namespace talvoreader::testing
