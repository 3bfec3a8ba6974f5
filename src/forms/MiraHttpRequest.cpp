#include "forms/MiraHttpRequest.h"

#include <cstdio>
#include <utility>

#include "BuildingBlocks/iOS/BBPrefs.h"
#include "forms/QorFormsAlert.h"
#include "platform/foundation/URL.h"
#include "platform/net/Session.h"
#include "platform/foundation/ConsistencyFailure.h"
#include "strings/LocalizedString.h"

namespace {

std::string text(const zq::String& s) { return std::string(s.view()); }

void replaceAll(std::string& s, const std::string& from, const std::string& to) {
  for (size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size())) s.replace(at, from.size(), to);
}

// The URL's host without a port ("[::1]:8443" -> "[::1]").
std::string hostOf(const mira::platform::URL& url) {
  std::string host = url.host();
  const size_t bracket = host.rfind(']');
  const size_t colon = host.rfind(':');
  if (colon != std::string::npos && (bracket == std::string::npos || colon > bracket)) host.erase(colon);
  return host;
}

}  // namespace

std::shared_ptr<MiraHttpRequest> MiraHttpRequest::initRequestOfType(const zq::String& type, const zq::String& url,
                                                                    const zq::String& payLoad,
                                                                    QorHttpRequest* handler, bool isAsync) {
  if (!handler) MIRA_CONSISTENCY_FAILURE();
  std::shared_ptr<MiraHttpRequest> request(new MiraHttpRequest());
  request->type_ = type;
  request->url_ = url;
  request->payLoad_ = payLoad;
  request->responseHandler_ = handler;
  request->isAsync_ = isAsync;
  request->selfRetained_ = request;
  return request;
}

MiraHttpRequest::~MiraHttpRequest() {
  std::string().swap(responseData_);
  responseHandler_->finished();
}

void MiraHttpRequest::release() {
  std::shared_ptr<MiraHttpRequest> last = std::move(selfRetained_);
}

std::string MiraHttpRequest::fillConfirmation(std::string text, const std::string& url) {
  std::optional<mira::platform::URL> parsed = mira::platform::URL::URLWithString(url);
  const std::string scheme = parsed ? parsed->scheme() : std::string();
  const std::string host = parsed ? hostOf(*parsed) : std::string();
  replaceAll(text, "$URL$", scheme.empty() ? host : scheme + "://" + host);
  return text;
}

std::string MiraHttpRequest::confirmationMessage(const std::string& url) {
  std::optional<mira::platform::URL> parsed = mira::platform::URL::URLWithString(url);
  if (!parsed || hostOf(*parsed).empty())
    return talvoreader::PVGetLocalizedString("IDS_FHV_SUBMIT_CONFIRMATION_WITHOUT_URL");
  return fillConfirmation(talvoreader::PVGetLocalizedString("IDS_FHV_SUBMIT_CONFIRMATION_WITH_URL"), url);
}

void MiraHttpRequest::confirmAndSubmitRequest() {
  std::weak_ptr<MiraHttpRequest> weak = weak_from_this();
  QorFormsAlert alert("", confirmationMessage(text(url_)));
  alert.setCancelButton(talvoreader::PVGetLocalizedString("IDS_DONT_ALLOW_STR"), [weak] {
    if (auto self = weak.lock()) self->release();
  });
  alert.setOtherButton(talvoreader::PVGetLocalizedString("IDS_ALLOW_STR"), [weak] {
    if (auto self = weak.lock()) self->submitRequest();
  });
  alert.show();
}

mira::net::URLRequest MiraHttpRequest::makeURLRequest() const {
  mira::net::URLRequest request(text(url_));
  request.method = text(type_);
  request.sameOriginRedirectsOnly = true;
  request.maxBodyBytes = kMaxAnswerBytes;
  request.trustedCertificatesFile = BBPrefs::shared().get_servicesTrustedCertificatesFile();
  request.setValueForHTTPHeaderField("no-cache", "Cache-Control");
  if (request.method == "POST" && !payLoad_.isNull()) {
    request.body = text(payLoad_);
    char length[24];
    std::snprintf(length, sizeof length, "%u", static_cast<unsigned>(request.body.size()));
    request.setValueForHTTPHeaderField(length, "Content-length");
    // The body is percent-encoded name=value pairs (see QorFormhavenForm).
    request.setValueForHTTPHeaderField("application/x-www-form-urlencoded", "Content-Type");
  }
  return request;
}

void MiraHttpRequest::submitRequest() {
  if (type_.length() == 0 || url_.length() == 0) {
    release();
    return;
  }
  std::shared_ptr<MiraHttpRequest> self = shared_from_this();
  if (isAsync_) {
    connection_ = mira::net::URLConnection::start(makeURLRequest(), self);
    if (connection_) {
      responseData_.clear();
      responseHandler_->started();
    } else {
      responseHandler_->error(zq::String(talvoreader::PVGetLocalizedString("IDS_FHV_ERROR")));
      release();
    }
    return;
  }
  responseData_.clear();
  responseHandler_->started();
  mira::net::HTTPResponse answer = mira::net::Session::shared().sendSynchronousRequest(makeURLRequest());
  if (answer.error) {
    connectionDidFailWithError(answer.error);
    return;
  }
  responseData_ = std::move(answer.body);
  responseHandler_->contentType = mira::net::MIMETypeOf(answer.valueForHTTPHeaderField("Content-Type"));
  responseHandler_->responseData(reinterpret_cast<const uint8_t*>(responseData_.data()),
                                 static_cast<uint32_t>(responseData_.size()));
  release();
}

void MiraHttpRequest::connectionDidReceiveResponse(const mira::net::URLResponse& response) {
  responseData_.clear();
  responseHandler_->contentType = response.MIMEType;
}

void MiraHttpRequest::connectionDidReceiveData(std::string_view data) { responseData_.append(data); }

void MiraHttpRequest::connectionDidFailWithError(const mira::net::NetError& error) {
  // A redirect off the allowed host, or an answer over the limit, is ours to word; any other
  // failure is the transport's own text.
  const bool ours = error.code == mira::net::NetErrorCode::ForeignRedirect ||
                    error.code == mira::net::NetErrorCode::AnswerTooLarge || error.message.empty();
  responseHandler_->error(zq::String(ours ? talvoreader::PVGetLocalizedString("IDS_FHV_ERROR") : error.message));
  connection_.reset();
  release();
}

void MiraHttpRequest::connectionDidFinishLoading() {
  responseHandler_->responseData(reinterpret_cast<const uint8_t*>(responseData_.data()),
                                 static_cast<uint32_t>(responseData_.size()));
  connection_.reset();
  release();
}
