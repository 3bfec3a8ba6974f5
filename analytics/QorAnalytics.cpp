#include "analytics/QorAnalytics.h"

QorAnalytics& QorAnalytics::shared() {
  static auto* front = new QorAnalytics;
  return *front;
}

void QorAnalytics::track(const std::string& event) {
  std::lock_guard<std::mutex> g(lock_);
  events_.push_back(event);
}

std::vector<std::string> QorAnalytics::tracked() const {
  std::lock_guard<std::mutex> g(lock_);
  return events_;
}

void QorAnalytics::clearTracked() {
  std::lock_guard<std::mutex> g(lock_);
  events_.clear();
}
