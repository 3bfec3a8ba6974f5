// The services' network-error page: the bundle page "MiraServicesNetworkError.html" with its error
// and retry texts filled in, whose retry link is the application's own scheme with the host "retry".
#pragma once

#include <string>

#include "Services/SVServicesConstants.h"

struct MiraServicesNetworkErrorWebViewController {
  // The page's HTML for a service number (-1: none).
  static std::string networkErrorHTMLForService(int service);
};
