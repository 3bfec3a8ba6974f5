// The nested view of a Screen or 3D annotation: a document of the embedded content's MIME type
// made through the provider registry, fed the embedded bytes as its only stream, with its own
// renderer placed into the annotation's rectangle on the host page. The object is at once that
// stream, the nested document's client and the nested renderer's client.
#pragma once

#include "vellodoc/DocumentInterface.h"
#include "vellodoc/RendererInterface.h"
#include "zq/Stream.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace zqdoc {
class Event;
}

namespace vellodoc {

class PDFRenderer;

class ExternalAnnotation final : public zqdoc::DocumentClient, public zqdoc::RendererClient, public zqio::Stream {
 public:
  // Asks the registry for a document of `mimeType`; without a provider for it there is no nested
  // document (hasNestedDocument answers false) and the annotation shows nothing.
  ExternalAnnotation(zqdoc::DocumentClient* pageClient, zqdoc::RendererClient* pageRendererClient,
                     PDFRenderer* hostRenderer, std::string url, std::string mimeType, int32_t playFlags);
  // Releases the nested renderer, then the nested document, then the bytes.
  ~ExternalAnnotation() override;
  ExternalAnnotation(const ExternalAnnotation&) = delete;
  ExternalAnnotation& operator=(const ExternalAnnotation&) = delete;

  bool hasNestedDocument() const { return nestedDocument_ != nullptr; }

  // Adds embedded bytes. The whole is bounded by the engine's memory ceiling (and by the 32-bit
  // offsets of streams): past it, engine error 0 and the bytes held so far stay as they were.
  void appendData(const uint8_t* bytes, size_t length);
  // The nested document reads the bytes from its URL: they must all be appended before.
  void openNested();

  // Placement in the host's annotation space (the page's display space) and the host's
  // page-to-device matrix.
  void setRect(double x0, double y0, double x1, double y1);
  void fitToRect();
  void setBaseMatrix(const zqdoc::Matrix& matrix);
  const zqdoc::Matrix& baseMatrix() const { return base_; }
  // The host renderer's play mode combined with the annotation's own play flags.
  void setPlayMode(int32_t hostMode);
  // The nested page painted into the host's device rectangle (only where the view lies), once the
  // nested document is shown.
  void paint(int xMin, int yMin, int xMax, int yMax, zqdoc::Surface* surface);
  void forwardEvent(zqdoc::Event* event);

  const std::string& url() const { return url_; }
  const std::string& mimeType() const { return mimeType_; }
  size_t dataLength() const { return length_; }
  int32_t nestedState() const { return nestedState_; }
  zqdoc::Document* nestedDocument() const { return nestedDocument_; }
  zqdoc::Renderer* nestedRenderer() const { return nestedRenderer_; }
  double scale() const { return scale_; }
  // Whether the nested document is shown (a renderer, state 1 or 2).
  bool shown() const { return nestedRenderer_ && (nestedState_ == 1 || nestedState_ == 2); }

  // --- zq::Unknown (both clients) ---
  void* getOptionalInterface(const char*) override { return nullptr; }
  int getInterfaceVersion() override { return 1; }

  // --- zqdoc::DocumentClient ---
  // Its own stream for its own URL, once; nothing else (no file or partition is ever opened).
  zqio::Stream* openResourceStream(const zq::String& url, uint32_t capabilities) override;
  bool shouldContinuePainting(zqdoc::Surface* surface) override;
  bool shouldContinue(int kind) override;
  void documentStateChanged(int state) override;
  void documentError(const zq::String& text) override;
  void errorListChanged() override;
  // An encrypted clip is given up at once.
  void passwordNeeded() override;
  void beginPortfolioFileData(const zq::String&) override {}
  void portfolioFileData(const uint8_t*, size_t) override {}
  void finishPortfolioFileData() override {}

  // --- zqdoc::RendererClient ---
  double getScreenDPI() override;
  void reportPointerState(const zqdoc::PointerState& state) override;
  void reportError(const zq::String& text) override;
  int getProgressiveTileSize() override { return 0; }

  // --- zqio::Stream ---
  void release() override { streamClient_ = nullptr; }
  void setStreamClient(zqio::StreamClient* client) override { streamClient_ = client; }
  uint32_t getCapabilities() override { return zqio::kSynchronousRandomAccess; }
  void requestInfo() override;
  void requestBytes(uint32_t offset, uint32_t length) override;
  void reportWriteError(const zq::String&) override {}
  uint32_t getSize() override { return 0; }

 private:
  // The nested renderer's environment matrix from the base matrix, the view's corner and the scale.
  void applyEnvironmentMatrix();

  std::string url_;
  std::string mimeType_;
  uint8_t* data_ = nullptr;
  size_t length_ = 0;
  size_t capacity_ = 0;
  zqdoc::DocumentClient* pageClient_;
  zqdoc::RendererClient* pageRendererClient_;
  zqdoc::Document* nestedDocument_ = nullptr;
  zqdoc::Renderer* nestedRenderer_ = nullptr;
  zqio::StreamClient* streamClient_ = nullptr;
  int32_t nestedState_ = 0;
  double x0_ = 0, y0_ = 0, x1_ = 500, y1_ = 500;
  double naturalWidth_ = 500, naturalHeight_ = 500;
  double scale_ = 1.0;
  zqdoc::Matrix base_;
  PDFRenderer* hostRenderer_;
  int32_t playFlags_;
};

}  // namespace vellodoc
