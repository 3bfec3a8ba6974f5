// The password and key algorithms of the PDF standard security handler, revisions 2 to 6, as
// pure functions over the values of an /Encrypt dictionary. Reading only: nothing here encrypts.
#pragma once

#include "velloria/crypto/SecureBytes.h"

#include <cstdint>
#include <span>
#include <vector>

namespace velloria::pdf::security {

// The 32-byte password padding string of the standard.
extern const uint8_t kPasswordPadding[32];

// The values of an /Encrypt dictionary the password checks read. Strings are raw bytes.
struct StandardEncryptionParams {
  int32_t R = 0;
  int32_t V = 0;
  int32_t n = 0;  // file key length in bytes (5..32)
  int32_t P = 0;  // low 32 bits of /P
  bool encrypt_metadata = true;
  std::vector<uint8_t> O, U, OE, UE, Perms;
  bool has_perms = true;  // /Perms present (R 5, 6)
  std::vector<uint8_t> id0;  // first element of the trailer's /ID; empty when /ID is absent or empty
};

// Longest password each revision reads: 32 bytes for R 2 to 4, 127 UTF-8 bytes for R 5 and 6.
// Longer passwords are cut to this length, as the standard says, rather than refused.
std::span<const uint8_t> LimitPassword(int32_t R, std::span<const uint8_t> password);

// The permission word a user check grants: /P bits 3-6 and 9-12, bits 7, 8 and 13-32 set, bits 1
// and 2 clear; for R 2 bits 9-12 mirror the revision-2 bits 6, 5, 4, 3.
int32_t UserPermissionWord(int32_t R, int32_t P);

// Algorithm 2: the file key for R 2 to 4 (min(n, 16) bytes).
SecureBytes ComputeFileKeyR2to4(const StandardEncryptionParams& p, std::span<const uint8_t> password);

// User password check for R 2 to 4. On success `file_key` receives the file key.
bool CheckUserPasswordR2to4(const StandardEncryptionParams& p, std::span<const uint8_t> password,
                            SecureBytes* file_key);

// Owner password check for R 2 to 4: recovers the padded user password from /O and runs the user
// check with it. /O must be 32 bytes (engine error 2).
bool CheckOwnerPasswordR2to4(const StandardEncryptionParams& p, std::span<const uint8_t> password,
                             SecureBytes* file_key);

// R 5: SHA-256 of password, salt and (owner checks) the 48 bytes of /U. R 6: the iterated hash of
// ISO 32000-2 Algorithm 2.B over the same input. Returns 32 bytes.
SecureBytes HashR5R6(int32_t R, std::span<const uint8_t> password, std::span<const uint8_t> salt,
                     std::span<const uint8_t> u48);

// User password check for R 5 and 6, with the /Perms check. `file_key` receives 32 bytes.
// /U shorter than 48 bytes or /UE shorter than 32 is engine error 2; so is an absent /Perms.
bool CheckUserPasswordR5R6(const StandardEncryptionParams& p, std::span<const uint8_t> password,
                           SecureBytes* file_key);

// Owner password check for R 5 and 6. /O and /U shorter than 48 bytes or /OE shorter than 32 is
// engine error 2.
bool CheckOwnerPasswordR5R6(const StandardEncryptionParams& p, std::span<const uint8_t> password,
                            SecureBytes* file_key);

// Algorithm 1: the per-object key. With `aes_salt` the bytes "sAlT" are hashed too. The result
// has min(file key length + 5, 16) bytes.
SecureBytes ComputeObjectKey(std::span<const uint8_t> file_key, uint32_t object_number, uint32_t generation,
                             bool aes_salt);

}  // namespace velloria::pdf::security
