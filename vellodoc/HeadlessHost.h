// A host without a screen, for the `mira` driver and the tests: the start-up a reader performs,
// and a document client that opens "data:" URLs and files of the mounted partitions, answers one
// password request from a given password and records what the document tells it.
#pragma once

#include "vellodoc/DocumentInterface.h"
#include "vellodoc/RendererInterface.h"

#include <optional>
#include <string>
#include <string_view>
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
  // Forgets (and wipes) the password, so that the next request stays open.
  void forgetPassword();
  // Extracted attached files go to `sink` (not owned; none: they are dropped).
  void setPortfolioSink(PortfolioSink* sink) { portfolioSink_ = sink; }

  // --- zqdoc::DocumentClient ---
  void* getOptionalInterface(const char*) override { return nullptr; }
  zqio::Stream* openResourceStream(const zq::String& url, uint32_t capabilities) override;
  bool shouldContinuePainting(zqdoc::Surface*) override { return true; }
  bool shouldContinue(int kind) override { return kind != 5 || !portfolioSink_ || portfolioSink_->shouldContinue(); }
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
};

}  // namespace vellodoc
