#include "OpenDocument.h"

#include "Command.h"
#include "velloria/io/FileDataStore.h"
#include "velloria/objectstore/Dictionary.h"
#include "velloria/objectstore/PageTree.h"
#include "velloria/objectstore/Store.h"
#include "velloria/runtime/Error.h"

#include <sys/stat.h>

#include <cerrno>
#include <new>

namespace mira {

int32_t DocumentPageCount(velloria::pdf::store::Store& store) {
  int32_t leaves = -1;
  try {
    leaves = velloria::pdf::document::CountPageLeaves(store);
  } catch (const velloria::error&) {
  }
  if (leaves > 0) return leaves;
  try {
    return velloria::pdf::document::GetPageCount(store);
  } catch (const velloria::error&) {
    auto lin = store.GetLinearizationDictionary();
    if (!lin.IsDictionary()) throw;
    const int32_t n = lin.AsDictionary().GetInteger("N", -1);
    if (n < 0) throw;
    return n;
  }
}

std::string DescribeEngineError(int32_t code) {
  switch (code) {
    case velloria::kVellorRuntimeOutOfMemoryErr:
      return "out of memory";
    case velloria::kVellorRuntimeCorruptDataErr:
      return "the file is damaged";
    case velloria::kVellorRuntimeStackLimitErr:
      return "the file nests too deeply";
    case velloria::kVellorRuntimeUnsupportedErr:
      return "the file uses a feature that is not supported";
    case velloria::kVellorRuntimeLimitErr:
      return "the file exceeds an implementation limit";
    case velloria::kVellorRuntimeBadFileErr:
      return "not a PDF file";
    default:
      return "the file could not be processed (error " + std::to_string(code) + ")";
  }
}

OpenedDocument OpenDocument(const std::string& path, bool force_repair) {
  OpenedDocument out;
  // Only regular files are read: a folder or a device would fail obscurely or never end, and
  // opening a FIFO would wait for a writer.
  struct stat st {};
  const char* refused = nullptr;
  if (::stat(path.c_str(), &st) != 0)
    refused = errno == ENOENT ? "no such file" : "cannot open the file";
  else if (S_ISDIR(st.st_mode))
    refused = "is a folder, not a PDF file";
  else if (!S_ISREG(st.st_mode))
    refused = "not a regular file";
  else if (st.st_size == 0)
    refused = "the file is empty";
  if (refused) {
    out.exit_code = kExitFailed;
    out.message = path + ": " + refused;
    return out;
  }
  std::shared_ptr<velloria::data_io::FileDataStore> data;
  try {
    data = velloria::data_io::FileDataStore::Open(path);
  } catch (const velloria::error&) {
    out.exit_code = kExitFailed;
    out.message = path + ": cannot open the file";
    return out;
  }
  try {
    out.store = std::make_shared<velloria::pdf::store::Store>(data, force_repair);
  } catch (const velloria::error& e) {
    out.exit_code = kExitFailed;
    out.message = path + ": " + DescribeEngineError(e.code);
  } catch (const std::bad_alloc&) {
    out.exit_code = kExitFailed;
    out.message = path + ": out of memory";
  }
  return out;
}

}  // namespace mira
