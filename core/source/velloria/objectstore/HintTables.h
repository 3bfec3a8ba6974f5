// Linearization hint tables: the page offset and shared object tables (and the generic tables) of
// a linearized file's hint streams, decoded once per store.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace velloria::pdf::store {

struct HintTables {
  // Generic hint table (/O outline, /E named destinations, /I information dictionary).
  struct Generic {
    int32_t first_object = 0;
    int32_t location = 0;
    int32_t count = 0;
    int32_t length = 0;
    bool present = false;
  };
  // The extended generic table (/C structure tree).
  struct Extended {
    int32_t first_object = 0;
    int32_t location = 0;
    int32_t count = 0;
    int32_t length = 0;
    int32_t value_count = 0;
    int32_t bits = 0;
    bool present = false;
  };

  // Page offset header: least objects in a page; location of the first page's page object; bits
  // for the object-count difference; least page length; bits for the length difference; least
  // content offset; its bits; least content length; its bits; bits for the shared reference count;
  // bits for a shared identifier; bits for the numerator; the denominator.
  int32_t page_header[13] = {};
  // Shared object header: first shared object number; location of its first object; entries for
  // the first page; entries in all; bits for the objects-per-group count; least group length;
  // bits for the group-length difference.
  int32_t shared_header[7] = {};
  Generic outline;
  Generic named_destinations;
  Generic info;
  Extended structure;

  std::vector<int32_t> objects_per_page;
  std::vector<int32_t> page_lengths;
  std::vector<int32_t> shared_refs_per_page;
  std::vector<int32_t> shared_identifiers;  // all pages' references, in page order
  std::vector<int32_t> structure_values;
  std::vector<int32_t> shared_group_lengths;
};

// Offsets of the tables inside the hint data (/S, /O, /E, /I, /C; 0 = absent except /S).
struct HintTableOffsets {
  int64_t shared = 0;
  int64_t outline = 0;
  int64_t named_destinations = 0;
  int64_t info = 0;
  int64_t structure = 0;
};

// Decodes the hint data of a file of `pages` pages whose primary hint stream lies at `h0` (file
// offset relative to the header) with length `length`. Sizes and bit widths come from the file:
// widths above 32, counts beyond what the data or `file_length` can hold, a table offset behind
// the reader or data that ends early are kVellorRuntimeCorruptDataErr; nothing is allocated past
// those bounds.
HintTables DecodeHintTables(std::span<const uint8_t> data, int32_t pages, const HintTableOffsets& offsets, int64_t h0,
                            int64_t length, int64_t file_length);

}  // namespace velloria::pdf::store
