// The services menus. The services menu sends the open document (upload to the cloud, export) or a
// selection of files in a file list (upload, export, make a PDF) to the services; the MakeFolio
// menu makes a PDF of the previewed non-PDF file. An item whose test fails is left out of the menu.
// Each item records its event and starts its workflow on the services manager; the menus hold no
// state beyond their subject. Main thread only.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "BuildingBlocks/iOS/UIKit/MiraBaseMenu.h"
#include "reader_ios_src/MiraDocControllerProtocol.h"
#include "reader_ios_src/MiraFolderContentsProviderBase.h"

namespace talvoreader {
class QorDocLoaderManager;
}

// The workflows the menus start; by default the services manager's. Tests put recorders in their
// place.
struct MiraServicesMenuWorkflows {
  using Completion = std::function<void()>;
  std::function<void(const std::string& path, const std::optional<std::string>& assetID,
                     talvoreader::QorDocLoaderManager* loader, int lastViewedPage,
                     const std::optional<std::string>& userBookmarksJSONString)>
      uploadOpenedFile;
  std::function<void(const std::string& path, const std::optional<std::string>& assetID)> sendFolioFile;
  std::function<void(const MiraFileInfoArray& files, const Completion& completion)> uploadFiles;
  std::function<void(const MiraFileInfoArray& files, const Completion& completion)> sendFolioFiles;
  std::function<void(const std::string& path, const std::optional<std::string>& assetID, bool showToast,
                     bool switchFileBrowserDestination, const Completion& completion)>
      makeFolioFile;

  // The workflows in use; `setShared` with an empty member restores the manager's for it.
  static const MiraServicesMenuWorkflows& shared();
  static void setShared(MiraServicesMenuWorkflows workflows);
};

class MiraServicesMenu : public MiraBaseMenu {
 public:
  // The document menu (upload, export) for the open document's controller, presented at the point.
  static mira::platform::Ref<MiraServicesMenu> presentAt(mira::platform::Point point, mira::ui::View* view,
                                                         talvoreader::MiraWeakDocController docController);
  // The selection menu (upload, export, make a PDF) for the files, presented at the point; the file
  // list passes no controller.
  static mira::platform::Ref<MiraServicesMenu> presentAt(mira::platform::Point point, mira::ui::View* view,
                                                         talvoreader::MiraWeakDocController docController,
                                                         const MiraFileInfoArray& fileInfoArray);
  // Whether the open document may be uploaded: a local document always, a cloud document unless its
  // asset is already rooted; nothing without a loader manager.
  static bool canUploadFile(talvoreader::MiraDocControllerProtocol* docController);
  static bool canSendFolio();
  // Whether the document menu would list anything: the toolbars offer their services button only
  // then.
  static bool canPerformAnyActionOnDocController(talvoreader::MiraDocControllerProtocol* docController);
  // Exports the open document as the menu's export item does, without recording the item's event:
  // a document whose permissions forbid it, a portfolio and a document that asked for its password
  // are refused with an alert; any other is saved and handed to the export workflow with its path
  // and cloud asset id. Nothing without a loader manager.
  static void exportOpenDocument(talvoreader::MiraDocControllerProtocol* docController);

  MiraServicesMenu(talvoreader::MiraWeakDocController docController,
                   std::vector<mira::platform::Ref<mira::platform::Object>> itemDescriptions, std::string title,
                   std::optional<MiraFileInfoArray> fileInfoArray);

  talvoreader::MiraWeakDocController docController;
  // The selection; none for the document menu.
  std::optional<MiraFileInfoArray> fileInfoArray;

  std::optional<float> baseWidthForCookie(MiraCookie cookie) override;
  bool canPerformAction(const std::string& action, mira::platform::Object* sender) const override;
  bool canUploadFiles() const;
  bool canExportFiles() const;
  bool canMakeFolioFromFiles() const;

  void uploadFile(mira::platform::Object* sender);
  void sendFolio(mira::platform::Object* sender);
  void uploadFiles(mira::platform::Object* sender);
  void exportFiles(mira::platform::Object* sender);
  void makeFolioFromFiles(mira::platform::Object* sender);
};

class MiraMakeFolioMenu : public MiraBaseMenu {
 public:
  // The one-item menu (make a PDF) for the previewed file, presented at the point.
  static mira::platform::Ref<MiraMakeFolioMenu> presentAt(mira::platform::Point point, mira::ui::View* view,
                                                          const std::string& filePath,
                                                          const std::optional<std::string>& assetID);
  MiraMakeFolioMenu(std::vector<mira::platform::Ref<mira::platform::Object>> itemDescriptions, std::string title,
                    std::string filePath, std::optional<std::string> assetID);

  std::string filePath;
  std::optional<std::string> assetID;

  // The item is listed only for a file that is not a PDF by its extension.
  bool canPerformAction(const std::string& action, mira::platform::Object* sender) const override;
  void makeFolioFromFile(mira::platform::Object* sender);
};
