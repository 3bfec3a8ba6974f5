/*
 * Checks helpers that build, resize, recolour, load, turn and save pictures, along with colour
 * conversion and the choice of a storyboard name. Most pictures are tiny and made from raw RGB
 * bytes, so single pixels can be compared exactly. Input that cannot be used gives an empty result
 * and not an exception. The photo album test redirects the shared pictures folder and clears that
 * setting at its end.
 */
#include "BuildingBlocks/iOS/Categories/UIImage+BuildingBlocks.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "BuildingBlocks/iOS/Categories/UIColor+BuildingBlocks.h"
#include "BuildingBlocks/iOS/Categories/UIStoryboard+BuildingBlocks.h"
#include "platform/foundation/Bundle.h"
#include "platform/uikit/ImagePickerController.h"
#include "testkit/ScratchDir.h"

using mira::platform::Color;
using mira::platform::Image;
using mira::platform::Size;
using I = UIImage_BuildingBlocks;

namespace {

TEST(RGBBufferTest, RoundTripAndSizeChecks) {
  // Six pixels, row by row from the top, three bytes each: 3 × 2 × 3 = 18 bytes.
  const std::vector<uint8_t> rgb = {255, 0, 0, 0, 255, 0, 0, 0, 255, 10, 20, 30, 40, 50, 60, 70, 80, 90};
  auto image = I::imageFromRGB(rgb, Size{3, 2});
  ASSERT_TRUE(image);
  EXPECT_EQ(image->pixelWidth(), 3);
  // The second pixel is bytes 3 to 5 of the buffer. The buffer has no alpha, so each pixel becomes
  // opaque.
  EXPECT_EQ(image->pixelAt(1, 0), (Image::RGBA8{0, 255, 0, 255}));
  std::vector<uint8_t> back;
  // The vector goes in empty and is given its size by the call.
  I::extractAsRGB(*image, back, Size{3, 2});
  EXPECT_EQ(back, rgb);

  // A buffer shorter than width × height × 3, a zero size or one past the limits gives nothing.
  EXPECT_FALSE(I::imageFromRGB(std::vector<uint8_t>(17), Size{3, 2}));
  EXPECT_FALSE(I::imageFromRGB(rgb, Size{0, 2}));
  EXPECT_FALSE(I::imageFromRGB(rgb, Size{1e9, 1e9}));
  std::vector<uint8_t> untouched = {1, 2, 3};
  // With a zero size the output vector keeps its old content and is not emptied, so the caller
  // cannot take a filled vector as a sign of success.
  I::extractAsRGB(*image, untouched, Size{0, 0});
  EXPECT_EQ(untouched, (std::vector<uint8_t>{1, 2, 3}));
}

TEST(ImageCanvasTest, ResizingWithAspect) {
  auto square = Image::blank(100, 100, 1);
  // The aspect is width divided by height, and only one side grows. 2 widens 100 × 100 to 200 ×
  // 100, while 0.5 below keeps the width and makes the height 100 / 0.5 = 200.
  auto wide = I::imageByResizingWithAspect(*square, 2, Color::redColor());
  ASSERT_TRUE(wide);
  EXPECT_EQ(wide->size().width, 200);
  EXPECT_EQ(wide->size().height, 100);
  auto tall = I::imageByResizingWithAspect(*square, 0.5f, Color::redColor());
  ASSERT_TRUE(tall);
  EXPECT_EQ(tall->size().width, 100);
  EXPECT_EQ(tall->size().height, 200);
  // No height fits an aspect of zero, so there is no picture.
  EXPECT_FALSE(I::imageByResizingWithAspect(*square, 0, Color::redColor()));
}

TEST(ImageCanvasTest, ReplacingAColour) {
  const std::vector<uint8_t> rgb = {255, 0, 0, 0, 0, 255};
  auto image = I::imageFromRGB(rgb, Size{2, 1});
  // Only the pixel equal to the first colour changes; the blue one beside it must come through
  // untouched.
  auto replaced = I::imageByReplacingColor(*image, Color::redColor(), Color::greenColor());
  ASSERT_TRUE(replaced);
  EXPECT_EQ(replaced->pixelAt(0, 0), (Image::RGBA8{0, 255, 0, 255}));
  EXPECT_EQ(replaced->pixelAt(1, 0), (Image::RGBA8{0, 0, 255, 255}));
}

TEST(BundleImageTest, NamesWithAndWithoutExtension) {
  mira::testkit::ScratchDir dir("mira-bundle-image-");
  auto png = Image::blank(21, 31, 1)->pngData();
  // Both files hold the same PNG bytes, so photo.jpg also shows that loading goes by the content
  // and not by the extension.
  for (const char* name : {"bar.png", "photo.jpg"}) {
    FILE* f = std::fopen((dir.path / name).c_str(), "wb");
    std::fwrite(png.data(), 1, png.size(), f);
    std::fclose(f);
  }
  auto bundle = mira::platform::Bundle::bundleWithPath(dir.path.string());
  ASSERT_TRUE(bundle);
  // A name without an extension finds the png file. Other types need theirs written out, which is
  // why "photo" finds nothing although photo.jpg is there.
  EXPECT_TRUE(I::imageNamedBundle("bar", *bundle));
  EXPECT_TRUE(I::imageNamedBundle("photo.jpg", *bundle));
  EXPECT_FALSE(I::imageNamedBundle("photo", *bundle));
  auto image = I::imageNamedBundle("bar.png", *bundle);
  ASSERT_TRUE(image);
  // Only the middle point row and column stretch.
  auto stretchable = I::stretchableImage(*image);
  // The insets are top, left, bottom, right. For 21 × 31 points they are (31 − 1) / 2 = 15 and (21
  // − 1) / 2 = 10, which leaves exactly one row and one column between them.
  EXPECT_EQ(stretchable->capInsets(), (mira::platform::EdgeInsets{15, 10, 15, 10}));
}

TEST(ColourTest, GreyEquivalentsAndRecords) {
  struct Case {
    Color in;
    Color grey;
  } cases[] = {
      {Color::rgba(1, 0, 0, 1), Color::rgba(0.299, 0.299, 0.299, 1)},
      {Color::rgba(0, 0, 1, 0.5), Color::rgba(0.114, 0.114, 0.114, 0.5)},
      {Color::rgba(1, 1, 1, 1), Color::rgba(1, 1, 1, 1)},
  };
  // Grey is a weighted sum in which red counts 0.299 and blue 0.114, and white stays 1. The sums
  // are compared with a small tolerance, but alpha is passed through and must be equal.
  for (const Case& c : cases) {
    const Color g = UIColor_BuildingBlocks::grayscaleEquivalentColor(c.in);
    EXPECT_NEAR(g.red, c.grey.red, 1e-9);
    EXPECT_NEAR(g.blue, c.grey.blue, 1e-9);
    EXPECT_EQ(g.alpha, c.grey.alpha);
  }
  // These values have exact binary forms, so going from float to double loses nothing and plain
  // equality holds.
  EXPECT_EQ(UIColor_BuildingBlocks::colorWithQorColor({0.5f, 0.25f, 1, 1}), Color::rgba(0.5, 0.25, 1, 1));
}

TEST(StoryboardTest, NameFollowsTheDevice) {
  // The expected suffix is taken from the current profile, so the test holds on a tablet as well
  // as on a phone.
  const bool tablet = mira::platform::DeviceProfile::current().idiom == mira::platform::UserInterfaceIdiom::Pad;
  EXPECT_EQ(UIStoryboard_BuildingBlocks::storyboardNameForCurrentDevice("Main"), tablet ? "Main_iPad" : "Main_iPhone");
}

}  // namespace

namespace {

// A 3 × 2 picture whose pixels are told apart by their red value: row-major 1…6 as stored.
std::string Rows(const Image& image) {
  std::string out;
  // Each red value becomes one digit, so it must lie between 0 and 9. The slashes show the shape
  // too: "41/52/63" is two wide and three high.
  for (int y = 0; y < image.pixelHeight(); ++y) {
    if (y) out += '/';
    for (int x = 0; x < image.pixelWidth(); ++x) out += char('0' + image.pixelAt(x, y).r);
  }
  return out;
}

TEST(OrientationUpImageTest, EachOrientationTurnsThePixelsUpright) {
  using mira::platform::ImageOrientation;
  // Right turns the stored rows clockwise: the left column, read upwards as 4 1, becomes the top
  // row. Left turns them the other way, so the right column 3 6 comes first. Each of these four
  // sideways cases swaps width and height.
  const std::vector<uint8_t> rgb = {1, 0, 0, 2, 0, 0, 3, 0, 0, 4, 0, 0, 5, 0, 0, 6, 0, 0};
  // Stored:  1 2 3
  //          4 5 6
  const std::pair<ImageOrientation, const char*> cases[] = {
      {ImageOrientation::Up, "123/456"},           {ImageOrientation::UpMirrored, "321/654"},
      {ImageOrientation::Down, "654/321"},         {ImageOrientation::DownMirrored, "456/123"},
      {ImageOrientation::Right, "41/52/63"},       {ImageOrientation::Left, "36/25/14"},
      {ImageOrientation::LeftMirrored, "14/25/36"}, {ImageOrientation::RightMirrored, "63/52/41"},
  };
  for (auto [orientation, expected] : cases) {
    SCOPED_TRACE(expected);
    // A scale other than 1 shows that the turned picture takes over the scale of the stored one.
    auto stored = I::imageFromRGB(rgb, Size{3, 2})->withScale(2);
    stored->setOrientation(orientation);
    auto up = I::orientationUpImage(stored);
    ASSERT_TRUE(up);
    EXPECT_EQ(Rows(*up), expected);
    EXPECT_EQ(up->orientation(), ImageOrientation::Up);
    EXPECT_EQ(up->scale(), 2);
    // The pointers are compared here, not the pixels: no copy is made when there is nothing to
    // turn.
    if (orientation == ImageOrientation::Up) {
      EXPECT_EQ(up.get(), stored.get()) << "an upright picture is answered itself";
    }
  }
  EXPECT_FALSE(I::orientationUpImage(nullptr));
}

TEST(PhotoAlbumTest, APictureIsSavedAsTakenToThePicturesFolderUnderAFreeName) {
  mira::testkit::ScratchDir dir("mira-photo-album-");
  const std::string pictures = (dir.path / "Pictures").string();
  mira::ui::ImagePickerController::setPicturesFolder(pictures);
  auto shot = Image::blank(40, 20, 1);
  // Not square and tagged as turned, so a picture that was turned while saving would differ in
  // both its width and its tag.
  shot->setOrientation(mira::platform::ImageOrientation::Right);
  const std::optional<std::string> first = I::addToPhotoAlbum(*shot);
  const std::optional<std::string> second = I::addToPhotoAlbum(*shot);
  ASSERT_TRUE(first && second);
  EXPECT_NE(*first, *second) << "a second shot in the same second keeps the first";
  for (const std::string& path : {*first, *second}) {
    EXPECT_EQ(std::filesystem::path(path).parent_path(), std::filesystem::path(pictures)) << "the folder is made";
    // rfind with position 0 looks only at the start of the name, so 0 means that the name begins
    // with "IMG_".
    EXPECT_EQ(std::filesystem::path(path).filename().string().rfind("IMG_", 0), 0u);
    auto back = Image::imageWithContentsOfFile(path);
    ASSERT_TRUE(back);
    // Still 40 wide: the pixels are stored as taken, while turning them upright would give 20.
    EXPECT_EQ(back->pixelWidth(), 40);
    EXPECT_EQ(back->orientation(), mira::platform::ImageOrientation::Right) << "the tag is kept";
  }
  // A folder that cannot be made saves nothing.
  mira::ui::ImagePickerController::setPicturesFolder(*first + "/inside-a-file");
  // The path of the first saved picture is a file, so no folder can be made beneath it and the
  // result is empty.
  EXPECT_FALSE(I::addToPhotoAlbum(*shot));
  // The setting outlives this test, so it is cleared to keep later saves out of the scratch
  // folder.
  mira::ui::ImagePickerController::setPicturesFolder("");
}

}  // namespace
