// Submission of a form made by the online forms service: a push button's script asks for it, the
// form's exported fields go as percent-encoded name=value pairs (names are the fields' mapping
// names, "TM") in one POST to the service's submit address, and the service's FDF answer carries a
// message that is shown to the user.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "BuildingBlocks/iOS/OverridableConstants.h"
#include "forms/QorHttpRequest.h"
#include "zq/Handles.h"

class QorField;
class QorJSEvent;

// The forms service's host ("localhost:8443", the reference server, unless overridden by the
// setting "QorFormhavenFormConstantsformsServiceHost").
#define QOR_FORMHAVEN_FORM_CONSTANTS(X) X(string, formsServiceHost, "localhost:8443")
BB_DECLARE_CONSTANTS(QorFormhavenFormConstants, QOR_FORMHAVEN_FORM_CONSTANTS);

namespace QorFormhavenForm {

inline constexpr int kPushButtonFlag = 0x10000;
inline constexpr int kNoExportFlag = 4;
inline constexpr const char* kAnswerMarker = "#FDF";
inline constexpr const char* kAcceptedFormat = "HTML";
inline constexpr const char* kAnswerType = "application/vnd.fdf";

// "https://" + the service's host + "/pdfsubmit?f=".
std::string submitEndpointPrefix();

// Runs on the UI thread from a script: sends nothing unless the event's target is a push button,
// the required fields have values (otherwise the violation alert, then the focus moves to the
// field), the document is the service's, the URL has the submit prefix and the format is "HTML".
// The send is posted, so it starts after the running script has returned.
void submitForm(QorJSEvent* event, const std::string& url, const std::string& submitAs, const std::string& charset);

// The field's part of the body: its pairs joined with "&"; empty when it contributes none.
zq::String packageField(const std::shared_ptr<QorField>& field);
// name=value with both percent-encoded (RFC 3986, UTF-8); empty when either is empty.
std::string makeSubmitPair(const zq::String& name, const zq::String& value);

void submitFormhavenRequest(const zq::String& method, const zq::String& url, const zq::String& payload);
void showFormSubmitError(const zq::String& text);
void showFormSubmitProgress();
void hideFormSubmitProgress();

}  // namespace QorFormhavenForm

// The forms service's reply: the progress overlay while the request runs, then the answer's
// message or the failure's text in an alert. It deletes itself when the request is finished.
class QorFormhavenHttpRequest : public QorHttpRequest {
 public:
  static void sendRequest(QorHttpRequest* handler, const zq::String& method, const zq::String& url,
                          const zq::String& payload, bool isAsync);

  void responseData(const uint8_t* bytes, uint32_t length) override;
  void error(const zq::String& message) override;
  void finished() override;
  void started() override;
};
