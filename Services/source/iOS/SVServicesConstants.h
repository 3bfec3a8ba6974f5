// The services' overridable constants: the two error domains and their numbered codes, the cloud
// store's error-code texts, and the names and limits several services read. Each answers its
// default unless the user defaults hold an override under the class name followed by the
// constant's name ("SVServicesConstantsservicesBatchUploadMaxCount").
#pragma once

#include "BuildingBlocks/iOS/OverridableConstants.h"

#define SV_SERVICES_CONSTANTS(X)                                                      \
  X(string, servicesErrorDomain, "com.talvo.reader.services.error")                   \
  X(string, servicesNetworkErrorDomain, "com.talvo.reader.services.networking.error") \
  X(integer, servicesErrorCode_authenticationFailure, 0)                              \
  X(integer, servicesErrorCode_networkFailure, 1)                                     \
  X(integer, servicesErrorCode_networkAuthenticationFailure, 2)                       \
  X(integer, servicesErrorCode_promotionFailure, 3)                                   \
  X(integer, servicesErrorCode_JSONParsingFailure, 4)                                 \
  X(string, errorCodeDuplicateName, "DuplicateName")                                  \
  X(string, errorCodeIllegalName, "IllegalName")                                      \
  X(string, errorCodeStorageLimitExceeded, "StorageLimitExceeded")                    \
  X(string, errorCodeQuotaExceeded, "QuotaExceeded")                                  \
  X(string, XAPIClientID, "x-api-client-id")                                          \
  X(string, servicesHtmlExtension, "html")                                            \
  X(integer, servicesBatchUploadMaxCount, 6)                                          \
  X(string, cobaltFenMetadataPlist, "CobaltfenMetadata.plist")                        \
  /* The product's value of the API client header. */                                \
  X(string, productAPIClientID, "api_page_wisp_ios")
BB_DECLARE_CONSTANTS(SVServicesConstants, SV_SERVICES_CONSTANTS);

// The constants of the services utilities: the schemes the services' web pages may load (the
// application's own URL scheme among them, which the pages link back with), and the corner radius
// of the account button.
#define SV_SERVICES_UTILS_CONSTANTS(X)         \
  X(string, servicesFileScheme, "file")        \
  X(string, servicesAboutScheme, "about")      \
  X(string, servicesHttpsScheme, "https")      \
  X(string, servicesProductScheme, "pagewisp") \
  X(float, serviceAccountSignInOutButtonCornerRadius, 6.0f)
BB_DECLARE_CONSTANTS(SVServicesUtilsConstants, SV_SERVICES_UTILS_CONSTANTS);

// The hosts of the services' three environments (0 production, 1 stage, 2 test). They are
// settings: every one defaults to the reference services server on this machine, so a person who
// starts it has working services, and the defaults file of a deployment names the real hosts.
#define SV_SERVICES_ENVIRONMENT_CONSTANTS(X) \
  X(string, cloudStoreHost0, "localhost:8443") \
  X(string, cloudStoreHost1, "localhost:8443") \
  X(string, cloudStoreHost2, "localhost:8443") \
  X(string, conversionHost0, "localhost:8443") \
  X(string, conversionHost1, "localhost:8443") \
  X(string, conversionHost2, "localhost:8443")
BB_DECLARE_CONSTANTS(SVServicesEnvironmentConstants, SV_SERVICES_ENVIRONMENT_CONSTANTS);
