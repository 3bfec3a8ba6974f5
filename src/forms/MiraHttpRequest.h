// One HTTP request of a form submission: it asks the user first (the alert names the target's
// scheme and host only), then sends and tells its response handler. The object holds itself
// (`selfRetained`) while the request is pending; when the last reference goes, it tells the handler
// `finished`, exactly once.
//
// Redirects are followed only to the target's own scheme, host and port, and at most 1 MiB of
// answer is taken: anything else ends the request with the IDS_FHV_ERROR text. TLS is always
// verified (with the authorities of the servicesTrustedCertificatesFile setting besides the
// system's).
#pragma once

#include <cstddef>
#include <memory>
#include <string>

#include "forms/QorHttpRequest.h"
#include "platform/net/URLConnection.h"
#include "zq/Handles.h"

class MiraHttpRequest : public mira::net::URLConnectionDelegate,
                        public std::enable_shared_from_this<MiraHttpRequest> {
 public:
  static constexpr size_t kMaxAnswerBytes = size_t{1} << 20;

  // `handler` must not be null; it is told `finished` when this object goes away.
  static std::shared_ptr<MiraHttpRequest> initRequestOfType(const zq::String& type, const zq::String& url,
                                                            const zq::String& payLoad, QorHttpRequest* handler,
                                                            bool isAsync);
  ~MiraHttpRequest() override;

  void confirmAndSubmitRequest();
  void submitRequest();

  // The confirmation's text for a target URL (scheme and host only, never the path or query).
  static std::string confirmationMessage(const std::string& url);
  // `text` with every "$URL$" replaced by the URL's scheme "://" host (or the host alone).
  static std::string fillConfirmation(std::string text, const std::string& url);

  void connectionDidReceiveResponse(const mira::net::URLResponse& response) override;
  void connectionDidReceiveData(std::string_view data) override;
  void connectionDidFailWithError(const mira::net::NetError& error) override;
  void connectionDidFinishLoading() override;

  const zq::String& type() const { return type_; }
  const zq::String& url() const { return url_; }
  const zq::String& payLoad() const { return payLoad_; }
  bool isAsync() const { return isAsync_; }

  // Tests: the request as it would go out.
  mira::net::URLRequest makeURLRequest() const;

 private:
  MiraHttpRequest() = default;
  // Drops the self-reference; `this` may be gone when it returns.
  void release();

  zq::String type_, url_, payLoad_;
  QorHttpRequest* responseHandler_ = nullptr;
  std::string responseData_;
  std::shared_ptr<MiraHttpRequest> selfRetained_;
  std::shared_ptr<mira::net::URLConnection> connection_;
  bool isAsync_ = true;
};
