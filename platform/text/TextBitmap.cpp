/*
 * Finds and loads the text module once, then forwards each request to its C entry point. Without a
 * loadable module, renderTextBitmap returns false and leaves the bitmap empty.
 */
#include "platform/text/TextBitmap.h"

#include "platform/text/TextBitmapModule.h"

#include <dlfcn.h>
#include <unistd.h>

#include <string>

namespace platform::text {

namespace {

std::string programFolder() {
  std::string path(4096, '\0');
  const ssize_t n = readlink("/proc/self/exe", path.data(), path.size());
  // readlink adds no terminator and cuts a long path silently, so a result that fills the 4096
  // bytes counts as a failure.
  if (n <= 0 || static_cast<size_t>(n) >= path.size()) return {};
  path.resize(static_cast<size_t>(n));
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

TextModuleEntry openTextModule() {
  std::string candidates[] = {programFolder() + kTextModuleFileName,
#ifdef MIRA_TEXT_MODULE_PATH
                              MIRA_TEXT_MODULE_PATH
#endif
  };
  for (const std::string& path : candidates) {
    // An empty program folder leaves a bare file name, which dlopen would look for on the library
    // search path; only absolute paths get through.
    if (path.empty() || path.front() != '/' || access(path.c_str(), R_OK) != 0) continue;
    void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!module) continue;
    // The module stays open here, because the returned function lives inside it.
    if (void* entry = dlsym(module, kTextModuleEntry)) return reinterpret_cast<TextModuleEntry>(entry);
    dlclose(module);
  }
  return nullptr;
}

}  // namespace

bool renderTextBitmap(const TextBitmapRequest& request, TextBitmap& out) {
  out = {};
  // Opened once per process and kept: the text stack keeps its own caches between calls.
  static const TextModuleEntry entry = openTextModule();
  return entry && entry(&request, &out);
}

}  // namespace platform::text
