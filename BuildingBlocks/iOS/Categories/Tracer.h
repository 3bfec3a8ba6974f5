// The logging hook of the analytics front end; it records nothing.
#pragma once

#include <string>

class Tracer {
 public:
  static void log(const std::string&) {}
};
