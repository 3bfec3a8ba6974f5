/*
 * Collects a form's exported fields into one percent-encoded body, posts it, and shows the outcome
 * to the user. submitForm checks the button, the required fields, the address and the format,
 * joins what packageField gives for each field, and posts the send to the UI thread. The send
 * creates a handler object that no caller keeps: its callbacks drive the overlay and the alerts,
 * and finished, which must come last, deletes it.
 */
#include "forms/QorFormhavenForm.h"

#include <vector>

#include "forms/MiraFormhavenProgressHelper.h"
#include "forms/QorFdfAnswer.h"
#include "forms/MiraHttpRequest.h"
#include "forms/QorChoiceField.h"
#include "forms/QorField.h"
#include "forms/QorFormsAlert.h"
#include "forms/QorWidgetHandler.h"
#include "platform/foundation/ConsistencyFailure.h"
#include "platform/net/HTTPSessionManager.h"
#include "strings/LocalizedString.h"
#include "talvoreader/QorDocViewManager.h"
#include "talvoreader/QorDocument.h"
#include "talvoreader/QorThreadManager.h"

BB_DEFINE_CONSTANTS_CLASS(QorFormhavenFormConstants)
#define BB_CONSTANTS_CLASS QorFormhavenFormConstants
QOR_FORMHAVEN_FORM_CONSTANTS(BB_CONSTANT_DEFINITION)
#undef BB_CONSTANTS_CLASS

namespace {

// Whether the bytes are well-formed UTF-8 (no stray continuation bytes, no cut sequences, nothing
// past U+10FFFF).
bool validUTF8(std::string_view s) {
  // Here n is the number of continuation bytes the lead byte calls for. For E2 82 AC the lead
  // gives 2, both followers match the 10xxxxxx pattern, and i moves on by 3. C0 and C1 are refused
  // as leads because they could only start overlong forms.
  for (size_t i = 0; i < s.size();) {
    const auto c = static_cast<unsigned char>(s[i]);
    size_t n;
    if (c < 0x80) n = 0;
    else if (c >= 0xC2 && c <= 0xDF) n = 1;
    else if (c >= 0xE0 && c <= 0xEF) n = 2;
    else if (c >= 0xF0 && c <= 0xF4) n = 3;
    else return false;
    // Keeps s[i + k] in range. E2 82 at the end of the text leaves 1 byte where 2 are needed, so
    // it is refused; the subtraction cannot wrap since i is below the size.
    if (s.size() - i - 1 < n) return false;
    for (size_t k = 1; k <= n; ++k)
      if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
    i += n + 1;
  }
  return true;
}

}  // namespace

namespace QorFormhavenForm {
namespace {

constexpr int kFormsHandlerPriority = -200;

}  // namespace

std::string submitEndpointPrefix() {
  return "https://" + QorFormhavenFormConstants::formsServiceHost() + "/pdfsubmit?f=";
}

std::string makeSubmitPair(const zq::String& name, const zq::String& value) {
  if (name.length() == 0 || value.length() == 0) return {};
  return mira::net::PercentEncodeQueryComponent(name.view()) + "=" + mira::net::PercentEncodeQueryComponent(value.view());
}

zq::String packageField(const std::shared_ptr<QorField>& field) {
  if (!field) MIRA_CONSISTENCY_FAILURE();
  const zq::String type = field->getNameProperty("FT", true);
  // Unlike the type, the mapping name is read from the field itself without inheritance. A field
  // that lacks one has an empty name and so adds nothing to the body.
  const zq::String name = field->getStringProperty("TM", false);
  std::string part;
  if (type.view() == "Tx") {
    part = makeSubmitPair(name, field->getValue());
  } else if (type.view() == "Ch") {
    // A choice with several selections repeats its name: "Red", "" and "Blue" under the name "c"
    // give "c=Red&c=Blue".
    if (auto* choice = dynamic_cast<QorChoiceField*>(field.get())) {
      // Empty entries make no pair and no separator.
      for (const zq::String& entry : choice->getValues()) {
        std::string pair = makeSubmitPair(name, entry);
        if (pair.empty()) continue;
        if (!part.empty()) part += "&";
        part += pair;
      }
    }
  } else if (type.view() == "Btn") {
    const zq::String value = field->getValue();
    // "Off" is the PDF state of an unchecked box or radio button, which is left out of the body.
    if (value.view() != "Off") part = makeSubmitPair(name, value);
  }
  return zq::String(part);
}

void showFormSubmitError(const zq::String& text) { QorFormsAlert("", std::string(text.view())).show(); }

void showFormSubmitProgress() {
  MiraFormhavenProgressHelper::showProgressIndicatorWithText(talvoreader::PVGetLocalizedString("IDS_FHV_PROGRESS"));
}

void hideFormSubmitProgress() { MiraFormhavenProgressHelper::hideProgressIndicator(); }

void submitFormhavenRequest(const zq::String& method, const zq::String& url, const zq::String& payload) {
  // Not owned by this function: the object lives until its finished callback deletes it.
  auto* handler = new QorFormhavenHttpRequest();
  QorFormhavenHttpRequest::sendRequest(handler, method, url, payload, true);
}

void submitForm(QorJSEvent* event, const std::string& url, const std::string& submitAs, const std::string&) {
  if (!event || !event->getTarget()) return;
  const std::shared_ptr<QorField> target = event->getTarget();
  QorWidgetHandler* handler = target->getWidgetHandler();
  // The flag is bit 65536 of "Ff", inherited from parents. A value of 65536 passes; a radio
  // button's 32768 masks to 0 and ends the call here.
  if (!handler || (target->getIntegerProperty("Ff", 0, true) & kPushButtonFlag) == 0) return;
  talvoreader::QorDocument* document = handler->getDocument();
  std::shared_ptr<zqdoc::Field> missing;
  zq::String missingType;
  int missingPage = -1;
  if (!handler->canSubmit(missing, missingType, missingPage)) {
    // A refusal that names no field ends without an alert, as there is nothing to move the focus
    // to.
    if (!missing) return;
    QorFormsAlert("", talvoreader::PVGetLocalizedString("IDS_WIDGET_REQUIRED_FIELD_VIOLATION")).show();
    talvoreader::QorThreadManager::postFunctionToUIThread(document, [document, handler, missing, missingType,
                                                                     missingPage] {
      // Only while the handler is still the document's forms handler.
      talvoreader::QorDocViewManager* views = document->getDocViewManager();
      if (views && views->getHandlerByPriority(kFormsHandlerPriority) == handler)
        handler->setCurrentWidget(missing, missingType, missingPage);
    });
    return;
  }
  const std::string prefix = submitEndpointPrefix();
  // Comparing from position 0 makes this a prefix test that also works on a URL shorter than the
  // prefix: it compares unequal and does not throw.
  if (!document || !document->isFormhavenForm() || url.compare(0, prefix.size(), prefix) != 0 ||
      submitAs != kAcceptedFormat)
    return;

  std::string payload;
  payload.reserve(64);
  if (talvoreader::QorDocViewManager* views = document->getDocViewManager()) {
    if (auto* forms = dynamic_cast<QorWidgetHandler*>(views->getHandlerByPriority(kFormsHandlerPriority))) {
      std::vector<std::shared_ptr<QorField>> fields;
      forms->getFieldList(vqt::String("AcroForm/Fields"), fields, true);
      for (const std::shared_ptr<QorField>& field : fields) {
        // The flags are inherited, so a no-export flag on a parent drops its children too. "Ff" of
        // 6 has bit 4 set and is skipped; 2 is sent.
        if (!field || (field->getIntegerProperty("Ff", 0, true) & kNoExportFlag) != 0) continue;
        const zq::String part = packageField(field);
        if (part.length() == 0) continue;
        if (!payload.empty()) payload += "&";
        payload.append(part.view());
      }
    }
  }
  std::string targetURL = url;
  const std::string marker = kAnswerMarker;
  // The size test comes first because the subtraction would wrap on a shorter URL. A URL ending in
  // "?f=12" becomes "?f=12#FDF", and one that already ends in the marker is left alone.
  if (targetURL.size() < marker.size() || targetURL.compare(targetURL.size() - marker.size(), marker.size(), marker) != 0)
    targetURL += marker;
  // Both strings are captured by value, because the closure runs after this function's locals are
  // gone.
  talvoreader::QorThreadManager::postFunctionToUIThread(document, [targetURL, payload] {
    submitFormhavenRequest("POST", zq::String(targetURL), zq::String(payload));
  });
}

}  // namespace QorFormhavenForm

void QorFormhavenHttpRequest::sendRequest(QorHttpRequest* handler, const zq::String& method, const zq::String& url,
                                          const zq::String& payload, bool isAsync) {
  // The request holds itself until it is done; nothing here keeps it.
  MiraHttpRequest::initRequestOfType(method, url, payload, handler, isAsync)->confirmAndSubmitRequest();
}

void QorFormhavenHttpRequest::started() { QorFormhavenForm::showFormSubmitProgress(); }

void QorFormhavenHttpRequest::responseData(const uint8_t* bytes, uint32_t length) {
  // The overlay goes before an alert can appear. finished hides it again, so hiding has to
  // tolerate being repeated.
  QorFormhavenForm::hideFormSubmitProgress();
  if (contentType != QorFormhavenForm::kAnswerType || length == 0) return;
  const std::string_view answer(reinterpret_cast<const char*>(bytes), length);
  if (!validUTF8(answer)) return;
  if (std::optional<std::string> message = QorFormhavenForm::answerMessage(answer))
    QorFormhavenForm::showFormSubmitError(zq::String(*message));
}

void QorFormhavenHttpRequest::error(const zq::String& message) {
  QorFormhavenForm::hideFormSubmitProgress();
  QorFormhavenForm::showFormSubmitError(message);
}

void QorFormhavenHttpRequest::finished() {
  QorFormhavenForm::hideFormSubmitProgress();
  // Must stay the last statement, and the object must have come from new: no member may be touched
  // afterwards.
  delete this;
}
