// The loading screen's base controller: shows progress while the document opens; when first shown
// it makes the loader manager through the application's factory, so this layer never names the
// application's own classes. The concrete controller answers the two loaded calls.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "BuildingBlocks/iOS/UIKit/MiraBaseUIViewController.h"
#include "BuildingBlocks/iOS/UIKit/MiraProgressViewController.h"
#include "zq/Handles.h"

namespace talvoreader {
class MiraDocLoaderManager;
class QorDocument;
}  // namespace talvoreader

class MiraDocLoaderControllerBase : public MiraBaseUIViewController, public MiraProgressCancelRequestProtocol {
 public:
  // -1: no page override.
  explicit MiraDocLoaderControllerBase(const zq::String& documentPath, uint32_t openOptions = 0,
                                       std::string cobaltFenAssetID = {}, int lastViewedPageOverride = -1);
  // With shouldDestroyDocLoaderManager: closes the document and deletes the loader manager.
  ~MiraDocLoaderControllerBase() override;

  void viewDidLoad() override;
  void viewDidAppear(bool animated) override;
  void showProgress();
  void hideProgress();
  virtual bool progressControllerShowsBackground() { return false; }
  virtual mira::ui::View* progressControllerParentView() { return view(); }

  // The view controller that now shows the document; the concrete controller supplies both.
  virtual mira::ui::ViewController* standardDocLoaded(talvoreader::QorDocument* document,
                                                      talvoreader::MiraDocLoaderManager* manager);
  virtual mira::ui::ViewController* portfolioLoaded(talvoreader::QorDocument* document,
                                                    talvoreader::MiraDocLoaderManager* manager);

  talvoreader::MiraDocLoaderManager* docLoaderManager = nullptr;  // not owned unless marked below
  mira::platform::Ref<mira::ui::ViewController> docViewController;
  bool shouldDestroyDocLoaderManager = false;
  std::string filePath;
  uint32_t openOptions = 0;
  std::string cobaltFenAssetID;
  int pageNumOverride = -1;
  bool alreadyPushed = false;
  mira::platform::Ref<MiraProgressViewController> progressController;
};

// The application's factory of its loader manager (whose constructor posts the open). Registered
// by the application at start-up; tests register their own.
using CreateDocLoaderManagerFunction = std::function<talvoreader::MiraDocLoaderManager*(
    const zq::String& filePath, const std::string& cobaltFenAssetID, MiraDocLoaderControllerBase* controller,
    uint32_t openOptions)>;
void setCreateDocLoaderManager(CreateDocLoaderManagerFunction factory);
// The consistency stop when no factory is registered.
talvoreader::MiraDocLoaderManager* createDocLoaderManager(const zq::String& filePath,
                                                          const std::string& cobaltFenAssetID,
                                                          MiraDocLoaderControllerBase* controller,
                                                          uint32_t openOptions);
