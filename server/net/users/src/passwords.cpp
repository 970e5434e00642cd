// Stored passwords: see passwords.h.
#include "zel/profile.h"
#include "zel/net/passwords.h"

#include <sodium.h>

#include <algorithm>

#include "zel/catalogue/settings.h"

namespace zel {
namespace {

// Makes the stored form of passwords and checks typed ones against it. The prefix "$argon2" picks
// the path: a hash goes to libsodium once its cost is accepted, while other text is unscrambled
// with a factor and compared. The policy read from the settings supplies the factors and the cost
// of new hashes, and one set of bounds limits both new and stored hashes.
static_assert(crypto_pwhash_OPSLIMIT_INTERACTIVE == 2, "default passes follow libsodium");
static_assert(crypto_pwhash_MEMLIMIT_INTERACTIVE == 65536ull * 1024,
              "default memory follows libsodium");

// Ranges whose hash string stays within kStoredPasswordMax: the prefix
// "$argon2id$v=19$m=,t=,p=1$" (25) + salt (22) + "$" + hash (43) = 91 bytes
// plus the digits of m (at most 6) and t (at most 2).
constexpr int kOpsMin = 1, kOpsMax = 99;
constexpr int kMemMinKiB = 8, kMemMaxKiB = 999999;

bool SodiumReady() {
  // sodium_init gives 0 on first success and 1 when already initialised, so both count. A failure
  // is remembered too and is not retried.
  static const bool ready = sodium_init() >= 0;  // thread-safe, idempotent
  return ready;
}

}  // namespace

PasswordPolicy ReadPasswordPolicy(const Home& home) {
  // One reading of the settings file for all five keys.
  Profile settings;
  settings.Load(home.SettingsFile());
  auto get = [&settings](const char* key, int def) { return settings.GetInt("global", key, def); };
  PasswordPolicy p;
  p.userFactor = std::max(1, get("userfactor", kUserFactor));
  p.rightsFactor = std::max(1, get("rightsfactor", kRightsFactor));
  p.rootFactor = std::max(1, get("rootfactor", kRootFactor));
  // A value out of range moves to the nearest end: pwhashops 0 becomes 1 and 500 becomes 99.
  // StoredHashCostAllowed tests the same bounds, so hashes made under this policy stay verifiable.
  p.hashOps = std::clamp(get("pwhashops", p.hashOps), kOpsMin, kOpsMax);
  p.hashMemKiB = std::clamp(get("pwhashmem", p.hashMemKiB), kMemMinKiB, kMemMaxKiB);
  return p;
}

bool IsPasswordHash(std::string_view stored) { return stored.substr(0, 7) == "$argon2"; }

std::optional<std::string> StorePassword(std::string_view plain, const PasswordPolicy& policy) {
  if (!SodiumReady()) return std::nullopt;
  // Clamped again because a caller can pass a policy that did not come from ReadPasswordPolicy.
  unsigned long long ops =
      static_cast<unsigned long long>(std::clamp(policy.hashOps, kOpsMin, kOpsMax));
  // The policy counts KiB and libsodium bytes: 65536 becomes 67108864.
  std::size_t mem =
      static_cast<std::size_t>(std::clamp(policy.hashMemKiB, kMemMinKiB, kMemMaxKiB)) * 1024;
  char out[crypto_pwhash_STRBYTES];
  if (crypto_pwhash_str(out, plain.data(), plain.size(), ops, mem) != 0) return std::nullopt;
  std::string s(out);
  sodium_memzero(out, sizeof out);
  if (s.size() > kStoredPasswordMax) return std::nullopt;
  return s;
}

namespace {

// The number after "key=" in the hash's parameter fields, or -1.
long long HashParameter(std::string_view stored, std::string_view key) {
  // "$argon2id$v=19$m=65536,t=2,p=1$salt$hash": the fields are split at "$"
  // and ",".
  std::size_t at = 0;
  while (at <= stored.size()) {
    std::size_t end = stored.find_first_of("$,", at);
    if (end == std::string_view::npos) end = stored.size();
    std::string_view field = stored.substr(at, end - at);
    // The "=" must follow the key directly. For key "t" the fields "", "argon2id", "v=19" and
    // "m=65536" are passed over, and "t=2" gives 2.
    if (field.size() > key.size() && field.substr(0, key.size()) == key &&
        field[key.size()] == '=') {
      std::string_view digits = field.substr(key.size() + 1);
      // Twelve digits cannot overflow long long, so the loop below needs no overflow test.
      if (digits.empty() || digits.size() > 12) return -1;
      long long v = 0;
      for (char c : digits) {
        if (c < '0' || c > '9') return -1;
        v = v * 10 + (c - '0');
      }
      return v;
    }
    at = end + 1;
  }
  return -1;
}

}  // namespace

bool StoredHashCostAllowed(std::string_view stored) {
  // Scrambled text needs no hash computation, so it has no cost to limit.
  if (!IsPasswordHash(stored)) return true;
  const long long t = HashParameter(stored, "t");
  const long long m = HashParameter(stored, "m");
  const long long p = HashParameter(stored, "p");
  // A missing or malformed parameter arrives as -1 and fails these tests.
  return t >= kOpsMin && t <= kOpsMax && m >= kMemMinKiB && m <= kMemMaxKiB && p == 1;
}

bool DummyHash::Verify(std::string_view plain, const PasswordPolicy& policy) const {
  // The hash is made once per object, so the policy of the first call fixes its cost for later
  // calls.
  std::call_once(once_, [this, &policy] {
    unsigned char secret[32];
    if (SodiumReady()) randombytes_buf(secret, sizeof secret);
    std::optional<std::string> h =
        StorePassword(std::string_view(reinterpret_cast<char*>(secret), sizeof secret), policy);
    hash_ = h ? *h : std::string();
  });
  // Only the time spent matters and the result is dropped. Factor 1 is unused because hash_ is a
  // hash. If hashing failed, hash_ is empty and this step is skipped.
  if (!hash_.empty()) VerifyStoredPassword(hash_, plain, 1);
  return false;
}

bool VerifyStoredPassword(std::string_view stored, std::string_view plain, int factor) {
  if (IsPasswordHash(stored)) {
    // The stored text itself names the memory and passes to use, so its cost must be checked
    // before libsodium computes anything.
    if (!SodiumReady() || !StoredHashCostAllowed(stored)) return false;
    std::string z(stored);  // crypto_pwhash_str_verify wants a terminated string
    return crypto_pwhash_str_verify(z.c_str(), plain.data(), plain.size()) == 0;
  }
  std::string clear = UnscramblePassword(std::string(stored), std::max(1, factor));
  // Lengths are compared first because sodium_memcmp reads the same number of bytes from both
  // sides.
  bool same = clear.size() == plain.size() &&
              (clear.empty() || sodium_memcmp(clear.data(), plain.data(), clear.size()) == 0);
  sodium_memzero(clear.data(), clear.size());
  return same;
}

std::optional<std::string> UpgradeStoredPassword(std::string_view stored, int factor,
                                                 const PasswordPolicy& policy) {
  // A hash is returned unchanged, even if the policy's cost has since changed, so repeated calls
  // do no harm.
  if (IsPasswordHash(stored)) return std::string(stored);
  std::string clear = UnscramblePassword(std::string(stored), std::max(1, factor));
  std::optional<std::string> hash = StorePassword(clear, policy);
  sodium_memzero(clear.data(), clear.size());
  return hash;
}

}  // namespace zel
