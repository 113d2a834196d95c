// Digests and signatures of downloaded artifacts (libsodium).
#pragma once

#include <sodium.h>

#include <memory>
#include <string>
#include <vector>

#include "common/result.h"

namespace lumeno::updater {

// A digest computed piece by piece while the file is written.
class StreamingDigest {
 public:
  // "sha256" (also for an empty name) or "sha512", any letter case.
  static Result<std::unique_ptr<StreamingDigest>> create(const std::string& algorithm);

  void update(const unsigned char* data, std::size_t size);
  std::vector<unsigned char> finish();
  const std::string& algorithm() const { return m_algorithm; }

 private:
  explicit StreamingDigest(std::string algorithm) : m_algorithm(std::move(algorithm)) {}
  std::string m_algorithm;
  crypto_hash_sha256_state m_sha256{};
  crypto_hash_sha512_state m_sha512{};
};

// Compares two digests in constant time (for equal lengths).
bool digests_equal(const std::vector<unsigned char>& a, const std::vector<unsigned char>& b);

// Checks an Ed25519 signature over the whole content of a file.
Result<void> verify_file_signature(const std::string& path,
                                   const std::vector<unsigned char>& signature,
                                   const std::vector<unsigned char>& public_key);

}  // namespace lumeno::updater
