// Answers of the services: any bytes, under any status and media type, pass the acceptance rule and
// the bounded decoder without a fault; a refused media type or an empty body is never decoded, and
// an accepted answer either decodes or reports an error.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "Services/QorJSONResponseSerializer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const char* kTypes[] = {"application/json", "Application/JSON; charset=utf-8", "text/html",
                                 "application/vnd.talvo.qlx+json;version=1", ""};
  static const long kStatuses[] = {200, 204, 304, 305, 199, 401, 404, 500};
  if (size < 1) return 0;
  mira::net::HTTPResponse response;
  response.statusCode = kStatuses[data[0] % (sizeof kStatuses / sizeof *kStatuses)];
  const char* type = kTypes[(data[0] >> 3) % (sizeof kTypes / sizeof *kTypes)];
  if (*type) response.headers.emplace_back("Content-Type", type);
  response.body.assign(reinterpret_cast<const char*>(data + 1), size - 1);

  const QorJSONResponseSerializer serializer = QorJSONResponseSerializer::serializer();
  const QorJSONResponseSerializer::Result result = serializer.responseObjectForResponse(response);
  const bool typeAccepted = serializer.acceptableContentTypes().count(QorJSONResponseSerializer::mediaType(type)) > 0;
  if (result.responseObject && (response.body.empty() || !typeAccepted)) std::abort();
  const bool statusAccepted = response.statusCode >= 200 && response.statusCode <= 304;
  if (statusAccepted && !response.body.empty() && !result.responseObject && !result.error) std::abort();
  if (!statusAccepted && !result.error) std::abort();
  return 0;
}
