// Cross-reference sections: the tables and streams of each revision of a file, read on demand.
#pragma once

#include "velloria/objectstore/XRefEntry.h"

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace velloria::pdf::store {

class IndirectObject;
class ScanReader;
class Store;

// The entries of a trailer (or cross-reference stream dictionary) the section readers use.
struct TrailerInfo {
  std::optional<int64_t> prev;      // /Prev (an integer; anything else is corrupt data)
  std::optional<int64_t> xref_stm;  // /XRefStm (32- or 64-bit integer)
  bool xref_stm_bad_type = false;
  bool prev_bad_type = false;
};

class XRefSection {
 public:
  XRefSection(Store* store, int64_t offset) : store_(store), offset_(offset) {}
  virtual ~XRefSection() = default;
  XRefSection(const XRefSection&) = delete;
  XRefSection& operator=(const XRefSection&) = delete;

  virtual XRefEntry Lookup(int32_t number) = 0;
  // The object holding this section's trailer dictionary.
  virtual std::shared_ptr<IndirectObject> GetTrailerObject() const = 0;
  virtual int64_t GetPrevOffset() const = 0;
  virtual bool IsStreamSection() const = 0;
  virtual size_t GetMemorySize() const { return sizeof(*this); }

  int64_t offset() const { return offset_; }

 protected:
  Store* store_;
  int64_t offset_;
};

// A section read from the file: subsections of entries decoded 128 at a time.
class XRefGoodSection : public XRefSection {
 public:
  static constexpr int32_t kChunkEntries = 128;

  XRefGoodSection(Store* store, int64_t offset, int64_t header_offset)
      : XRefSection(store, offset), header_offset_(header_offset) {}

  XRefEntry Lookup(int32_t number) override;
  int64_t GetPrevOffset() const override { return prev_; }
  std::shared_ptr<IndirectObject> GetTrailerObject() const override { return trailer_; }
  // The section with its subsection table and the chunks of entries decoded so far.
  size_t GetMemorySize() const override;

  virtual void DecodeEntries(int64_t start, std::vector<XRefEntry>& out, int32_t count) = 0;
  virtual int64_t GetEntrySize() const = 0;

  struct Subsection {
    int32_t first;
    int32_t count;
    int64_t start;
    // Bytes per entry. A table's entries may be 19 bytes (a single end-of-line byte); the spacing
    // measured when the subsection was read locates every chunk of it. 0: the entries are not
    // evenly spaced and are read as tokens from the subsection's start.
    int64_t entry_size;
  };
  // Decodes entries [c, c + count) of `sub`.
  virtual void DecodeChunk(const Subsection& sub, int32_t c, std::vector<XRefEntry>& out, int32_t count) {
    DecodeEntries(sub.start + static_cast<int64_t>(c) * sub.entry_size, out, count);
  }
  const std::vector<Subsection>& subsections() const { return subsections_; }

 protected:
  std::vector<Subsection> subsections_;
  int64_t prev_ = 0;
  int64_t header_offset_ = 0;
  std::shared_ptr<IndirectObject> trailer_;

 private:
  std::mutex chunk_mutex_;
  std::atomic<size_t> chunk_bytes_{0};  // what the decoded chunks hold
  std::map<int64_t, std::shared_ptr<const std::vector<XRefEntry>>> chunks_;
};

// A classic "xref" table with its trailer, and the /XRefStm stream of a hybrid file.
class XRefNormalSection : public XRefGoodSection {
 public:
  // Reads the table at `offset`; the reader is positioned there.
  XRefNormalSection(Store* store, int64_t offset, int64_t header_offset, ScanReader& reader);

  XRefEntry Lookup(int32_t number) override;
  bool IsStreamSection() const override { return false; }
  void DecodeChunk(const Subsection& sub, int32_t c, std::vector<XRefEntry>& out, int32_t count) override;
  void DecodeEntries(int64_t start, std::vector<XRefEntry>& out, int32_t count) override;
  int64_t GetEntrySize() const override { return 20; }
  int64_t xref_stm() const { return xref_stm_; }

 private:
  int64_t xref_stm_ = -1;
};

// A cross-reference stream (/Type /XRef): /W, /Index, /Size, /Prev.
class XRefStreamSection : public XRefGoodSection {
 public:
  XRefStreamSection(Store* store, int64_t offset, int64_t header_offset, ScanReader& reader);

  bool IsStreamSection() const override { return true; }
  void DecodeEntries(int64_t start, std::vector<XRefEntry>& out, int32_t count) override;
  int64_t GetEntrySize() const override { return entry_size_; }

  // Decodes one entry of `widths` bytes (big-endian fields, defaults for width 0).
  static XRefEntry DecodeStreamEntry(const uint8_t* p, const int32_t widths[3], int64_t header_offset);

 private:
  int32_t widths_[3] = {0, 0, 0};
  int64_t entry_size_ = 0;
  // The stream's own object: a section's entry for it is where it was read, whatever offset the
  // entry gives (some writers list another object's offset there).
  int32_t self_number_ = -1;
  int32_t self_generation_ = 0;
  std::mutex data_mutex_;
  std::thread::id loading_thread_;                   // the thread reading the data, if any
  std::shared_ptr<const std::vector<uint8_t>> data_;  // decoded stream data, read once
};

}  // namespace velloria::pdf::store
