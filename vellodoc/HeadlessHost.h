// A host without a screen, for the `mira` driver and the tests: the start-up a reader performs,
// and a document client that opens "data:" URLs and files of the mounted partitions, answers one
// password request from a given password and records what the document tells it.
#pragma once

#include "vellodoc/DocumentInterface.h"
#include "vellodoc/RendererInterface.h"

#include <cstddef>
#include <cstdint>
#include <atomic>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vellodoc {

// The value runtime, the client information, the local device with its removable volumes and the
// PDF provider, in the order a reader starts them; once per process.
void startHeadlessHost();

// "data:application/pdf;base64,..." holding the bytes.
std::string makeDataURL(std::string_view bytes);

// Where a headless host sends attached files the document extracts (the portfolio callbacks and
// shouldContinue of kind 5).
class PortfolioSink {
 public:
  virtual ~PortfolioSink() = default;
  virtual bool shouldContinue() { return true; }
  virtual void begin(const zq::String& fileName) = 0;
  virtual void data(const uint8_t* bytes, size_t length) = 0;
  virtual void finish() = 0;
};

// Where a headless host keeps the temporary files comments export (createTempFile, appendToTempFile
// and canContinue of kind 5).
class TempFileSink {
 public:
  virtual ~TempFileSink() = default;
  virtual void create(const std::string& name) = 0;
  virtual void append(const uint8_t* bytes, size_t count) = 0;
  virtual bool shouldContinue() { return true; }
};

class HeadlessClient final : public zqdoc::DocumentClient {
 public:
  // With a password, the first passwordNeeded is answered with it (as the host would after asking
  // the user); without one, the request stays open.
  explicit HeadlessClient(std::optional<std::string> password = std::nullopt);
  ~HeadlessClient() override;

  // Creates a PDF document bound to this client through the provider registry, or none.
  zqdoc::Document* createDocument();
  // setURL inside an engine context, then the password answer when one was asked for.
  void open(zqdoc::Document& document, const std::string& url);

  // How an opening ended: ready, waiting for a password, or failed (state 3); none when the
  // document said nothing yet.
  enum class End { kNone, kReady, kPasswordNeeded, kFailed };
  End end() const { return end_; }

  const std::vector<int>& states() const { return states_; }
  // Texts passed to documentError, in order.
  const std::vector<std::string>& errors() const { return errors_; }
  int passwordRequests() const { return passwordRequests_; }
  int errorListChanges() const { return errorListChanges_; }
  // Painting polls shouldContinuePainting; with `refuse` every poll answers false.
  void setRefusePainting(bool refuse) { refusePainting_ = refuse; }
  int paintPolls() const { return paintPolls_; }
  // Forgets (and wipes) the password, so that the next request stays open.
  void forgetPassword();
  // Extracted attached files go to `sink` (not owned; none: they are dropped).
  void setPortfolioSink(PortfolioSink* sink) { portfolioSink_ = sink; }

  // --- zqdoc::DocumentClient ---
  void* getOptionalInterface(const char*) override { return nullptr; }
  zqio::Stream* openResourceStream(const zq::String& url, uint32_t capabilities) override;
  bool shouldContinuePainting(zqdoc::Surface*) override {
    ++paintPolls_;
    return !refusePainting_;
  }
  bool shouldContinue(int kind) override {
    if (kind == refusedKind_) return false;
    return kind != 5 || !portfolioSink_ || portfolioSink_->shouldContinue();
  }
  // shouldContinue answers false for operations of `kind` from now on (-1: none).
  void setRefusedKind(int kind) { refusedKind_ = kind; }
  void documentStateChanged(int state) override;
  void documentError(const zq::String& text) override { errors_.emplace_back(text.view()); }
  void errorListChanged() override { ++errorListChanges_; }
  void passwordNeeded() override;
  void beginPortfolioFileData(const zq::String& fileName) override {
    if (portfolioSink_) portfolioSink_->begin(fileName);
  }
  void portfolioFileData(const uint8_t* bytes, size_t length) override {
    if (portfolioSink_) portfolioSink_->data(bytes, length);
  }
  void finishPortfolioFileData() override {
    if (portfolioSink_) portfolioSink_->finish();
  }
  // Temporary files go to `sink` (not owned); without one every export is stopped.
  void setTempFileSink(TempFileSink* sink) { tempFileSink_ = sink; }
  void createTempFile(const zq::String& name) override {
    if (tempFileSink_) tempFileSink_->create(std::string(name.view()));
  }
  void appendToTempFile(const uint8_t* bytes, int count) override {
    if (tempFileSink_ && count >= 0) tempFileSink_->append(bytes, static_cast<size_t>(count));
  }
  int canContinue(int kind) override { return kind == 5 && tempFileSink_ && tempFileSink_->shouldContinue() ? 1 : 0; }

 private:
  std::optional<std::string> password_;
  bool passwordPending_ = false;
  End end_ = End::kNone;
  std::vector<int> states_;
  std::vector<std::string> errors_;
  int passwordRequests_ = 0;
  int errorListChanges_ = 0;
  PortfolioSink* portfolioSink_ = nullptr;
  bool refusePainting_ = false;
  std::atomic<int> refusedKind_{-1};
  int paintPolls_ = 0;
  TempFileSink* tempFileSink_ = nullptr;
};

// A renderer client that records what the renderer tells it.
class HeadlessRendererClient final : public zqdoc::RendererClient {
 public:
  void* getOptionalInterface(const char*) override { return nullptr; }
  void navigationChanged() override { ++navigationChanges_; }
  void layoutChanged() override { ++layoutChanges_; }
  void reportError(const zq::String& text) override { errors_.emplace_back(text.view()); }
  void navigateToURL(const zq::String& url, zq::String*) override { urls_.emplace_back(url.view()); }
  void reportPaintIncomplete() override { ++paintsIncomplete_; }
  void reportGpuFallback(int page, std::string_view, std::string_view message) override {
    gpuFallbacks_.emplace_back(page, std::string(message));
  }
  int getProgressiveTileSize() override { return progressive_ ? 1 : 0; }
  void blitIntermediateSurface(zqdoc::Surface*) override { ++blits_; }

  // Asks for partial results while pages are painted.
  void setProgressive(bool progressive) { progressive_ = progressive; }
  int paintsIncomplete() const { return paintsIncomplete_; }
  int blits() const { return blits_; }
  const std::vector<std::pair<int, std::string>>& gpuFallbacks() const { return gpuFallbacks_; }

  int navigationChanges() const { return navigationChanges_; }
  int layoutChanges() const { return layoutChanges_; }
  // Texts passed to reportError, in order.
  const std::vector<std::string>& errors() const { return errors_; }
  const std::vector<std::string>& urls() const { return urls_; }
  void clear() {
    navigationChanges_ = layoutChanges_ = 0;
    errors_.clear();
    urls_.clear();
  }

 private:
  int navigationChanges_ = 0;
  int layoutChanges_ = 0;
  std::vector<std::string> errors_;
  std::vector<std::string> urls_;
  bool progressive_ = false;
  int paintsIncomplete_ = 0;
  int blits_ = 0;
  std::vector<std::pair<int, std::string>> gpuFallbacks_;
};

// A host surface of memory pixels covering the view from (0, 0): B-G-R-X (layout 514), B-G-R-A
// (34) or one gray byte (0, with a dither mode and a transfer table). Rows are padded to 4 bytes;
// the pixels start as 0xFF bytes. It counts checkOut and checkIn and refuses a checkOut outside
// its pixels.
class HeadlessSurface : public zqdoc::Surface {
 public:
  HeadlessSurface(int layout, int32_t width, int32_t height);

  int getSurfaceKind() override { return zqdoc::kMemorySurface; }
  int getPixelLayout() override { return layout_; }
  const uint8_t* getTransferTable(int) override { return table_.empty() ? nullptr : table_.data(); }
  velloria::imaging_model::Encoder* getSurfaceEncoder(int) override { return nullptr; }
  int getDitherMode(int) override { return ditherMode_; }
  uint8_t* checkOut(int xMin, int yMin, int xMax, int yMax, size_t* rowBytes) override;
  void checkIn(uint8_t* pixels) override;
  gpu::gpuRenderContext* acquireGpuRenderContext() override { return nullptr; }
  void releaseGpuRenderContext(gpu::gpuRenderContext*) override {}
  zqdoc::Surface* createCompatibleSurface(zqdoc::SurfaceKind, bool) override { return nullptr; }
  // Fills with 0xRRGGBB (its luminance on a gray surface; alpha opaque).
  void fill(int xMin, int yMin, int xMax, int yMax, int rgb) override;
  void flipColorsInGrayScale(uint8_t* pixels, size_t count) override;

  void setDitherMode(int mode) { ditherMode_ = mode; }
  // 256 entries, or empty for none.
  void setTransferTable(std::vector<uint8_t> table) { table_ = std::move(table); }

  int32_t width() const { return width_; }
  int32_t height() const { return height_; }
  size_t rowBytes() const { return rowBytes_; }
  int bytesPerPixel() const { return bytesPerPixel_; }
  uint8_t* data() { return pixels_.data(); }
  const std::vector<uint8_t>& pixels() const { return pixels_; }
  int checkOuts() const { return checkOuts_; }
  int checkIns() const { return checkIns_; }

 private:
  int layout_;
  int32_t width_, height_;
  int bytesPerPixel_;
  size_t rowBytes_;
  std::vector<uint8_t> pixels_;
  std::vector<uint8_t> table_;
  int ditherMode_ = 0;
  int checkOuts_ = 0;
  int checkIns_ = 0;
};

}  // namespace vellodoc
