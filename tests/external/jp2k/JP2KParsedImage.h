// A JPEG 2000 file's header parsed from bytes held in memory, through the test host: the decode
// context, the input and the image, destroyed in the reverse order; `code` is the parse's result.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "JP2KTestHost.h"

namespace jp2ktest {

struct ParsedImage {
  std::vector<uint8_t> bytes;
  detail::MemoryStream ms{nullptr, 0, 0};
  JP2KDecodeContext* ctx = nullptr;
  JP2KInput* input = nullptr;
  JP2KImage* image = nullptr;
  int code = 0;
  explicit ParsedImage(std::vector<uint8_t> b, int32_t requestFlag = 0) : bytes(std::move(b)) {
    InstallHost();
    ms = {bytes.data(), bytes.size(), 0};
    ctx = JP2KDecodeContextCreate();
    input = JP2KInputCreate();
    input->context = ctx;
    input->requestFlag = requestFlag;
    image = JP2KImageCreate();
    code = JP2KImageParseHeader(image, &ms, &detail::kProcs, input, nullptr);
  }
  ~ParsedImage() {
    JP2KImageDestroy(image);
    JP2KInputDestroy(input);
    JP2KDecodeContextDestroy(ctx, nullptr);
  }
  ParsedImage(const ParsedImage&) = delete;
  ParsedImage& operator=(const ParsedImage&) = delete;
};

}  // namespace jp2ktest
