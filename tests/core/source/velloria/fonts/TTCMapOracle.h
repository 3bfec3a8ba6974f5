// Test-only oracle: FreeType's answer for one-byte codes under our cmap subtable rule, for
// comparison with TrueType::CMapLookup.
#pragma once

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_TRUETYPE_TABLES_H

#include <array>
#include <cstdint>
#include <optional>

#include "velloria/fonts/TTStandardNames.h"

namespace velloria::fonts::testing {

inline bool SelectCharmap(FT_Face face, std::optional<int> index) {
  return index && FT_Set_Charmap(face, face->charmaps[*index]) == 0;
}

// FreeType's answer for codes 0-255 under our subtable rule: (3,1) for WinAnsi text, (3,0) for a
// symbolic font, else the Unicode-platform subtable for WinAnsi text or (1,0), falling back to (3,0),
// (3,1) and the Unicode platform. Formats 0 and 6 are read by code; the others by the code's WinAnsi
// character, or in symbol mode by 0xF000 + code and, failing that, the WinAnsi character. nullopt
// when FreeType does not offer the subtable the rule picks.
inline std::optional<std::array<uint16_t, 256>> FreeTypeCMapLookup(FT_Face face, int kind, bool symbolic) {
  std::optional<int> win_unicode, win_symbol, mac_roman, uni_platform;
  for (int i = 0; i < face->num_charmaps; ++i) {
    if (FT_Get_CMap_Format(face->charmaps[i]) < 0) continue;  // made up by FreeType, not in the font
    const int pid = face->charmaps[i]->platform_id, eid = face->charmaps[i]->encoding_id;
    if (pid == 3 && eid == 1 && !win_unicode) win_unicode = i;
    else if (pid == 3 && eid == 0 && !win_symbol) win_symbol = i;
    else if (pid == 1 && eid == 0 && !mac_roman) mac_roman = i;
    else if (pid == 0 && eid <= 4) uni_platform = i;
  }
  std::optional<int> chosen;
  bool symbol_mode = symbolic;
  if (kind == 3 && win_unicode) {
    chosen = win_unicode;
    symbol_mode = false;
  } else if (win_symbol && symbolic) {
    chosen = win_symbol;
  } else {
    chosen = (kind == 3 && uni_platform) ? uni_platform : mac_roman;
    if (!chosen) chosen = win_symbol ? win_symbol : win_unicode ? win_unicode : uni_platform;
  }
  if (!SelectCharmap(face, chosen)) return std::nullopt;
  const FT_Long format = FT_Get_CMap_Format(face->charmap);
  std::array<uint16_t, 256> out{};
  for (int code = 0; code < 256; ++code) {
    if (format == 0 || format == 6) {
      out[code] = uint16_t(FT_Get_Char_Index(face, FT_ULong(code)));
    } else if (symbol_mode) {
      out[code] = uint16_t(FT_Get_Char_Index(face, 0xF000 + FT_ULong(code)));
      if (!out[code]) out[code] = uint16_t(FT_Get_Char_Index(face, parsers::kTTWinAnsiUnicode[code]));
    } else {
      out[code] = uint16_t(FT_Get_Char_Index(face, parsers::kTTWinAnsiUnicode[code]));
    }
  }
  return out;
}

}  // namespace velloria::fonts::testing
