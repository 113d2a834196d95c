/*
 * Computes SHA-256 or SHA-512 digests piece by piece with libsodium, compares digests, and checks
 * a detached Ed25519 signature over a file read through mmap. A StreamingDigest fixes its
 * algorithm in create(), and both update() and finish() branch on that stored name.
 */
#include "updater/digest.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>

namespace lumeno::updater {

Result<std::unique_ptr<StreamingDigest>> StreamingDigest::create(const std::string& algorithm) {
  std::string name = algorithm;
  // Lowercasing lets "SHA512" select sha512. The error message still shows the name as given.
  std::transform(name.begin(), name.end(), name.begin(),
                 [](unsigned char c) { return std::tolower(c); });
  if (name.empty()) name = "sha256";
  if (name != "sha256" && name != "sha512") return Error{"不支持的摘要算法：" + algorithm};
  std::unique_ptr<StreamingDigest> digest(new StreamingDigest(name));
  // Only the state of the chosen algorithm is initialised, and only that state is ever used.
  if (name == "sha256")
    crypto_hash_sha256_init(&digest->m_sha256);
  else
    crypto_hash_sha512_init(&digest->m_sha512);
  return digest;
}

void StreamingDigest::update(const unsigned char* data, std::size_t size) {
  if (m_algorithm == "sha256")
    crypto_hash_sha256_update(&m_sha256, data, size);
  else
    crypto_hash_sha512_update(&m_sha512, data, size);
}

std::vector<unsigned char> StreamingDigest::finish() {
  if (m_algorithm == "sha256") {
    std::vector<unsigned char> out(crypto_hash_sha256_BYTES);
    crypto_hash_sha256_final(&m_sha256, out.data());
    return out;
  }
  std::vector<unsigned char> out(crypto_hash_sha512_BYTES);
  crypto_hash_sha512_final(&m_sha512, out.data());
  return out;
}

bool digests_equal(const std::vector<unsigned char>& a, const std::vector<unsigned char>& b) {
  // Digests of different lengths are unequal without being compared, and two empty digests are
  // equal. sodium_memcmp does not stop at the first differing byte.
  return a.size() == b.size() && (a.empty() || sodium_memcmp(a.data(), b.data(), a.size()) == 0);
}

Result<void> verify_file_signature(const std::string& path,
                                   const std::vector<unsigned char>& signature,
                                   const std::vector<unsigned char>& public_key) {
  // sodium_init returns 1 when libsodium is already initialised, and that is accepted.
  if (sodium_init() < 0) return Error{"无法初始化签名校验"};
  if (public_key.size() != crypto_sign_PUBLICKEYBYTES) return Error{"更新公钥无效"};
  if (signature.size() != crypto_sign_BYTES) return Error{"安装包签名长度无效"};
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return Error{"无法读取下载的文件"};
  struct stat info {};
  if (::fstat(fd, &info) != 0) {
    ::close(fd);
    return Error{"无法读取下载的文件"};
  }
  size_t size = static_cast<size_t>(info.st_size);
  // An empty file is not mapped, because mmap rejects length 0. The verifier is then given a valid
  // pointer to zero bytes.
  const unsigned char* bytes = reinterpret_cast<const unsigned char*>("");
  void* mapped = MAP_FAILED;
  if (size > 0) {
    mapped = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
    if (mapped == MAP_FAILED) {
      ::close(fd);
      return Error{"无法读取下载的文件"};
    }
    bytes = static_cast<const unsigned char*>(mapped);
  }
  int verdict = crypto_sign_verify_detached(signature.data(), bytes, size, public_key.data());
  // Only an actual mapping is unmapped; the empty-file case never created one.
  if (mapped != MAP_FAILED) ::munmap(mapped, size);
  ::close(fd);
  if (verdict != 0) return Error{"安装包签名无效"};
  return {};
}

}  // namespace lumeno::updater
