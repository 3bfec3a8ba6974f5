#include "platform/net/Session.h"

#include <curl/curl.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <thread>

#include "platform/foundation/RunLoop.h"

namespace mira::net {

namespace {

// The transfer library is opened when it is first needed rather than with the program: most starts
// fetch nothing, and linking it with its own libraries (TLS, HTTP/2, name lookups) took several
// milliseconds of every start before the reader's first page. Without it every transfer fails
// with that reason.
constexpr const char* kCurlLibrary = "libcurl.so.4";

struct CurlLibrary {
  decltype(&::curl_global_init) global_init = nullptr;
  decltype(&::curl_easy_init) easy_init = nullptr;
  decltype(&::curl_easy_reset) easy_reset = nullptr;
  decltype(&::curl_easy_cleanup) easy_cleanup = nullptr;
  decltype(&::curl_easy_setopt) easy_setopt = nullptr;
  decltype(&::curl_easy_getinfo) easy_getinfo = nullptr;
  decltype(&::curl_easy_strerror) easy_strerror = nullptr;
  decltype(&::curl_free) free = nullptr;
  decltype(&::curl_slist_append) slist_append = nullptr;
  decltype(&::curl_slist_free_all) slist_free_all = nullptr;
  decltype(&::curl_url) url = nullptr;
  decltype(&::curl_url_cleanup) url_cleanup = nullptr;
  decltype(&::curl_url_get) url_get = nullptr;
  decltype(&::curl_url_set) url_set = nullptr;
  decltype(&::curl_multi_init) multi_init = nullptr;
  decltype(&::curl_multi_add_handle) multi_add_handle = nullptr;
  decltype(&::curl_multi_remove_handle) multi_remove_handle = nullptr;
  decltype(&::curl_multi_perform) multi_perform = nullptr;
  decltype(&::curl_multi_info_read) multi_info_read = nullptr;
  decltype(&::curl_multi_poll) multi_poll = nullptr;
  decltype(&::curl_multi_wakeup) multi_wakeup = nullptr;
  bool loaded = false;
};

template <class F>
void Resolve(void* library, const char* name, F& slot, bool& loaded) {
  slot = reinterpret_cast<F>(::dlsym(library, name));
  if (!slot) loaded = false;
}

const CurlLibrary& Curl() {
  static const CurlLibrary library = [] {
    CurlLibrary lib;
    void* library = ::dlopen(kCurlLibrary, RTLD_NOW | RTLD_LOCAL);
    if (!library) return lib;
    lib.loaded = true;
    Resolve(library, "curl_global_init", lib.global_init, lib.loaded);
    Resolve(library, "curl_easy_init", lib.easy_init, lib.loaded);
    Resolve(library, "curl_easy_reset", lib.easy_reset, lib.loaded);
    Resolve(library, "curl_easy_cleanup", lib.easy_cleanup, lib.loaded);
    Resolve(library, "curl_easy_setopt", lib.easy_setopt, lib.loaded);
    Resolve(library, "curl_easy_getinfo", lib.easy_getinfo, lib.loaded);
    Resolve(library, "curl_easy_strerror", lib.easy_strerror, lib.loaded);
    Resolve(library, "curl_free", lib.free, lib.loaded);
    Resolve(library, "curl_slist_append", lib.slist_append, lib.loaded);
    Resolve(library, "curl_slist_free_all", lib.slist_free_all, lib.loaded);
    Resolve(library, "curl_url", lib.url, lib.loaded);
    Resolve(library, "curl_url_cleanup", lib.url_cleanup, lib.loaded);
    Resolve(library, "curl_url_get", lib.url_get, lib.loaded);
    Resolve(library, "curl_url_set", lib.url_set, lib.loaded);
    Resolve(library, "curl_multi_init", lib.multi_init, lib.loaded);
    Resolve(library, "curl_multi_add_handle", lib.multi_add_handle, lib.loaded);
    Resolve(library, "curl_multi_remove_handle", lib.multi_remove_handle, lib.loaded);
    Resolve(library, "curl_multi_perform", lib.multi_perform, lib.loaded);
    Resolve(library, "curl_multi_info_read", lib.multi_info_read, lib.loaded);
    Resolve(library, "curl_multi_poll", lib.multi_poll, lib.loaded);
    Resolve(library, "curl_multi_wakeup", lib.multi_wakeup, lib.loaded);
    if (lib.loaded) lib.global_init(CURL_GLOBAL_DEFAULT);
    return lib;
  }();
  return library;
}

// Opening the transfer library. The TLS library it opens cleans up in an exit handler of its own,
// and a clean-up that runs while another thread is still initialising it, or is still moving data
// through it, reads freed state. So the library is opened and initialised on the thread that makes
// the session (a program that fetches calls Session::prepare() on its main thread; libcurl's and
// OpenSSL's initialisation is safe beside other threads), never on the worker; and the session's worker is stopped and joined by an exit
// handler registered after the library's own, which therefore runs before the library cleans up.
// Once the exit handlers begin, the library is no longer opened.
struct LibraryOpening {
  std::mutex m;
  std::condition_variable done;
  int opening = 0;
  bool exiting = false;
};
LibraryOpening& Opening() {
  static auto* opening = new LibraryOpening;  // used by exit handlers: never destroyed
  return *opening;
}
// Waits (a minute at most, so that a process that cannot end does not hang for ever) for a
// thread that began opening the library before the exit began.
void WaitForLibraryOpening() {
  LibraryOpening& o = Opening();
  std::unique_lock<std::mutex> lock(o.m);
  o.exiting = true;
  o.done.wait_for(lock, std::chrono::minutes(1), [&] { return o.opening == 0; });
}
// False once the process is ending: the library is then left unopened.
bool BeginOpening() {
  static const bool registered = [] { return std::atexit(WaitForLibraryOpening) == 0; }();
  (void)registered;
  std::lock_guard<std::mutex> lock(Opening().m);
  if (Opening().exiting) return false;
  ++Opening().opening;
  return true;
}
void EndedOpening() {
  {
    std::lock_guard<std::mutex> lock(Opening().m);
    --Opening().opening;
  }
  Opening().done.notify_all();
}

// Opens and initialises the library on the calling thread, once; false without it.
bool OpenLibrary() {
  static const bool opened = [] {
    if (!BeginOpening()) return false;
    const bool loaded = Curl().loaded;
    EndedOpening();
    return loaded;
  }();
  return opened;
}

}  // namespace


namespace {
std::string HeaderValue(const HeaderList& headers, std::string_view name) {
  for (const auto& [k, v] : headers) {
    if (k.size() == name.size() &&
        std::equal(k.begin(), k.end(), name.begin(), [](char a, char b) { return std::tolower(a) == std::tolower(b); }))
      return v;
  }
  return {};
}
}  // namespace

std::string HTTPResponse::valueForHTTPHeaderField(std::string_view name) const { return HeaderValue(headers, name); }
std::string URLRequest::valueForHTTPHeaderField(std::string_view name) const { return HeaderValue(headers, name); }

namespace {

std::string Trim(std::string_view s) {
  size_t b = 0, e = s.size();
  while (b < e && (s[b] == ' ' || s[b] == '\t')) ++b;
  while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t' || s[e - 1] == '\r' || s[e - 1] == '\n')) --e;
  return std::string(s.substr(b, e - b));
}

std::string SchemeOf(const std::string& url) {
  auto colon = url.find(':');
  if (colon == std::string::npos) return {};
  std::string s = url.substr(0, colon);
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

struct Transfer {
  uint64_t id = 0;
  CURL* easy = nullptr;
  URLRequest request;
  std::string currentURL;
  std::string method;
  int redirects = 0;
  HTTPResponse response;
  curl_slist* headerList = nullptr;
  FILE* upload = nullptr;
  int bodyFd = -1;
  size_t memoryLimit = Session::kDefaultMemoryLimit;
  bool writeFailed = false;
  bool tooLarge = false;
  curl_off_t progressReported = 0;
  uint64_t progressBody = 0;  // body bytes of the current answer
  curl_off_t sentReported = 0;
  char errorBuffer[CURL_ERROR_SIZE] = {};
  std::function<void(HTTPResponse)> onWorker;

  ~Transfer() {
    if (easy) Curl().easy_cleanup(easy);
    if (headerList) Curl().slist_free_all(headerList);
    if (upload) std::fclose(upload);
    if (bodyFd >= 0) ::close(bodyFd);
  }

  void dropBodyFile() {
    if (bodyFd >= 0) {
      ::close(bodyFd);
      bodyFd = -1;
    }
    if (!response.bodyFile.empty()) {
      ::unlink(response.bodyFile.c_str());
      response.bodyFile.clear();
    }
  }
};

bool WriteAll(int fd, const char* p, size_t n) {
  while (n > 0) {
    ssize_t w = ::write(fd, p, n);
    if (w < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    p += w;
    n -= static_cast<size_t>(w);
  }
  return true;
}

size_t OnBody(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  size_t n = size * count;
  if (t->request.maxBodyBytes != 0 && t->progressBody + n > t->request.maxBodyBytes) {
    t->tooLarge = true;
    return 0;
  }
  t->progressBody += n;
  if (t->bodyFd < 0 && (t->request.bodyToFile || t->response.body.size() + n > t->memoryLimit)) {
    // Too large for memory: move what arrived so far to a private temporary file.
    const char* dir = std::getenv("TMPDIR");
    std::string path = std::string(dir && *dir ? dir : "/tmp") + "/mira-body-XXXXXX";
    int fd = ::mkstemp(path.data());
    if (fd < 0) {
      t->writeFailed = true;
      return 0;
    }
    ::fchmod(fd, 0600);
    t->bodyFd = fd;
    t->response.bodyFile = path;
    if (!WriteAll(fd, t->response.body.data(), t->response.body.size())) {
      t->writeFailed = true;
      return 0;
    }
    std::string().swap(t->response.body);
  }
  if (t->bodyFd >= 0) {
    if (!WriteAll(t->bodyFd, data, n)) {
      t->writeFailed = true;
      return 0;
    }
  } else {
    t->response.body.append(data, n);
  }
  return n;
}

size_t OnHeader(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  size_t n = size * count;
  std::string_view line(data, n);
  if (line.starts_with("HTTP/")) {
    t->response.headers.clear();  // a new answer (after 100 Continue or a proxy's answer)
  } else if (auto colon = line.find(':'); colon != std::string_view::npos) {
    t->response.headers.emplace_back(Trim(line.substr(0, colon)), Trim(line.substr(colon + 1)));
  }
  return n;
}

size_t OnRead(char* buffer, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  size_t got = std::fread(buffer, 1, size * count, t->upload);
  if (got == 0 && std::ferror(t->upload)) return CURL_READFUNC_ABORT;
  return got;
}

int OnProgress(void* user, curl_off_t total, curl_off_t now, curl_off_t sendTotal, curl_off_t sent) {
  auto* t = static_cast<Transfer*>(user);
  if (t->request.downloadProgress && now > t->progressReported) {
    t->progressReported = now;
    t->request.downloadProgress(static_cast<int64_t>(now), total > 0 ? static_cast<int64_t>(total) : -1);
  }
  if (t->request.uploadProgress && sent > t->sentReported) {
    t->sentReported = sent;
    t->request.uploadProgress(static_cast<int64_t>(sent), sendTotal > 0 ? static_cast<int64_t>(sendTotal) : -1);
  }
  return 0;
}

NetError ErrorFor(CURLcode code, const char* detail) {
  NetError e;
  e.message = detail && *detail ? detail : Curl().easy_strerror(code);
  switch (code) {
    case CURLE_OK: e.code = NetErrorCode::None; break;
    case CURLE_UNSUPPORTED_PROTOCOL:
    case CURLE_URL_MALFORMAT: e.code = NetErrorCode::BadURL; break;
    case CURLE_OPERATION_TIMEDOUT: e.code = NetErrorCode::TimedOut; break;
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_CONNECT: e.code = NetErrorCode::CannotConnect; break;
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR: e.code = NetErrorCode::SecureConnectionFailed; break;
    case CURLE_READ_ERROR:
    case CURLE_WRITE_ERROR: e.code = NetErrorCode::FileError; break;
    default: e.code = NetErrorCode::Other; break;
  }
  return e;
}

}  // namespace

namespace {

// scheme://host:port of a URL, with the scheme's default port filled in; empty when unparsable.
std::string OriginOf(const std::string& url) {
  CURLU* u = Curl().url();
  if (!u) return {};
  std::string origin;
  if (Curl().url_set(u, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK) {
    char *scheme = nullptr, *host = nullptr, *port = nullptr;
    if (Curl().url_get(u, CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK &&
        Curl().url_get(u, CURLUPART_HOST, &host, 0) == CURLUE_OK &&
        Curl().url_get(u, CURLUPART_PORT, &port, CURLU_DEFAULT_PORT) == CURLUE_OK) {
      std::string h = host;
      for (char& c : h) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      origin = std::string(scheme) + "://" + h + ":" + port;
    }
    Curl().free(scheme);
    Curl().free(host);
    Curl().free(port);
  }
  Curl().url_cleanup(u);
  return origin;
}

bool SameOrigin(const std::string& a, const std::string& b) {
  const std::string x = OriginOf(a);
  return !x.empty() && x == OriginOf(b);
}

}  // namespace

bool RedirectAllowed(const std::string& from, const std::string& to) {
  std::string a = SchemeOf(from), b = SchemeOf(to);
  if (b != "http" && b != "https") return false;
  return !(a == "https" && b == "http");
}

struct Session::Impl {
  // Made with the session, before the worker starts; null without the transfer library.
  CURLM* multi = nullptr;
  std::thread worker;
  std::mutex m;
  std::deque<std::unique_ptr<Transfer>> incoming;
  std::vector<uint64_t> cancels;
  std::map<CURL*, std::unique_ptr<Transfer>> active;
  std::condition_variable arrived;  // the worker's wait when there is no transfer library
  std::atomic<uint64_t> nextId{1};
  std::atomic<size_t> memoryLimit{kDefaultMemoryLimit};
  bool stopping = false;     // under `m`: the process is ending
  bool workerEnded = false;  // under `m`
  std::condition_variable ended;

  void finish(std::unique_ptr<Transfer> t) {
    if (t->response.error) t->dropBodyFile();
    if (t->bodyFd >= 0) {
      ::close(t->bodyFd);
      t->bodyFd = -1;
    }
    auto cb = std::move(t->onWorker);
    HTTPResponse r = std::move(t->response);
    t.reset();
    cb(std::move(r));
  }

  void fail(std::unique_ptr<Transfer> t, NetErrorCode code, std::string message) {
    t->response.error = NetError{code, std::move(message)};
    finish(std::move(t));
  }

  // Sets up the easy handle for the transfer's current URL and method. Answers an error message.
  std::string configure(Transfer& t) {
    std::string scheme = SchemeOf(t.currentURL);
    if (scheme != "http" && scheme != "https") return "only http and https URLs are fetched";
    if (!t.easy) t.easy = Curl().easy_init();
    else Curl().easy_reset(t.easy);
    if (!t.easy) return "out of memory";
    CURL* e = t.easy;
    Curl().easy_setopt(e, CURLOPT_URL, t.currentURL.c_str());
    Curl().easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
    Curl().easy_setopt(e, CURLOPT_FOLLOWLOCATION, 0L);  // redirects are followed here, hop by hop
    Curl().easy_setopt(e, CURLOPT_SSL_VERIFYPEER, 1L);
    Curl().easy_setopt(e, CURLOPT_SSL_VERIFYHOST, 2L);
    Curl().easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
    Curl().easy_setopt(e, CURLOPT_ERRORBUFFER, t.errorBuffer);
    Curl().easy_setopt(e, CURLOPT_PRIVATE, &t);
    Curl().easy_setopt(e, CURLOPT_WRITEFUNCTION, OnBody);
    Curl().easy_setopt(e, CURLOPT_WRITEDATA, &t);
    Curl().easy_setopt(e, CURLOPT_HEADERFUNCTION, OnHeader);
    Curl().easy_setopt(e, CURLOPT_HEADERDATA, &t);
    Curl().easy_setopt(e, CURLOPT_ACCEPT_ENCODING, "");
    if (!t.request.trustedCertificatesFile.empty()) {
      // The given authorities, and the system's beside them.
      Curl().easy_setopt(e, CURLOPT_CAINFO, t.request.trustedCertificatesFile.c_str());
      Curl().easy_setopt(e, CURLOPT_CAPATH, "/etc/ssl/certs");
    }
    if (t.request.downloadProgress || t.request.uploadProgress) {
      Curl().easy_setopt(e, CURLOPT_NOPROGRESS, 0L);
      Curl().easy_setopt(e, CURLOPT_XFERINFOFUNCTION, OnProgress);
      Curl().easy_setopt(e, CURLOPT_XFERINFODATA, &t);
    }
    double seconds = t.request.timeoutSeconds > 0 ? t.request.timeoutSeconds : 60;
    Curl().easy_setopt(e, CURLOPT_TIMEOUT_MS, static_cast<long>(std::min(seconds, 86400.0) * 1000));
    if (t.request.idleTimeoutSeconds > 0) {
      Curl().easy_setopt(e, CURLOPT_LOW_SPEED_LIMIT, 1L);
      Curl().easy_setopt(e, CURLOPT_LOW_SPEED_TIME,
                         std::max(1L, static_cast<long>(std::min(t.request.idleTimeoutSeconds, 86400.0))));
    }
    if (t.request.freshConnection) Curl().easy_setopt(e, CURLOPT_FRESH_CONNECT, 1L);

    if (t.headerList) {
      Curl().slist_free_all(t.headerList);
      t.headerList = nullptr;
    }
    for (const auto& [k, v] : t.request.headers) {
      if (k.find_first_of("\r\n:") != std::string::npos || v.find_first_of("\r\n") != std::string::npos)
        return "header names and values must be single lines";
      t.headerList = Curl().slist_append(t.headerList, (k + ": " + v).c_str());
    }
    t.headerList = Curl().slist_append(t.headerList, "Expect:");
    Curl().easy_setopt(e, CURLOPT_HTTPHEADER, t.headerList);

    bool sendsBody = t.method != "GET" && t.method != "HEAD" &&
                     (!t.request.bodyFile.empty() || !t.request.body.empty() || t.method == "POST");
    if (t.method == "HEAD") Curl().easy_setopt(e, CURLOPT_NOBODY, 1L);
    if (sendsBody) {
      Curl().easy_setopt(e, CURLOPT_POST, 1L);
      if (!t.request.bodyFile.empty()) {
        if (t.upload) std::fclose(t.upload);
        t.upload = std::fopen(t.request.bodyFile.c_str(), "rb");
        struct stat st {};
        if (!t.upload || ::fstat(::fileno(t.upload), &st) != 0 || !S_ISREG(st.st_mode))
          return "the body file cannot be read";
        Curl().easy_setopt(e, CURLOPT_READFUNCTION, OnRead);
        Curl().easy_setopt(e, CURLOPT_READDATA, &t);
        Curl().easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(st.st_size));
      } else {
        Curl().easy_setopt(e, CURLOPT_POSTFIELDS, t.request.body.data());
        Curl().easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(t.request.body.size()));
      }
    }
    if (t.method != "GET" && t.method != "POST" && t.method != "HEAD")
      Curl().easy_setopt(e, CURLOPT_CUSTOMREQUEST, t.method.c_str());
    return {};
  }

  void begin(std::unique_ptr<Transfer> t) {
    std::string problem = configure(*t);
    if (!problem.empty()) {
      NetErrorCode code = problem.find("body file") != std::string::npos ? NetErrorCode::FileError
                                                                          : NetErrorCode::BadURL;
      fail(std::move(t), code, problem);
      return;
    }
    CURL* e = t->easy;
    if (Curl().multi_add_handle(multi, e) != CURLM_OK) {
      fail(std::move(t), NetErrorCode::Other, "the transfer could not start");
      return;
    }
    active.emplace(e, std::move(t));
  }

  void done(CURL* e, CURLcode code) {
    auto it = active.find(e);
    if (it == active.end()) return;
    std::unique_ptr<Transfer> t = std::move(it->second);
    active.erase(it);
    Curl().multi_remove_handle(multi, e);
    char* ip = nullptr;
    if (Curl().easy_getinfo(e, CURLINFO_PRIMARY_IP, &ip) == CURLE_OK && ip) t->response.remoteAddress = ip;
    if (code != CURLE_OK) {
      if (t->writeFailed) code = CURLE_WRITE_ERROR;
      t->response.error = t->tooLarge ? NetError{NetErrorCode::AnswerTooLarge, "the answer is too large"}
                                      : ErrorFor(code, t->errorBuffer);
      finish(std::move(t));
      return;
    }
    long status = 0;
    Curl().easy_getinfo(e, CURLINFO_RESPONSE_CODE, &status);
    t->response.statusCode = status;
    t->response.url = t->currentURL;
    char* location = nullptr;
    Curl().easy_getinfo(e, CURLINFO_REDIRECT_URL, &location);
    bool redirect = (status == 301 || status == 302 || status == 303 || status == 307 || status == 308) &&
                    location && *location;
    if (!redirect) {
      finish(std::move(t));
      return;
    }
    std::string next = location;
    if (!t->request.followRedirects) {
      // An absolute Location is handed on as the server wrote it (the resolver would rewrite an
      // address of a scheme it does not know); a relative one resolved.
      const std::string written = t->response.valueForHTTPHeaderField("Location");
      size_t colon = written.find(':');
      bool absolute = colon != std::string::npos && colon > 0 && std::isalpha(static_cast<unsigned char>(written[0]));
      for (size_t i = 0; absolute && i < colon; ++i) {
        const unsigned char c = static_cast<unsigned char>(written[i]);
        absolute = std::isalnum(c) || c == '+' || c == '-' || c == '.';
      }
      t->response.redirectURL = absolute ? written : next;
      finish(std::move(t));
      return;
    }
    if (t->request.sameOriginRedirectsOnly && !SameOrigin(t->currentURL, next)) {
      fail(std::move(t), NetErrorCode::ForeignRedirect, "the redirect leads to another host");
      return;
    }
    if (++t->redirects > kMaxRedirects) {
      fail(std::move(t), NetErrorCode::TooManyRedirects, "more than 5 redirects");
      return;
    }
    if (!RedirectAllowed(t->currentURL, next)) {
      fail(std::move(t), NetErrorCode::InsecureRedirect, "the redirect leads from https to http or off the web");
      return;
    }
    // 303 always, and 301/302 after a POST as browsers do, continue as a GET without the body.
    if (status == 303 || ((status == 301 || status == 302) && t->method == "POST")) {
      t->method = "GET";
      t->request.body.clear();
      t->request.bodyFile.clear();
    }
    t->dropBodyFile();
    t->response = HTTPResponse{};
    t->progressReported = 0;
    t->progressBody = 0;
    t->sentReported = 0;
    t->currentURL = next;
    begin(std::move(t));
  }

  void cancel(uint64_t id) {
    for (auto it = active.begin(); it != active.end(); ++it) {
      if (it->second->id == id) {
        std::unique_ptr<Transfer> t = std::move(it->second);
        Curl().multi_remove_handle(multi, it->first);
        active.erase(it);
        fail(std::move(t), NetErrorCode::Cancelled, "cancelled");
        return;
      }
    }
  }

  // Tells the worker that a transfer came or is to stop.
  void wake() {
    CURLM* ready = nullptr;
    {
      std::lock_guard<std::mutex> lock(m);
      ready = multi;
      if (!ready) arrived.notify_all();  // the worker without the library waits on `arrived`
    }
    if (ready) Curl().multi_wakeup(ready);
  }

  // Without the transfer library every transfer fails at once, saying why.
  void failEverything() {
    for (;;) {
      std::deque<std::unique_ptr<Transfer>> adds;
      {
        std::unique_lock<std::mutex> lock(m);
        arrived.wait(lock, [this] { return !incoming.empty() || stopping; });
        if (stopping) return;
        adds.swap(incoming);
        cancels.clear();
      }
      for (auto& t : adds)
        fail(std::move(t), NetErrorCode::Other, std::string("the transfer library ") + kCurlLibrary + " could not be loaded");
    }
  }

  void run() {
    if (!multi) {
      failEverything();
      return;
    }
    for (;;) {
      std::deque<std::unique_ptr<Transfer>> adds;
      std::vector<uint64_t> stops;
      {
        std::lock_guard<std::mutex> lock(m);
        // The process is ending: transfers still under way are left as they are (their
        // completions would reach a program that is going away).
        if (stopping) return;
        adds.swap(incoming);
        stops.swap(cancels);
      }
      for (auto& t : adds) {
        uint64_t id = t->id;
        bool cancelled = std::find(stops.begin(), stops.end(), id) != stops.end();
        if (cancelled) fail(std::move(t), NetErrorCode::Cancelled, "cancelled");
        else begin(std::move(t));
      }
      for (uint64_t id : stops) cancel(id);
      int running = 0;
      Curl().multi_perform(multi, &running);
      int left = 0;
      while (CURLMsg* msg = Curl().multi_info_read(multi, &left)) {
        if (msg->msg == CURLMSG_DONE) done(msg->easy_handle, msg->data.result);
      }
      Curl().multi_poll(multi, nullptr, 0, 1000, nullptr);
    }
  }

  // Stops the worker and waits for it; a worker still busy in a completion after a minute (a
  // program that cannot end must not hang for ever) is left running.
  void stop() {
    {
      std::lock_guard<std::mutex> lock(m);
      if (stopping) return;
      stopping = true;
      arrived.notify_all();
    }
    if (multi) Curl().multi_wakeup(multi);
    if (!worker.joinable()) return;
    if (worker.get_id() == std::this_thread::get_id()) {  // the exit began in a completion
      worker.detach();
      return;
    }
    std::unique_lock<std::mutex> lock(m);
    if (ended.wait_for(lock, std::chrono::minutes(1), [this] { return workerEnded; })) {
      lock.unlock();
      worker.join();
    } else {
      worker.detach();
    }
  }
};

void Session::stopAtExit() { shared().impl_->stop(); }

void Session::prepare() { OpenLibrary(); }

Session& Session::shared() {
  // Made once and kept for the life of the process: its worker thread serves every caller.
  static Session* session = new Session();
  return *session;
}

Session::Session() : impl_(new Impl) {
  // The library is opened here, on the thread that makes the session, and its exit handlers are
  // registered before the one that stops the worker: the worker is stopped and joined first.
  if (OpenLibrary()) impl_->multi = Curl().multi_init();
  {
    std::lock_guard<std::mutex> lock(Opening().m);
    if (Opening().exiting) {  // made while the process ends: no worker, every transfer fails
      impl_->stopping = true;
      return;
    }
  }
  std::atexit(stopAtExit);
  impl_->worker = std::thread([this] {
    impl_->run();
    std::lock_guard<std::mutex> lock(impl_->m);
    impl_->workerEnded = true;
    impl_->ended.notify_all();
  });
}

void Session::setMemoryLimit(size_t bytes) { impl_->memoryLimit = std::max<size_t>(bytes, 1); }
size_t Session::memoryLimit() const { return impl_->memoryLimit; }

uint64_t Session::start(URLRequest request, std::function<void(HTTPResponse)> onWorker) {
  auto t = std::make_unique<Transfer>();
  t->id = impl_->nextId++;
  t->currentURL = request.url;
  t->method = request.method.empty() ? "GET" : request.method;
  for (char& c : t->method) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  t->request = std::move(request);
  t->memoryLimit = impl_->memoryLimit;
  t->onWorker = std::move(onWorker);
  uint64_t id = t->id;
  {
    std::unique_lock<std::mutex> lock(impl_->m);
    if (impl_->stopping) {  // the process is ending: nothing serves the transfer any more
      lock.unlock();
      impl_->fail(std::move(t), NetErrorCode::Cancelled, "the program is ending");
      return id;
    }
    impl_->incoming.push_back(std::move(t));
  }
  impl_->wake();
  return id;
}

std::shared_ptr<DataTask> Session::dataTask(URLRequest request, Completion completion) {
  auto cb = std::make_shared<Completion>(std::move(completion));
  uint64_t id = start(std::move(request), [cb](HTTPResponse r) {
    auto shared = std::make_shared<HTTPResponse>(std::move(r));
    platform::RunLoop::main().perform([cb, shared] {
      if (*cb) (*cb)(*shared);
    });
  });
  return std::shared_ptr<DataTask>(new DataTask(id));
}

HTTPResponse Session::sendSynchronousRequest(URLRequest request) {
  std::mutex m;
  std::condition_variable cv;
  bool ready = false;
  HTTPResponse result;
  start(std::move(request), [&](HTTPResponse r) {
    std::lock_guard<std::mutex> lock(m);
    result = std::move(r);
    ready = true;
    cv.notify_one();
  });
  std::unique_lock<std::mutex> lock(m);
  cv.wait(lock, [&] { return ready; });
  return result;
}

void DataTask::cancel() {
  Session::Impl& impl = *Session::shared().impl_;
  {
    std::lock_guard<std::mutex> lock(impl.m);
    impl.cancels.push_back(id_);
  }
  impl.wake();
}

}  // namespace mira::net
