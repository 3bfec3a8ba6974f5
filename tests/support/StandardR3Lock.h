// A lock of the Standard security handler, revision 3 (RC4, 128-bit key), computed once for the
// tests: user password "user2", owner password "owner2", /P -2052 (everything but high-quality
// printing), valid with the file identifier kStandardR3Id.
#pragma once

#include <string>

namespace mira::testkit {

inline constexpr const char* kStandardR3Id =
    "/ID [<31415926535897932384626433832795> <31415926535897932384626433832795>]";

// The /Encrypt dictionary, with `more` entries of its own (which do not enter the keys).
inline std::string StandardR3Encrypt(const std::string& more = "") {
  return "<< /Filter /Standard /Length 128 /O <592497ab8b5ff92458336fbe82fc3b249b2be129617c59a403ffa9727c7743e6> "
         "/P -2052 /R 3 /U <67d9be6955fe883503c895150c5785d70122456a91bae5134273a6db134c87c4> /V 2" +
         more + " >>";
}

}  // namespace mira::testkit
