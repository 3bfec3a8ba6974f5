// The one exception the Bezier tessellator raises: the general fill gave up on a path (its input
// could not be played, its sweep state became inconsistent, or it passed one of its work bounds).
// Callers catch it and fill the path another way.
#pragma once

#include <cstdint>
#include <exception>
#include <string>

namespace BTESS {

class BTessBaseException : public std::exception {
 public:
  enum : int32_t {
    kInconsistentList = 2,  // the active list ran out while a region was still open
    kLimitPassed = 3,       // more crossings, pair tests, sweep steps or split pieces than the path may cost
    kPlayFailed = 4,        // the path source stopped with a failure (or a refused coordinate)
  };

  BTessBaseException(int32_t code, std::string message, std::string file, int32_t line)
      : code_(code), message_(std::move(message)), file_(std::move(file)), line_(line) {}

  const char* what() const noexcept override { return message_.c_str(); }
  int32_t code() const { return code_; }
  const std::string& message() const { return message_; }
  const std::string& file() const { return file_; }
  int32_t line() const { return line_; }

 private:
  int32_t code_;
  std::string message_;
  std::string file_;
  int32_t line_;
};

}  // namespace BTESS
