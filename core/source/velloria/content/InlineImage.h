// Inline images: BI … ID … EI. The builder decodes the samples once into an entry; playback hands
// them to the consumer's DrawInlineImage.
#pragma once

#include <cstdint>
#include <vector>

#include "velloria/color/CreateColorSpace.h"
#include "velloria/content/DLEntry.h"
#include "velloria/io/BufferedStream.h"
#include "velloria/io/ImagePipe.h"
#include "velloria/objectstore/Object.h"

namespace velloria::pdf::document {
class PageDisplayList;
}

namespace velloria::pdf::content {

struct InlineImageDescription {
  int32_t width = 0;
  int32_t height = 0;
  int32_t bitsPerComponent = 1;
  int32_t components = 1;
  int32_t maskKind = 0;  // 0 none, 1 explicit mask, 2 colour-key mask, 3 soft mask
  bool imageMask = false;
  bool indexed = false;
  bool invertedDecode = false;
  bool interpolate = false;    // /Interpolate: smooth the samples also when magnifying
  std::vector<float> decode;  // empty: the default
  std::vector<int32_t> colorKey;  // colour-key mask: min/max per component (maskKind 2)
  pdfcolor::ColorSpaceInfo colorSpace;  // made again at each playback (none for an image mask)
  // Key for consumers that cache what they derive from the samples.
  struct Source {
    int32_t kind = 1;
    int64_t dictionaryIdentity = 0;
    int64_t offset = 0;
  } source;

  uint32_t RowBytes() const;
};

// The value of an image-dictionary key in an inline image: the full key wins over its
// abbreviation when a dictionary has both.
store::Object InlineImageEntry(const store::Dictionary& dict, store::ImageKey key);

// The colour space an image's /ColorSpace value `cs` names (a name or an array; abbreviated names
// accepted with `abbreviations`), with device spaces from `cache`. Throws corrupt data for another
// kind of value.
pdfcolor::ColorSpaceInfo ImageColorSpace(const store::Object& cs, const std::optional<store::Dictionary>& resources,
                                         bool abbreviations, bool sixteenBit, color::DeviceColorSpaceCache& cache);

// Reads an image's /Decode (`decode`, null when absent) for `components` components of
// `bitsPerComponent` bits into `out`: left empty for the default mapping, indexed images' values
// in index units divided down, stencil masks' values flipped to paint where the sample is 0;
// `inverted` is set for a non-indexed array whose every pair is [1 0]. Throws corrupt data for a
// malformed array.
void ReadImageDecode(const store::Object& decode, int32_t components, int32_t bitsPerComponent, bool indexed,
                     bool imageMask, std::vector<float>& out, bool& inverted);

// Reads the image dictionary (abbreviated keys accepted). Engine error 2 for a malformed one.
InlineImageDescription DescribeInlineImage(const store::Dictionary& dict, const std::optional<store::Dictionary>& resources);

// Rows of the decoded samples.
class InlineImagePipe final : public render::ImagePipe {
 public:
  InlineImagePipe(const uint8_t* samples, uint32_t rowBytes, int32_t width, int32_t height, uint32_t bitsPerPixel)
      : samples_(samples), rowBytes_(rowBytes), bitsPerPixel_(bitsPerPixel), rect_{0, 0, width, height},
        width_(width), height_(height) {}
  // A second pipe over the same samples from the first row (a colour-key mask reads them again).
  InlineImagePipe Restarted() const { return InlineImagePipe(samples_, rowBytes_, width_, height_, bitsPerPixel_); }
  const uint8_t* NextRow() override;
  render::ImageRect GetRect() const override { return rect_; }
  uint32_t RowBytes() const override { return rowBytes_; }
  uint32_t BitsPerPixel() const override { return bitsPerPixel_; }
  void SetRect(const render::ImageRect& rect) override;

 private:
  const uint8_t* samples_;
  uint32_t rowBytes_;
  uint32_t bitsPerPixel_;
  render::ImageRect rect_;
  int32_t width_;
  int32_t height_;
  int32_t row_ = 0;
};

class InlineImageDLEntry final : public DLEntry {
 public:
  void Play(DLConsumer& consumer, DLReader& reader) override;
  int32_t Kind() const override { return 38; }

  bool unsupported = false;
  InlineImageDescription description;
  store::Object colorSpaceValue;  // the ColorSpace value, made into a space at playback
  const uint8_t* samples = nullptr;
  size_t sampleBytes = 0;
};

// The block stream over the content reader that an inline image's filters read: each block ends
// before the next "E", so decoders that read exactly what the image needs stop close to EI, and
// the data ends at the first plausible "EI" after white space, so decoders that read ahead never
// take the content after the image.
class InlineImageStream final : public data_io::DataBlockStream {
 public:
  explicit InlineImageStream(data_io::BufferedStream& reader) : reader_(reader) {}
  ~InlineImageStream() override;
  data_io::DataBlockRef NextBlock() override;
  void Rewind() override {}
  bool AtEnd() override { return ended_ || reader_.FillBuffer(false) == 0; }
  uint32_t GetMemorySize() override { return sizeof(*this); }

 private:
  data_io::BufferedStream& reader_;
  size_t last_ = 0;
  bool afterSpace_ = true;  // the byte before the cursor is white space (or the data starts there)
  bool ended_ = false;
};

// Builds the entry for the image whose data starts at the reader, then requires EI. An image that
// cannot be read is passed over up to the next EI (null is returned, or an entry that draws
// nothing); only when no EI follows does the error propagate.
DLEntry* BuildInlineImageEntry(document::PageDisplayList& list, const store::Object& dictionary,
                               data_io::BufferedStream& reader);

}  // namespace velloria::pdf::content
