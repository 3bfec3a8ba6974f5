// The receiver of one HTTP request's outcome: the answer's bytes, a failure's text, and the end,
// told once when the request object goes away. The request writes the answer's MIME type into
// `contentType` before it hands over the bytes.
#pragma once

#include <cstdint>
#include <string>

#include "zq/Handles.h"

class QorHttpRequest {
 public:
  virtual void responseData(const uint8_t* bytes, uint32_t length) = 0;
  virtual void error(const zq::String& message) = 0;
  virtual void finished() = 0;
  virtual void started() {}
  virtual ~QorHttpRequest() = default;

  std::string contentType;
};
