// Type 1 font programs in text (PFA) or segmented binary (PFB) form. A small PostScript token
// scanner reads the font and Private dictionaries, the Subrs and the CharStrings (decrypted once,
// here) into the CFF fields; the charstring interpreter runs them as Type 1 charstrings.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "velloria/fonts/CFF.h"

namespace velloria::fonts::parsers {

enum class Type1TokenKind : int32_t {
  kInteger = 0,
  kReal = 1,
  kLiteralName = 2,
  kString = 3,
  kHexString = 4,
  kBase85String = 5,
  kDictOpener = 6,
  kArray = 7,
  kProcedure = 8,
  kExecutableName = 9,
  kEnd = 10,
};

struct Type1Charstring {
  std::string name;
  std::vector<uint8_t> bytes;
};

class Type1 final : public CFF {
 public:
  explicit Type1(data_io::DataStoreRef store);

  uint32_t GetGlyphCount() const override { return static_cast<uint32_t>(charstrings_.size()); }
  std::vector<std::string> GetGlyphNames() const override;
  std::vector<std::string> GetBuiltinEncoding() const override;
  bool IsUsable() const override { return usable_; }

  const uint8_t* GetCharstringData(CharstringRange range) const override;
  const uint8_t* GetGlobalSubrData(CharstringRange range) const override;
  const uint8_t* GetLocalSubrData(CharstringRange range) const override;
  CharstringRange GetCharstringRange(uint32_t glyph) const override;
  CharstringRange GetGlobalSubrRange(uint32_t) const override { return {}; }
  CharstringRange GetLocalSubrRange(uint32_t fd, uint32_t n) const override;
  uint32_t GlyphIndexForStandardCode(int32_t code) const override;
  uint32_t GlobalSubrCount() const override { return 0; }
  uint32_t LocalSubrCount(uint32_t) const override { return static_cast<uint32_t>(subrs_.size()); }

  int32_t len_iv() const { return len_iv_; }

 private:
  struct Token {
    Type1TokenKind kind = Type1TokenKind::kEnd;
    std::string text;
    bool Is(Type1TokenKind k, const char* t) const { return kind == k && text == t; }
  };

  void Parse();
  void StripSegments();
  int Get();
  void Unget() { --pos_; }
  Token ScanToken();
  void StartEexec();
  std::vector<uint8_t> ReadBinary(const Token& length_token);
  void ReadEncoding();
  void ReadSubrs();
  void ReadCharStrings();
  float NumberToken(const Token& t) const;
  // Up to `max` numbers from a token's text; returns how many were found.
  static int ScanNumbers(const std::string& text, float* out, int max);

  std::vector<uint8_t> text_;  // cleartext, then the decrypted part once eexec is reached
  size_t pos_ = 0;
  bool segmented_ = false;
  size_t encrypted_start_ = SIZE_MAX;  // start of the first binary segment in segmented form
  bool usable_ = true;
  bool standard_encoding_ = false;
  int32_t len_iv_ = 4;
  std::vector<std::string> encoding_;
  std::vector<std::vector<uint8_t>> subrs_;
  bool have_subrs_ = false;  // a Subrs array has been read; later ones are skipped
  std::vector<Type1Charstring> charstrings_;
};

}  // namespace velloria::fonts::parsers
