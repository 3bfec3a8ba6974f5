/*
 * Parses small document catalogs from text and checks the 3 by 7 permission table that
 * PermissionHandler derives from them. DocMdp and SigField supply the entries that restrict it,
 * and Table reads the 21 cells through GetPermission into a string for comparison. The table is
 * built on the first in-range query, so a malformed catalog fails there and not in the
 * constructor.
 */
#include "velloria/security/PermissionHandler.h"

#include "velloria/objectstore/ObjectParser.h"
#include "velloria/runtime/Error.h"

#include <gtest/gtest.h>

#include <string>

namespace velloria::pdf::permissions {
namespace {

store::Dictionary Catalog(const std::string& text) {
  return store::ParseStandaloneValue({reinterpret_cast<const uint8_t*>(text.data()), text.size()}).AsDictionary();
}

// The 21 table bytes as a string of '0'/'1', row by row separated by '|'.
std::string Table(PermissionHandler& h) {
  std::string s;
  for (int r = 0; r < 3; ++r) {
    if (r) s += '|';
    // Cells are expected to be 0 or 1; a 2 would appear as '2' and fail the comparison.
    for (int c = 0; c < 7; ++c) s += char('0' + h.GetPermission(r, c));
  }
  return s;
}

const std::string kAll = "1111111|1111111|1111111";
// Level 1 allows columns 3 to 5 only, level 2 adds column 6, and level 3 also opens the whole
// middle row.
const std::string kLevel1 = "0001110|0001110|0001110";
const std::string kLevel2 = "0001111|0001111|0001111";
const std::string kLevel3 = "0001111|1111111|0001111";

std::string DocMdp(const std::string& params) {
  // The FieldMDP reference comes first, so the handler has to search past it. Empty `params` leave
  // the DocMDP reference without /TransformParams.
  return "/Perms << /DocMDP << /Reference [ << /TransformMethod /FieldMDP >> << /TransformMethod /DocMDP " + params +
         " >> ] >> >>";
}

std::string SigField(const std::string& lock) {
  // The kid is a bare widget without /T, so the field still counts as terminal and its own lock
  // applies.
  return "<< /FT /Sig /T (s) /Lock << /P " + lock + " >> /Kids [ << /Subtype /Widget >> ] >>";
}

TEST(PermissionHandlerTest, TableFollowsDocMdpAndLocks) {
  // SigFlags 3 has the bit of value 2 set and 1 does not; an /AcroForm without that bit switches
  // the restrictions off. With no /AcroForm, DocMDP still applies, as the P 2.9 case shows. Among
  // several locks the strictest wins.
  const struct {
    const char* what;
    std::string catalog;
    std::string table;
  } cases[] = {
      {"no AcroForm, no Perms", "<< /Type /Catalog >>", kAll},
      {"DocMDP P 1, append-only signatures",
       "<< /AcroForm << /SigFlags 3 /Fields [] >> " + DocMdp("/TransformParams << /P 1 >>") + " >>", kLevel1},
      {"DocMDP P 3 keeps the annotation row",
       "<< /AcroForm << /SigFlags 3 /Fields [] >> " + DocMdp("/TransformParams << /P 3 >>") + " >>", kLevel3},
      {"DocMDP without P acts as 2",
       "<< /AcroForm << /SigFlags 3 /Fields [] >> " + DocMdp("/TransformParams << >>") + " >>", kLevel2},
      {"DocMDP P 2.9 rounds down", "<< " + DocMdp("/TransformParams << /P 2.9 >>") + " >>", kLevel2},
      {"DocMDP without TransformParams", "<< " + DocMdp("") + " >>", kAll},
      {"SigFlags 1 ignores DocMDP and locks",
       "<< /AcroForm << /SigFlags 1 /Fields [ " + SigField("1") + " ] >> " +
           DocMdp("/TransformParams << /P 1 >>") + " >>",
       kAll},
      {"locks 3 and 2 give 2",
       "<< /AcroForm << /SigFlags 3 /Fields [ " + SigField("3") + " " + SigField("2") + " ] >> >>", kLevel2},
      {"lock inherited through a non-terminal parent",
       "<< /AcroForm << /SigFlags 3 /Fields [ << /FT /Sig /Kids [ << /T (k) /Lock << /P 1 >> >> ] >> ] >> >>",
       kLevel1},
      {"lock on a non-signature field is ignored",
       "<< /AcroForm << /SigFlags 3 /Fields [ << /FT /Tx /Lock << /P 1 >> >> ] >> >>", kAll},
      {"lock level 0 is ignored",
       "<< /AcroForm << /SigFlags 3 /Fields [ " + SigField("0") + " ] >> >>", kAll},
  };
  for (const auto& c : cases) {
    PermissionHandler h(Catalog(c.catalog));
    EXPECT_EQ(Table(h), c.table) << c.what;
    // Cell (2, 0) is 1 in kAll and 0 in the three levels, so the cases compare both outcomes.
    EXPECT_EQ(h.GetSignaturePermission(2, 0), h.GetPermission(2, 0)) << c.what;
  }
}

TEST(PermissionHandlerTest, OutOfRangeRowsAndColumnsDoNotBuild) {
  // A catalog whose table cannot be built: the range answers never touch it.
  PermissionHandler h(Catalog("<< /AcroForm << /SigFlags 3 /Fields 7 >> >>"));
  // A bad row answers 2 and a bad column 3; with both out of range, as in (5, 9), the row's answer
  // wins.
  EXPECT_EQ(h.GetPermission(3, 0), 2);
  EXPECT_EQ(h.GetPermission(0, 7), 3);
  EXPECT_EQ(h.GetSignaturePermission(5, 9), 2);
}

TEST(PermissionHandlerTest, MalformedEntriesAreCorruptAndKeepEarlierRestrictions) {
  // DocMDP level 3 applies, then /Fields is not an array.
  PermissionHandler h(Catalog("<< /AcroForm << /SigFlags 3 /Fields 7 >> " +
                              DocMdp("/TransformParams << /P 3 >>") + " >>"));
  try {
    h.GetPermission(0, 0);
    ADD_FAILURE();
  } catch (const error& e) {
    EXPECT_EQ(e.code, kVellorRuntimeCorruptDataErr);
  }
  // The error is reported once; later queries must still see the level 3 limits and not fall back
  // to kAll.
  EXPECT_EQ(Table(h), kLevel3);  // answered from the partial table, no second build
  for (const char* bad : {"<< /Perms << /DocMDP << /Reference [ 5 ] >> >> >>",
                          "<< /Perms << /DocMDP << /Reference [ << >> ] >> >> >>",
                          "<< /AcroForm << /SigFlags 3 /Fields [ 5 ] >> >>",
                          "<< /AcroForm << /SigFlags 3 /Fields [ << /FT /Sig /Kids 4 >> ] >> >>"}) {
    // Each catalog needs a fresh handler, since only the first build throws. Cell (1, 1) is in
    // range, so the query does trigger that build.
    PermissionHandler bad_handler(Catalog(bad));
    EXPECT_THROW(bad_handler.GetSignaturePermission(1, 1), error) << bad;
  }
}

}  // namespace
}  // namespace velloria::pdf::permissions
