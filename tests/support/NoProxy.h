// Tests that talk to servers of their own on 127.0.0.1 connect directly, whatever proxy the
// machine's environment names.
#pragma once

#include <cstdlib>

namespace mira::testkit {

inline void ForgetProxies() {
  for (const char* v : {"http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY", "ALL_PROXY", "all_proxy"})
    ::unsetenv(v);
}

}  // namespace mira::testkit
