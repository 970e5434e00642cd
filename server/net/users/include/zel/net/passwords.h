// Stored passwords. A password is stored as a salted, slow hash
// (libsodium's crypto_pwhash_str: Argon2id, "$argon2id$v=19$m=...") in the
// same field that older versions filled with the reversible scrambling. A
// scrambled password written by an older version is still accepted, and
// becomes a hash the next time the line or key that holds it is written.
// The rights field of the user file keeps its scrambled form, made with the
// user-file factor like the legacy password field.
//
// All functions are safe for concurrent use.
#pragma once

#include <cstddef>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "zel/catalogue/home.h"
#include "zel/catalogue/scramble.h"

namespace zel {

// The longest stored form: the passwd key is read with a 100-byte buffer and
// the scrambled form was limited to 99 bytes. The hash limits below are kept
// in ranges whose hash string never exceeds it (at most 99 bytes).
inline constexpr std::size_t kStoredPasswordMax = 99;

// Settings keys (section "global" of zel.ini) with their built-in defaults.
// The factors are those of the scrambling; the hash limits default to
// libsodium's interactive limits (2 passes, 64 MiB).
struct PasswordPolicy {
  int userFactor = kUserFactor;      // "userfactor": legacy password field
  int rightsFactor = kRightsFactor;  // "rightsfactor": rights fields of older versions
  int rootFactor = kRootFactor;      // "rootfactor": legacy root passwd
  int hashOps = 2;                   // "pwhashops": passes, 1..99
  int hashMemKiB = 65536;            // "pwhashmem": memory in KiB, 8..999999
};

// The policy from the settings file of home, with values out of range moved
// into range (factors at least 1).
PasswordPolicy ReadPasswordPolicy(const Home& home);

// True when stored is a hash (begins with "$argon2"); anything else is the
// scrambled form of an older version.
bool IsPasswordHash(std::string_view stored);

// The stored form of a new password: a fresh salted hash, at most 99 bytes.
// nullopt when hashing failed (out of memory); nothing may be stored then.
std::optional<std::string> StorePassword(std::string_view plain,
                                         const PasswordPolicy& policy = PasswordPolicy{});

// True when the cost written in a stored hash (its passes t, memory m in
// KiB and lanes p) lies within the ranges of the settings (pwhashops,
// pwhashmem, one lane). A hash outside them would take its memory and time
// on every attempt, so it is never computed. Non-hash forms: true.
bool StoredHashCostAllowed(std::string_view stored);

// True when plain is the password whose stored form is stored: a hash is
// verified (false without computing it when its cost is not allowed), a
// scrambled form is unscrambled with factor and compared. An empty stored
// form is the empty password.
bool VerifyStoredPassword(std::string_view stored, std::string_view plain, int factor);

// A hash of no password anybody knows, made once per object at the cost of
// the policy given first: verifying an unknown name against it costs what a
// wrong password costs, so names cannot be told apart by the time of the
// answer.
class DummyHash {
 public:
  // Verifies plain against the dummy hash; always false.
  bool Verify(std::string_view plain, const PasswordPolicy& policy) const;

 private:
  mutable std::once_flag once_;
  mutable std::string hash_;
};

// The form to write for a stored password: a hash unchanged; a scrambled form
// unscrambled with factor and hashed. nullopt when hashing failed.
std::optional<std::string> UpgradeStoredPassword(std::string_view stored, int factor,
                                                 const PasswordPolicy& policy);

}  // namespace zel
