/*
 * Lists the PNG and JPEG files of a folder in a grid and hands the chosen one to a delegate,
 * together with a copy made in a second folder. The grid page reads the picker's list of names
 * once, when its view loads, and its cells and taps index into that list. A tap goes through
 * pickPictureAtIndex and the Cancel button through cancel; neither dismisses the picker, which is
 * left to the delegate. A separate screen shows a term with a fixed text saying that no definition
 * was found.
 */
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

// The getter and setter share this one string through the reference; while it is empty, the
// default folder applies. It is process-wide, so a change affects all pickers, including those
// already open.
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
  // Only absolute paths are accepted. With XDG_PICTURES_DIR set to "Pics" and HOME to "/home/u"
  // the result is "/home/u/Pictures"; without a usable HOME it is "/tmp/Pictures".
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
  if (type == ImagePickerControllerSourceType::Camera) return Screen::mainScreen().profile().camera;
  bool dir = false;
  // A plain file at that path does not count as a library, hence the second test on dir.
  return platform::FileManager::fileExists(picturesFolder(), &dir) && dir;
}

// The first page: the pictures as a grid, Cancel at the right of the bar.
class ImagePickerController::GridController : public ViewController,
                                              private CollectionViewDataSource,
                                              private CollectionViewDelegate {
 public:
  // The picker holds this page in its navigation stack, so the page and its Cancel action refer
  // back weakly; a strong reference would keep both alive forever.
  explicit GridController(ImagePickerController* picker) : picker_(picker) {
    navigationItem()->title = "Photos";
    auto cancelItem = platform::make<BarButtonItem>(BarButtonSystemItem::Cancel, [self = picker_](BarButtonItem&) {
      if (Ref<ImagePickerController> c = self.lock()) c->cancel();
    });
    cancelItem->accessibilityLabel = "Cancel";
    navigationItem()->setRightBarButtonItem(cancelItem);
  }
  // The grid was given this page as data source and delegate, and must not call it after it is
  // gone if something else still holds the grid. grid_ is null when the view was never loaded.
  ~GridController() override {
    if (grid_) {
      grid_->setDataSource(nullptr);
      grid_->setDelegate(nullptr);
    }
  }

  void loadView() override {
    // Taken once, so that rows keep their meaning while files come and go in the folder.
    if (Ref<ImagePickerController> picker = picker_.lock()) picker->pictures_ = picker->pictures();
    CollectionViewFlowLayout layout;
    // On a 320-point width, four cells of 75, three gaps of 4 and two insets of 4 fill the row
    // exactly.
    layout.itemSize = {75, 75};
    layout.minimumInteritemSpacing = 4;
    layout.minimumLineSpacing = 4;
    layout.sectionInset = {4, 4, 4, 4};
    grid_ = platform::make<CollectionView>(Screen::mainScreen().bounds(), layout);
    grid_->setAutoresizingMask(FlexibleWidth | FlexibleHeight);
    grid_->setBackgroundColor(Color::whiteColor());
    grid_->registerCellFactory("picture", [](const std::string& id) { return platform::make<CollectionViewCell>(id); });
    grid_->setDataSource(this);
    grid_->setDelegate(this);
    setView(grid_.get());
  }

 private:
  int numberOfItemsInSection(CollectionView&, int) override {
    Ref<ImagePickerController> picker = picker_.lock();
    return picker ? int(picker->pictures_.size()) : 0;
  }
  Ref<CollectionViewCell> cellForItemAtIndexPath(CollectionView& v, IndexPath ip) override {
    Ref<CollectionViewCell> cell = v.dequeueReusableCellWithReuseIdentifier("picture", ip);
    Ref<ImagePickerController> picker = picker_.lock();
    // Covers a picker that is gone and a row past the end of the list; the cell is then returned
    // without touching its contents.
    if (!picker || size_t(ip.row) >= picker->pictures_.size()) return cell;
    // A reused cell already has its image view, so look for that first; adding one each time would
    // stack views in the cell.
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
    // Shown as it stands (a camera's tag turned); the pick itself hands over the picture as stored.
    Ref<Image> picture = Image::imageWithContentsOfFile(picturesFolder() + "/" + picker->pictures_[size_t(ip.row)]);
    if (picture && picture->orientation() != platform::ImageOrientation::Up) picture = picture->uprightCopy();
    // Set even when the file could not be decoded and picture is null, so that a reused cell is
    // not left with the picture of its former row.
    iv->setImage(picture);
    return cell;
  }
  void didSelectItemAtIndexPath(CollectionView&, IndexPath ip) override {
    if (Ref<ImagePickerController> picker = picker_.lock()) picker->pickPictureAtIndex(size_t(ip.row));
  }

  Weak<ImagePickerController> picker_;
  Ref<CollectionView> grid_;
};

ImagePickerController::ImagePickerController() {
  auto grid = platform::make<GridController>(this);
  setViewControllers({grid.get()});
}

ImagePickerController::~ImagePickerController() = default;

void ImagePickerController::loadView() {
  // sourceType is a public field set after construction, so the title can only be chosen here;
  // changing the source once the view has loaded does not alter it.
  if (sourceType == ImagePickerControllerSourceType::Camera && topViewController())
    topViewController()->navigationItem()->title = "Camera Unavailable";
  NavigationController::loadView();
}

// Goes by the type derived from each name, without opening the file, so a listed picture may still
// fail to decode later. The limit counts accepted pictures, not directory entries, and a folder
// named like a picture is left out.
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
  // Lets a pick work before the grid has loaded its view, when the list has not been filled yet.
  if (pictures_.empty()) pictures_ = pictures();
  // Also stops a negative row, which becomes a huge index when the grid converts it to size_t.
  if (index >= pictures_.size()) return false;
  const std::string source = picturesFolder() + "/" + pictures_[index];
  // Decoding comes before copying, so a file that is not a readable picture leaves nothing in the
  // picked folder.
  Ref<Image> image = Image::imageWithContentsOfFile(source);
  if (!image) return false;
  platform::FileManager::createDirectory(pickedFolder(), true);
  // The copy may get another name than the source, so the delegate is given the returned path and
  // not one built from the folder and the name.
  auto copy = platform::CopyFileExclusive(pickedFolder(), pictures_[index], source);
  if (!copy) return false;
  // The delegate may drop the last reference to the picker during the call; keep holds it until
  // this method returns. Without a delegate the copy is still made and the result is true.
  Ref<ImagePickerController> keep(this);
  if (delegate) delegate->didFinishPickingMediaWithInfo(*this, {"public.image", image, *copy, source});
  return true;
}

void ImagePickerController::cancel() {
  Ref<ImagePickerController> keep(this);
  if (delegate) delegate->didCancel(*this);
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
  // On a 320-point width the button spans 240 to 312, 8 points from the right edge, and the
  // flexible left margin keeps that distance when the width changes.
  done->setFrame(Rect::make(b.size.width - 80, 20, 72, 44));
  done->setAutoresizingMask(FlexibleLeftMargin);
  // The controller owns the view that owns this button, so a strong capture in the action would
  // form a cycle.
  Weak<ReferenceLibraryViewController> self(this);
  done->addTarget(ControlEventTouchUpInside, [self](Control&) {
    if (Ref<ReferenceLibraryViewController> c = self.lock()) c->dismissViewControllerAnimated(true);
  });
  root->addSubview(done.get());
  setView(root.get());
}

}  // namespace mira::ui
