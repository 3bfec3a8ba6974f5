// mira attachments: the files attached to a PDF (its embedded-file name tree, sorted into the
// folders of a portfolio), listed and optionally extracted, through the document layer as a reader
// asks for them.
//
// Attachment names come from the file. Extraction writes only inside the folder the user names:
// of a name only its last path component is kept, control characters become "_", an empty name,
// "." and ".." are refused, and every file is created exclusively without following links ("-1",
// "-2", ... added on a clash), so nothing existing is ever replaced.
#include "Command.h"
#include "DocumentSecurity.h"
#include "OpenDocument.h"
#include "vellodoc/HeadlessHost.h"
#include "vellodoc/PDFProvider.h"
#include "zq/FileOperations.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <system_error>
#include <vector>

namespace mira {
namespace {

constexpr const char* kCommand = "attachments";
// Longest file name written, in bytes (room left for a "-N" suffix within NAME_MAX).
constexpr size_t kMaxWrittenName = 200;
// Clash suffixes tried before giving up.
constexpr int kMaxSuffix = 9999;

// Control characters (C0 and DEL) as "_": names are printed one per line and written as files.
std::string Visible(std::string_view name) {
  std::string out(name);
  for (char& c : out) {
    const auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7F) c = '_';
  }
  return out;
}

// The name a file is written under, or "" when the name is refused: the last path component
// ("/" and "\" both separate), control characters as "_", cut at a character boundary.
std::string SafeFileName(std::string_view name) {
  const size_t slash = name.find_last_of("/\\");
  if (slash != std::string_view::npos) name.remove_prefix(slash + 1);
  std::string out = Visible(name);
  if (out.size() > kMaxWrittenName) {
    size_t cut = kMaxWrittenName;
    while (cut > 0 && (static_cast<unsigned char>(out[cut]) & 0xC0) == 0x80) --cut;
    out.resize(cut);
  }
  if (out.empty() || out == "." || out == "..") return {};
  return out;
}

// "name-N.ext" (the suffix before the last dot that is not the first character).
std::string WithSuffix(const std::string& name, int n) {
  size_t dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) dot = name.size();
  std::string out(name, 0, dot);
  out.push_back('-');
  out.append(std::to_string(n));
  out.append(name, dot, std::string::npos);
  return out;
}

// Writes the attached file the document streams into a new file of the output folder.
class FileSink final : public vellodoc::PortfolioSink {
 public:
  explicit FileSink(int folder) : folder_(folder) {}
  ~FileSink() override { CloseFile(); }

  // Starts an extraction of the attachment `name`; false with `error_` set when refused.
  void Start(const std::string& name) {
    CloseFile();
    error_.clear();
    written_.clear();
    finished_ = false;
    safe_ = SafeFileName(name);
    if (safe_.empty()) error_ = "refused file name";
  }
  bool shouldContinue() override { return error_.empty(); }
  void begin(const zq::String&) override {
    if (!error_.empty()) return;
    for (int n = 0; n <= kMaxSuffix; ++n) {
      const std::string candidate = n == 0 ? safe_ : WithSuffix(safe_, n);
      fd_ = ::openat(folder_, candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
      if (fd_ >= 0) {
        written_ = candidate;
        return;
      }
      if (errno != EEXIST) break;
    }
    error_ = std::string("cannot create the file: ") + std::strerror(errno);
  }
  void data(const uint8_t* bytes, size_t length) override {
    if (!error_.empty() || fd_ < 0) return;
    while (length > 0) {
      const ssize_t n = ::write(fd_, bytes, length);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        error_ = std::string("cannot write the file: ") + std::strerror(errno);
        return;
      }
      bytes += n;
      length -= static_cast<size_t>(n);
    }
  }
  void finish() override {
    if (fd_ >= 0 && ::close(fd_) != 0 && error_.empty()) error_ = std::string("cannot write the file: ") + std::strerror(errno);
    fd_ = -1;
    finished_ = error_.empty();
  }
  // After the extraction: the name written, or "" (a partial file removed) with `error` set.
  std::string End(bool extracted, std::string& error) {
    CloseFile();
    if (extracted && finished_ && error_.empty()) return written_;
    if (!written_.empty()) ::unlinkat(folder_, written_.c_str(), 0);
    error = error_.empty() ? "the attachment could not be read" : error_;
    return {};
  }

 private:
  void CloseFile() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }
  int folder_;
  int fd_ = -1;
  std::string safe_;
  std::string written_;
  std::string error_;
  bool finished_ = false;
};

// The document's error count (list and host), to tell a failed listing from an empty one.
size_t ErrorCount(zqdoc::Document& document, const vellodoc::HeadlessClient& client) {
  zq::ErrorList* list = document.getErrorList();
  const size_t count = list->getCount();
  list->release();
  return count + client.errors().size();
}

std::vector<std::string> TakeNames(zqdoc::Document& document, char** names) {
  std::vector<std::string> out;
  if (!names) return out;
  for (char** p = names; *p; ++p) out.emplace_back(*p);
  document.freePortfolioNames(names);
  return out;
}

int Run(const std::vector<std::string>& argv) {
  Args args(argv, DocumentOptions({"--folder", "--extract"}), {});
  if (!args.ok()) return UsageError(kCommand, args.error());
  if (args.positional().size() != 1) return UsageError(kCommand, "expected one FILE");
  const std::string& path = args.positional()[0];
  std::string password_error;
  const std::optional<std::string> password = GivenPassword(args, password_error);
  if (!password_error.empty()) return UsageError(kCommand, password_error);
  const std::string start = args.value("--folder").value_or("/");
  const std::optional<std::string> extract = args.value("--extract");

  // The output folder is checked before any work.
  int folder_fd = -1;
  if (extract) {
    folder_fd = ::open(extract->c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder_fd < 0) return Fail(kCommand, kExitFailed, *extract + ": not a folder that can be written to");
  }
  struct FolderCloser {
    int fd;
    ~FolderCloser() {
      if (fd >= 0) ::close(fd);
    }
  } closer{folder_fd};

  {
    // The file's own faults and password outcomes, with the driver's messages and exit codes.
    EngineScope engine;
    OpenedDocument doc = OpenDocument(path);
    if (!doc.store) return Fail(kCommand, doc.exit_code, doc.message);
    if (int rc = UnlockDocument(*doc.store, kCommand, path, password); rc != kExitOk) return rc;
  }

  std::error_code ec;
  const std::filesystem::path absolute = std::filesystem::absolute(path, ec);
  if (ec) return Fail(kCommand, kExitFailed, path + ": cannot open the file");
  vellodoc::HeadlessClient client(password);
  zqdoc::Document* document = client.createDocument();
  if (!document) return Fail(kCommand, kExitFailed, path + ": cannot open the file");
  struct Releaser {
    zqdoc::Document* d;
    ~Releaser() { d->release(); }
  } releaser{document};
  client.open(*document, std::string(zqio::pathToFileURL(absolute.string()).view()));
  if (client.end() == vellodoc::HeadlessClient::End::kPasswordNeeded)
    return Fail(kCommand, kExitPassword, path + ": the password is not correct for the document");
  if (client.end() != vellodoc::HeadlessClient::End::kReady)
    return Fail(kCommand, kExitFailed, path + ": the document could not be opened");

  void* context = vellodoc::createEngineContext();
  struct ContextEnd {
    void* c;
    ~ContextEnd() { vellodoc::destroyEngineContext(c); }
  } context_end{context};
  // A document whose attachments alone are encrypted opens without a password, and its
  // attachments stay unreadable: the password given unlocks them.
  if (password && !password->empty() && client.passwordRequests() == 0 &&
      document->getSecurityHandlerType() != zqsec::kNoSecurityHandler) {
    document->setDocumentPassword(zq::String(*password));
    if (client.end() != vellodoc::HeadlessClient::End::kReady)
      return Fail(kCommand, kExitPassword, path + ": the password is not correct for the document");
  }

  const bool portfolio = document->isPortfolio();
  const bool embedded = document->hasEmbeddedFiles();
  // The folder asked for, written as "/A/B" (empty pieces dropped); only a portfolio has folders
  // below the root.
  std::string first;
  for (size_t i = 0; i <= start.size();) {
    size_t end = start.find('/', i);
    if (end == std::string::npos) end = start.size();
    if (end > i) {
      first.push_back('/');
      first.append(start, i, end - i);
    }
    i = end + 1;
  }
  if (first.empty()) first.push_back('/');
  if (first != "/" && (!portfolio || !document->isPortfolioFolder(first.c_str())))
    return Fail(kCommand, kExitFailed, path + ": no folder " + first);
  if (!embedded && !portfolio) return kExitOk;

  FileSink sink(folder_fd);
  if (extract) client.setPortfolioSink(&sink);
  int rc = kExitOk;
  std::set<int32_t> seen;
  std::vector<std::string> pending{first};
  while (!pending.empty()) {
    const std::string folder = std::move(pending.back());
    pending.pop_back();
    // A folder met twice (a hostile tree linking back) is listed once.
    if (!seen.insert(document->getPortfolioFolderIndex(folder.c_str())).second) continue;
    const std::string prefix = folder == "/" ? "" : folder;
    if (embedded) {
      const size_t errors = ErrorCount(*document, client);
      char** names = document->getPortfolioChildrenFileNames(folder.c_str());
      if (!names && ErrorCount(*document, client) != errors)
        return Fail(kCommand, kExitFailed, path + ": the attachments could not be read (the file is damaged)");
      for (const std::string& name : TakeNames(*document, names)) {
        std::string shown = prefix;
        shown.push_back('/');
        shown.append(Visible(name));
        if (!extract) {
          std::printf("%s\n", shown.c_str());
          continue;
        }
        sink.Start(name);
        const bool extracted = document->extractPortfolioFile(folder.c_str(), name.c_str());
        std::string error;
        const std::string written = sink.End(extracted, error);
        if (written.empty()) {
          rc = Fail(kCommand, kExitFailed, path + ": " + shown + ": " + error);
          continue;
        }
        const std::string out = (extract->empty() || extract->back() == '/') ? *extract + written : *extract + "/" + written;
        std::printf("%s\n", out.c_str());
      }
    }
    // Subfolders in their order (pushed in reverse); a name holding "/" cannot be addressed.
    std::vector<std::string> children = TakeNames(*document, document->getPortfolioChildrenFolderNames(folder.c_str()));
    for (auto it = children.rbegin(); it != children.rend(); ++it) {
      if (it->empty() || it->find('/') != std::string::npos) continue;
      std::string child = prefix;
      child.push_back('/');
      child.append(*it);
      pending.push_back(std::move(child));
    }
  }
  std::fflush(stdout);
  return rc;
}

CommandRegistrar reg({"attachments", "list (and extract) the files attached to a PDF",
                      "mira attachments [--password PW|--password-file F] FILE [--folder PATH] [--extract DIR]", Run});

}  // namespace
}  // namespace mira
