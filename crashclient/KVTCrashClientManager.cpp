#include "crashclient/KVTCrashClientManager.h"

#include <fcntl.h>
#include <sys/random.h>
#include <unistd.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "crashclient/KVTLocalization.h"
#include "platform/crash/CrashReport.h"
#include "platform/crash/CrashReporter.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/foundation/Application.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/URL.h"
#include "platform/foundation/Utf8.h"
#include "platform/net/Session.h"

namespace fs = std::filesystem;
using mira::platform::Application;
using mira::platform::make;
using mira::platform::Ref;
using mira::platform::UserDefaults;
using mira::platform::Value;

namespace {

// Seconds between 1970-01-01 and 2001-01-01 (UTC).
constexpr double kReferenceDateOffset = 978307200;
constexpr size_t kDisplayNameLimit = 30;

void Log(const std::string& line) { std::fprintf(stderr, "%s\n", line.c_str()); }

std::string ReplaceObject(std::string format, const std::string& value) {
  const size_t at = format.find("%@");
  if (at != std::string::npos) format.replace(at, 2, value);
  return format;
}

std::string InfoString(const char* key) {
  const Value v = mira::platform::Bundle::main().objectForInfoDictionaryKey(key);
  const std::string* s = v.asString();
  return s ? *s : std::string();
}

// The first `limit` characters (code points) of UTF-8 text and whether it was longer.
std::string CutCharacters(const std::string& text, size_t limit, bool* cut) {
  size_t chars = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) continue;
    if (chars == limit) {
      *cut = true;
      return text.substr(0, i);
    }
    ++chars;
  }
  *cut = false;
  return text;
}

// The host of an origin or "host[:port]" text, without brackets and port; lower case.
std::string HostOf(std::string authority) {
  if (const size_t slash = authority.find('/'); slash != std::string::npos) authority.resize(slash);
  if (const size_t at = authority.rfind('@'); at != std::string::npos) authority.erase(0, at + 1);
  std::string host;
  if (!authority.empty() && authority[0] == '[') {
    const size_t close = authority.find(']');
    host = authority.substr(1, close == std::string::npos ? std::string::npos : close - 1);
  } else {
    host = authority.substr(0, authority.find(':'));
  }
  std::transform(host.begin(), host.end(), host.begin(), [](unsigned char c) { return char(std::tolower(c)); });
  return host;
}

bool IsLoopbackHost(const std::string& host) {
  if (host == "localhost" || host == "::1") return true;
  // 127.0.0.0/8 written as four numbers.
  unsigned a, b, c, d;
  char tail;
  return std::sscanf(host.c_str(), "%u.%u.%u.%u%c", &a, &b, &c, &d, &tail) == 4 && a == 127 && b < 256 && c < 256 &&
         d < 256;
}

bool StartsWith(const std::string& s, const char* prefix) { return s.rfind(prefix, 0) == 0; }

// Reads a whole file; nullopt when it cannot be opened or read (a permission or I/O error).
std::optional<std::string> ReadFile(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  std::string bytes;
  char buffer[16384];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      ::close(fd);
      return std::nullopt;
    }
    if (n == 0) break;
    bytes.append(buffer, static_cast<size_t>(n));
  }
  ::close(fd);
  return bytes;
}

bool WriteFileAtomically(const std::string& path, const std::vector<uint8_t>& bytes) {
  const std::string tmp = path + ".tmp";
  {
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    if (!out) return false;
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    if (!out.flush()) {
      std::error_code ec;
      fs::remove(tmp, ec);
      return false;
    }
  }
  std::error_code ec;
  fs::rename(tmp, path, ec);
  if (ec) fs::remove(tmp, ec);
  return !ec;
}

std::string ReportText(const mira::crash::CrashReport& report, const std::string& version, const std::string& build) {
  return mira::crash::CrashReportTextFormatter::stringValueForCrashReport(report) + "\n\n\nTalvo Product Version:" +
         version + "\n" + "Talvo Product Build:" + build + "\n";
}

}  // namespace

KVTCrashClientManager* KVTCrashClientManager::sharedCrashClientManager() {
  static Ref<KVTCrashClientManager> shared = make<KVTCrashClientManager>();
  return shared.get();
}

std::optional<std::string> KVTCrashClientManager::endpointForHost(const std::string& setting) {
  std::string host = setting;
  while (!host.empty() && (host.back() == '/' || host.back() == ' ')) host.pop_back();
  while (!host.empty() && host.front() == ' ') host.erase(0, 1);
  if (host.empty()) return std::nullopt;
  std::string scheme = "https";
  if (StartsWith(host, "https://")) {
    host.erase(0, 8);
  } else if (StartsWith(host, "http://")) {
    host.erase(0, 7);
    scheme = "http";
  } else if (host.find("://") != std::string::npos) {
    return std::nullopt;
  }
  if (host.empty() || host.find_first_of("/?#@ ") != std::string::npos || HostOf(host).empty()) return std::nullopt;
  if (scheme == "http" && !IsLoopbackHost(HostOf(host))) return std::nullopt;
  return scheme + "://" + host + kEndpointPath;
}

bool KVTCrashClientManager::uploadAllowed(const std::string& url) {
  if (StartsWith(url, "https://")) return url.size() > 8;
  if (StartsWith(url, "http://")) return IsLoopbackHost(HostOf(url.substr(7)));
  return false;
}

KVTCrashClientManager::KVTCrashClientManager() {
  taskId_ = Application::kBackgroundTaskInvalid;
  UserDefaults& defaults = UserDefaults::standardUserDefaults();
  const std::optional<bool> show = defaults.boolValueForKey(kShowCrashDialogKey);
  const std::optional<bool> send = defaults.boolValueForKey(kSendCrashReportsKey);
  if (show && !*show && send && !*send) {
    inert_ = true;
    return;
  }
  crashesDir_ = mira::platform::FileManager::cachesDirectory() + "/crashes/";
  std::error_code ec;
  if (!fs::is_directory(crashesDir_, ec)) {
    fs::create_directories(crashesDir_, ec);
    ::chmod(crashesDir_.c_str(), 0755);
  }
  mira::crash::CrashReporter& reporter = mira::crash::CrashReporter::sharedReporter();
  if (reporter.hasPendingCrashReport()) handleCrashReport();
  std::string error;
  reporter.enableCrashReporterAndReturnError(&error);  // a failure leaves the client without capture

  endpoint_ = endpointForHost(defaults.stringForKey(kCrashCollectionHostKey).value_or(std::string()));
  if (!endpoint_) return;  // no service to reach: reports stay on disk
  mira::platform::Weak<KVTCrashClientManager> weak(this);
  mira::platform::NotificationCenter::defaultCenter().addObserver(
      this, mira::net::kReachabilityChangedNotification, nullptr,
      [weak](const mira::platform::Notification& n) {
        if (auto self = weak.lock()) self->startManager(n);
      });
  observing_ = true;
  hostReach_ = mira::net::Reachability::reachabilityWithHostName(HostOf(endpoint_->substr(endpoint_->find("://") + 3)));
  hostReach_->startNotifier();
}

KVTCrashClientManager::~KVTCrashClientManager() {
  mira::platform::NotificationCenter::defaultCenter().removeObserver(this);
  if (alert_) alert_->delegate = nullptr;
}

const std::string& KVTCrashClientManager::productVersion() {
  if (!productVersion_) productVersion_ = InfoString("Talvo Product Version");
  return *productVersion_;
}

const std::string& KVTCrashClientManager::productBuildNumber() {
  if (!productBuildNumber_) productBuildNumber_ = InfoString("Talvo Product Build");
  return *productBuildNumber_;
}

void KVTCrashClientManager::handleCrashReport() {
  mira::crash::CrashReporter& reporter = mira::crash::CrashReporter::sharedReporter();
  std::string error;
  std::optional<std::vector<uint8_t>> bytes = reporter.loadPendingCrashReportDataAndReturnError(&error);
  char name[64];
  std::snprintf(name, sizeof name, "%.0f", mira::platform::Date::now().timeIntervalSince1970() - kReferenceDateOffset);
  if (bytes) {
    crashData_ = std::move(*bytes);
    WriteFileAtomically(crashesDir_ + name, crashData_);
  }
  reporter.purgePendingCrashReport();
}

bool KVTCrashClientManager::hasPendingCrashReport() {
  std::error_code ec;
  if (crashFiles_.empty() && !crashesDir_.empty() && fs::is_directory(crashesDir_, ec)) {
    for (fs::recursive_directory_iterator it(crashesDir_, ec), end; !ec && it != end; it.increment(ec)) {
      std::error_code sizeError;
      if (!it->is_regular_file(sizeError)) continue;
      const auto size = it->file_size(sizeError);
      if (!sizeError && size > 0) crashFiles_.push_back(fs::relative(it->path(), crashesDir_, sizeError).string());
    }
  }
  return !crashFiles_.empty();
}

bool KVTCrashClientManager::hasNonApprovedCrashReports() const {
  const auto approved = UserDefaults::standardUserDefaults().dictionaryForKey(kApprovedCrashReportsKey);
  if (!approved || approved->empty()) return true;
  return std::any_of(crashFiles_.begin(), crashFiles_.end(),
                     [&](const std::string& f) { return approved->find(f) == approved->end(); });
}

void KVTCrashClientManager::startManager(const mira::platform::Notification& notification) {
  try {
    auto* reach = dynamic_cast<mira::net::Reachability*>(notification.object.get());
    if (!reach || reach->currentReachabilityStatus() == mira::net::NotReachable) return;
  } catch (const std::exception&) {
    Log("Crash Manager could not check network status");
    return;
  }
  if (sendingInProgress_ || !hasPendingCrashReport()) return;
  // The client acts at most once per run.
  mira::platform::NotificationCenter::defaultCenter().removeObserver(this, mira::net::kReachabilityChangedNotification);
  observing_ = false;
  if (hasNonApprovedCrashReports()) {
    try {
      bool cut = false;
      std::string name = CutCharacters(InfoString("CFBundleDisplayName"), kDisplayNameLimit, &cut);
      if (cut) name += "...";
      const std::string title = ReplaceObject(KVTLocalization::newDefaultAlertTitleText(-1), name);
      alert_ = make<mira::ui::AlertView>(title, KVTLocalization::newDefaultAlertInfoText(-1), this,
                                         KVTLocalization::newDefaultDontSendButtonText(-1),
                                         std::vector<std::string>{KVTLocalization::newDefaultSendButtonText(-1)});
      alert_->show();
    } catch (const std::exception&) {
      Log("Crash Manager could not display crash dialog");
    }
    return;
  }
  sendingInProgress_ = true;
  _sendCrashReports();
}

void KVTCrashClientManager::didDismissWithButtonIndex(mira::ui::AlertView& alert, int index) {
  alert.delegate = nullptr;
  if (index == 1) {
    sendingInProgress_ = true;
    _sendCrashReports();
  } else {
    sendingInProgress_ = false;
    _cleanCrashReports();
  }
}

void KVTCrashClientManager::_cleanCrashReports() {
  for (const std::string& f : crashFiles_) {
    std::error_code ec;
    fs::remove(crashesDir_ + f, ec);
  }
  crashFiles_.clear();
  UserDefaults& defaults = UserDefaults::standardUserDefaults();
  defaults.removeObjectForKey(kApprovedCrashReportsKey);
  defaults.synchronize();
}

void KVTCrashClientManager::_sendCrashReports() {
  try {
    {
      std::lock_guard<std::mutex> g(sendMutex_);
      ++sendsRunning_;
    }
    // Filled here, on the main thread, so the sending thread only reads them.
    productVersion();
    productBuildNumber();
    mira::net::Session::prepare();  // the transfer library opens on this thread, not the sender's
    Ref<KVTCrashClientManager> keep(this);
    std::thread([keep] {
      keep->_performSendingCrashReports();
      std::lock_guard<std::mutex> g(keep->sendMutex_);
      --keep->sendsRunning_;
      keep->sendDone_.notify_all();
    }).detach();
  } catch (const std::exception&) {
    std::lock_guard<std::mutex> g(sendMutex_);
    --sendsRunning_;
    Log("Crash Manager could not report all the unsubmitted crashes");
  }
}

void KVTCrashClientManager::waitUntilSendingFinished() {
  std::unique_lock<std::mutex> g(sendMutex_);
  sendDone_.wait(g, [this] { return sendsRunning_ == 0; });
}

void KVTCrashClientManager::_performSendingCrashReports() {
  Application& app = Application::shared();
  taskId_ = app.beginBackgroundTask([this] {
    Application::shared().endBackgroundTask(taskId_);
    taskId_ = Application::kBackgroundTaskInvalid;
  });
  UserDefaults& defaults = UserDefaults::standardUserDefaults();
  Value::Dictionary approved = defaults.dictionaryForKey(kApprovedCrashReportsKey).value_or(Value::Dictionary());
  for (const std::string& name : crashFiles_) {
    const std::string path = crashesDir_ + name;
    std::error_code ec;
    const bool exists = fs::exists(path, ec);
    const std::optional<std::string> bytes = exists ? ReadFile(path) : std::nullopt;
    if (!bytes) {
      // A file that cannot be read now (a permission or I/O error) is kept for a later run.
      if (exists) Log("Crash Manager could not read crash " + path);
      defaults.setObject(kApprovedCrashReportsKey, Value(approved));
      defaults.synchronize();
      continue;
    }
    if (bytes->empty()) {
      fs::remove(path, ec);
      defaults.setObject(kApprovedCrashReportsKey, Value(approved));
      defaults.synchronize();
      continue;
    }
    std::string error;
    const auto report = mira::crash::CrashReport::parse(
        std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(bytes->data()), bytes->size()), &error);
    if (!report) continue;  // stays on disk and is tried again at the next send
    const std::string text = ReportText(*report, *productVersion_, *productBuildNumber_);
    approved[name] = Value(true);
    Log("Sending crash report:\n" + path);
    if (submissionURL_.empty() && endpoint_) submissionURL_ = *endpoint_;
    _postCrash(text, submissionURL_, path);
    defaults.setObject(kApprovedCrashReportsKey, Value(approved));
    defaults.synchronize();
  }
  if (taskId_ != Application::kBackgroundTaskInvalid) {
    app.endBackgroundTask(taskId_);
    taskId_ = Application::kBackgroundTaskInvalid;
  }
}

std::string KVTCrashClientManager::_getUUID() {
  unsigned char b[16] = {};
  size_t got = 0;
  while (got < sizeof b) {
    const ssize_t n = ::getrandom(b + got, sizeof b - got, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<size_t>(n);
  }
  b[6] = static_cast<unsigned char>((b[6] & 0x0F) | 0x40);
  b[8] = static_cast<unsigned char>((b[8] & 0x3F) | 0x80);
  char out[37];
  std::snprintf(out, sizeof out, "%02X%02X%02X%02X-%02X%02X-%02X%02X-%02X%02X-%02X%02X%02X%02X%02X%02X", b[0], b[1],
                b[2], b[3], b[4], b[5], b[6], b[7], b[8], b[9], b[10], b[11], b[12], b[13], b[14], b[15]);
  return out;
}

bool KVTCrashClientManager::_postCrash(const std::string& reportText, const std::string& url,
                                       const std::string& sourceFile) {
  const std::string crashId = _getUUID();
  const std::string userId = _getUUID();
  std::string text = reportText + "\nUser GUID: " + userId;
  text = text + "\nCrash GUID: " + crashId;
  const std::string partName = "crashreport_" + userId + "_" + crashId;
  const std::string fileName = partName + ".log";
  Log("File name " + fileName);

  statusCode_ = 0;
  if (!uploadAllowed(url)) {
    Log("Crash Manager could not send crash " + sourceFile + " with status code 0");
    return false;
  }
  mira::net::URLRequest request(url);
  request.method = "POST";
  request.setValueForHTTPHeaderField(std::string("multipart/form-data; boundary=") + kBoundary, "Content-Type");
  std::string body = std::string("\r\n--") + kBoundary + "\r\n";
  body += "Content-Disposition: form-data; name=\"" + partName + "\"; filename=\"" + fileName + "\"\r\n";
  body += "Content-Type: text/plain\r\n\r\n";
  body += text;
  body += std::string("\r\n--") + kBoundary + "--\r\n";
  request.body = std::move(body);

  mira::net::HTTPResponse response = mira::net::Session::shared().sendSynchronousRequest(std::move(request));
  if (!response.error) statusCode_ = static_cast<int32_t>(response.statusCode);
  responseData_ = std::move(response.body);
  if (!response.bodyFile.empty()) {
    std::error_code ec;
    fs::remove(response.bodyFile, ec);
  }
  // Only a 2xx answer means the report arrived; a redirect that was not followed to its end did not.
  if (statusCode_ >= 200 && statusCode_ <= 299) {
    Log("Successfully sent file:" + sourceFile);
    std::error_code ec;
    fs::remove(sourceFile, ec);
    return true;
  }
  Log("Crash Manager could not send crash " + sourceFile + " with status code " + std::to_string(statusCode_));
  return false;
}

std::string KVTCrashClientManager::getCrashString() {
  std::vector<std::string> files = crashFiles_;
  std::sort(files.begin(), files.end());
  for (auto it = files.rbegin(); it != files.rend(); ++it) {
    const std::optional<std::string> bytes = ReadFile(crashesDir_ + *it);
    if (!bytes || bytes->empty()) continue;
    std::string error;
    const auto report = mira::crash::CrashReport::parse(
        std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(bytes->data()), bytes->size()), &error);
    if (!report) continue;
    return ReportText(*report, productVersion(), productBuildNumber()) + "-----------Crash End-----------\n";
  }
  return {};
}
