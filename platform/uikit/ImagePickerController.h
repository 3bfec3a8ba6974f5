// The image picker over a pictures folder (the photo library and the saved-photos album of this
// machine; there is no camera). A navigation controller whose first page shows the folder's
// pictures as a grid under a "Photos" bar with Cancel; picking one copies the
// file into a folder of picked pictures (a safe name, never replacing a file) and hands the image,
// the copy's path and the original's path to the delegate. The reference-library screen shows a
// term with "no definition": this machine has no dictionary.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "platform/foundation/Value.h"
#include "platform/uikit/CollectionView.h"
#include "platform/uikit/NavigationController.h"

namespace mira::ui {

class ImagePickerController;

enum class ImagePickerControllerSourceType : uint8_t { PhotoLibrary, Camera, SavedPhotosAlbum };

// The keys of the picked media's information.
constexpr const char* ImagePickerControllerMediaType = "UIImagePickerControllerMediaType";
constexpr const char* ImagePickerControllerOriginalImage = "UIImagePickerControllerOriginalImage";
constexpr const char* ImagePickerControllerImageURL = "UIImagePickerControllerImageURL";
constexpr const char* ImagePickerControllerReferenceURL = "UIImagePickerControllerReferenceURL";

struct PickedMedia {
  std::string mediaType;  // "public.image"
  Ref<Image> originalImage;
  std::string imageURL;      // the picked copy
  std::string referenceURL;  // the picture in the library
};

class ImagePickerControllerDelegate {
 public:
  virtual ~ImagePickerControllerDelegate() = default;
  virtual void didFinishPickingMediaWithInfo(ImagePickerController&, const PickedMedia&) {}
  virtual void didCancel(ImagePickerController&) {}
};

class ImagePickerController : public NavigationController {
 public:
  // The pictures folder (default: $XDG_PICTURES_DIR, else ~/Pictures) and where picks are copied
  // (default: a "Picked" folder in the temporary folder).
  static std::string picturesFolder();
  static void setPicturesFolder(std::string folder);
  static std::string pickedFolder();
  static void setPickedFolder(std::string folder);
  // The library is there when the pictures folder is; the camera only when the screen's device
  // profile says so (it shows no pictures).
  static bool isSourceTypeAvailable(ImagePickerControllerSourceType type);

  ImagePickerController();
  ~ImagePickerController() override;

  ImagePickerControllerSourceType sourceType = ImagePickerControllerSourceType::PhotoLibrary;
  // Not owned.
  ImagePickerControllerDelegate* delegate = nullptr;

  // The pictures offered, by name (files the image decoder takes: PNG and JPEG).
  std::vector<std::string> pictures() const;
  // What a tap on a picture and on Cancel do.
  bool pickPictureAtIndex(size_t index);
  void cancel();

  void loadView() override;

 private:
  class GridController;
  friend class GridController;
  std::vector<std::string> pictures_;
};

class ReferenceLibraryViewController : public ViewController {
 public:
  static constexpr const char* kNoDefinition = "No definition found.";
  // This machine has no dictionary: never.
  static bool dictionaryHasDefinitionForTerm(const std::string&) { return false; }

  explicit ReferenceLibraryViewController(std::string term);
  const std::string& term() const { return term_; }
  void loadView() override;

 private:
  std::string term_;
};

}  // namespace mira::ui
