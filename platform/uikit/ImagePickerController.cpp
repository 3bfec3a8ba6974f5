#include "platform/uikit/ImagePickerController.h"

#include <algorithm>
#include <cstdlib>

#include "platform/foundation/FileManager.h"
#include "platform/foundation/SafeFiles.h"
#include "platform/foundation/UniformTypes.h"
#include "platform/uikit/Label.h"
#include "platform/uikit/Screen.h"

namespace mira::ui {

namespace {

std::string& PicturesOverride() {
  static std::string folder;
  return folder;
}
std::string& PickedOverride() {
  static std::string folder;
  return folder;
}
// A library larger than this shows its first pictures only.
constexpr size_t kMaxPictures = 2000;

}  // namespace

std::string ImagePickerController::picturesFolder() {
  if (!PicturesOverride().empty()) return PicturesOverride();
  if (const char* xdg = std::getenv("XDG_PICTURES_DIR"); xdg && *xdg == '/') return xdg;
  const char* home = std::getenv("HOME");
  return std::string(home && *home == '/' ? home : "/tmp") + "/Pictures";
}
void ImagePickerController::setPicturesFolder(std::string folder) { PicturesOverride() = std::move(folder); }

std::string ImagePickerController::pickedFolder() {
  if (!PickedOverride().empty()) return PickedOverride();
  return platform::FileManager::temporaryDirectory() + "/Picked";
}
void ImagePickerController::setPickedFolder(std::string folder) { PickedOverride() = std::move(folder); }

bool ImagePickerController::isSourceTypeAvailable(ImagePickerControllerSourceType type) {
  if (type == ImagePickerControllerSourceType::Camera) return false;
  bool dir = false;
  return platform::FileManager::fileExists(picturesFolder(), &dir) && dir;
}

ImagePickerController::ImagePickerController() = default;

ImagePickerController::~ImagePickerController() {
  if (grid_) {
    grid_->setDataSource(nullptr);
    grid_->setDelegate(nullptr);
  }
}

std::vector<std::string> ImagePickerController::pictures() const {
  std::vector<std::string> out;
  if (sourceType == ImagePickerControllerSourceType::Camera) return out;
  for (const std::string& name : platform::FileManager::sortedContentsOfDirectory(picturesFolder())) {
    if (out.size() >= kMaxPictures) break;
    auto mime = platform::MimeTypeForPath(name);
    if (!mime || (*mime != "image/png" && *mime != "image/jpeg")) continue;
    bool dir = false;
    if (platform::FileManager::fileExists(picturesFolder() + "/" + name, &dir) && !dir) out.push_back(name);
  }
  return out;
}

bool ImagePickerController::pickPictureAtIndex(size_t index) {
  if (pictures_.empty()) pictures_ = pictures();
  if (index >= pictures_.size()) return false;
  const std::string source = picturesFolder() + "/" + pictures_[index];
  Ref<Image> image = Image::imageWithContentsOfFile(source);
  if (!image) return false;
  platform::FileManager::createDirectory(pickedFolder(), true);
  auto copy = platform::CopyFileExclusive(pickedFolder(), pictures_[index], source);
  if (!copy) return false;
  Ref<ImagePickerController> keep(this);
  if (delegate) delegate->didFinishPickingMediaWithInfo(*this, {"public.image", image, *copy, source});
  return true;
}

void ImagePickerController::cancel() {
  Ref<ImagePickerController> keep(this);
  if (delegate) delegate->didCancel(*this);
}

int ImagePickerController::numberOfItemsInSection(CollectionView&, int) { return int(pictures_.size()); }

Ref<CollectionViewCell> ImagePickerController::cellForItemAtIndexPath(CollectionView& v, IndexPath ip) {
  Ref<CollectionViewCell> cell = v.dequeueReusableCellWithReuseIdentifier("picture", ip);
  ImageView* iv = nullptr;
  for (const auto& s : cell->contentView()->subviews())
    if ((iv = dynamic_cast<ImageView*>(s.get()))) break;
  if (!iv) {
    auto made = platform::make<ImageView>(cell->contentView()->bounds());
    made->contentMode = ContentMode::ScaleAspectFill;
    made->setClipsToBounds(true);
    made->setAutoresizingMask(FlexibleWidth | FlexibleHeight);
    cell->contentView()->addSubview(made.get());
    iv = made.get();
  }
  iv->setFrame(cell->contentView()->bounds());
  iv->setImage(Image::imageWithContentsOfFile(picturesFolder() + "/" + pictures_[size_t(ip.row)]));
  return cell;
}

void ImagePickerController::didSelectItemAtIndexPath(CollectionView&, IndexPath ip) { pickPictureAtIndex(size_t(ip.row)); }

void ImagePickerController::loadView() {
  pictures_ = pictures();
  const Rect b = Screen::mainScreen().bounds();
  auto root = platform::make<View>(b);
  root->setBackgroundColor(Color::whiteColor());
  auto bar = platform::make<View>(Rect::make(0, 0, b.size.width, 64));
  bar->setBackgroundColor(Color::rgba(0.97, 0.97, 0.97, 1));
  bar->setAutoresizingMask(FlexibleWidth);
  root->addSubview(bar.get());
  auto title = platform::make<Label>(Rect::make(0, 20, b.size.width, 44));
  title->setText(sourceType == ImagePickerControllerSourceType::Camera ? "Camera Unavailable" : "Photos");
  title->setFont(platform::Font::boldSystemFontOfSize(17));
  title->setTextAlignment(platform::TextAlignment::Center);
  title->setAutoresizingMask(FlexibleWidth);
  bar->addSubview(title.get());
  auto cancelButton = Button::buttonWithType(ButtonType::System);
  cancelButton->setTitle("Cancel", ControlStateNormal);
  cancelButton->setTitleColor(Color::rgba(0, 0.48, 1, 1), ControlStateNormal);
  cancelButton->setFrame(Rect::make(b.size.width - 80, 20, 72, 44));
  cancelButton->setAutoresizingMask(FlexibleLeftMargin);
  Weak<ImagePickerController> self(this);
  cancelButton->addTarget(ControlEventTouchUpInside, [self](Control&) {
    if (Ref<ImagePickerController> c = self.lock()) c->cancel();
  });
  bar->addSubview(cancelButton.get());
  CollectionViewFlowLayout layout;
  layout.itemSize = {75, 75};
  layout.minimumInteritemSpacing = 4;
  layout.minimumLineSpacing = 4;
  layout.sectionInset = {4, 4, 4, 4};
  grid_ = platform::make<CollectionView>(Rect::make(0, 64, b.size.width, b.size.height - 64), layout);
  grid_->setAutoresizingMask(FlexibleWidth | FlexibleHeight);
  grid_->setBackgroundColor(Color::whiteColor());
  grid_->registerCellFactory("picture", [](const std::string& id) { return platform::make<CollectionViewCell>(id); });
  grid_->setDataSource(this);
  grid_->setDelegate(this);
  root->addSubview(grid_.get());
  setView(root.get());
}

ReferenceLibraryViewController::ReferenceLibraryViewController(std::string term) : term_(std::move(term)) {}

void ReferenceLibraryViewController::loadView() {
  const Rect b = Screen::mainScreen().bounds();
  auto root = platform::make<View>(b);
  root->setBackgroundColor(Color::whiteColor());
  auto term = platform::make<Label>(Rect::make(20, 80, b.size.width - 40, 40));
  term->setText(term_);
  term->setFont(platform::Font::boldSystemFontOfSize(24));
  term->setAutoresizingMask(FlexibleWidth);
  root->addSubview(term.get());
  auto none = platform::make<Label>(Rect::make(20, 124, b.size.width - 40, 30));
  none->setText(kNoDefinition);
  none->setTextColor(Color::grayColor());
  none->setAutoresizingMask(FlexibleWidth);
  root->addSubview(none.get());
  auto done = Button::buttonWithType(ButtonType::System);
  done->setTitle("Done", ControlStateNormal);
  done->setTitleColor(Color::rgba(0, 0.48, 1, 1), ControlStateNormal);
  done->setFrame(Rect::make(b.size.width - 80, 20, 72, 44));
  done->setAutoresizingMask(FlexibleLeftMargin);
  Weak<ReferenceLibraryViewController> self(this);
  done->addTarget(ControlEventTouchUpInside, [self](Control&) {
    if (Ref<ReferenceLibraryViewController> c = self.lock()) c->dismissViewControllerAnimated(true);
  });
  root->addSubview(done.get());
  setView(root.get());
}

}  // namespace mira::ui
