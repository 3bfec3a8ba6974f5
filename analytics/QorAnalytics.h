// The analytics front end: one per process; events are named with its prefix label. This front end
// keeps the events it was given, in order, and sends nothing anywhere.
#pragma once

#include <mutex>
#include <string>
#include <vector>

class QorAnalytics {
 public:
  static QorAnalytics& shared();
  std::string prefixLabel() const { return "Mira: "; }
  void track(const std::string& event);
  // The events tracked so far, oldest first; emptied by clearTracked.
  std::vector<std::string> tracked() const;
  void clearTracked();

 private:
  mutable std::mutex lock_;
  std::vector<std::string> events_;
};
