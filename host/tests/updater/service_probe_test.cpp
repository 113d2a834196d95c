/*
 * Tests describe_certificate and CurlServiceProbe against certificates that OpenSSL builds in
 * memory. make_certificate signs a fresh P-256 key for the given subject alternative names. Each
 * case passes the PEM, a host name and a list of chain verification errors to describe_certificate
 * and checks which problem label comes back. The fingerprint test compares the library's
 * public-key digest with one that the openssl command-line tool computes from a temporary file
 * through a shell pipe, so that test needs the tool on PATH. A final test probes a loopback port
 * where nothing is expected to listen.
 */
#include "updater/service_probe.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace lumeno::updater {
namespace {

// A self-signed P-256 certificate for `alt_names` ("IP:127.0.0.1,DNS:x"), as PEM.
std::string make_certificate(const char* alt_names) {
  // Each call generates a new key, so any two certificates made here differ, and the fingerprint
  // test relies on that.
  std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(EVP_EC_gen("P-256"), EVP_PKEY_free);
  std::unique_ptr<X509, decltype(&X509_free)> cert(X509_new(), X509_free);
  // The value 2 selects X.509 version 3, which is required for the subject alternative name
  // extension.
  X509_set_version(cert.get(), 2);
  ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), 1);
  // The certificate is valid from now for 3600 seconds, so it has not expired during a test run.
  X509_gmtime_adj(X509_getm_notBefore(cert.get()), 0);
  X509_gmtime_adj(X509_getm_notAfter(cert.get()), 3600);
  X509_set_pubkey(cert.get(), key.get());
  X509_NAME* name = X509_get_subject_name(cert.get());
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>("probe test"), -1, -1, 0);
  // The issuer is set equal to the subject, and the signature below uses the same key, which makes
  // the certificate self-signed.
  X509_set_issuer_name(cert.get(), name);
  X509V3_CTX context;
  X509V3_set_ctx_nodb(&context);
  X509V3_set_ctx(&context, cert.get(), cert.get(), nullptr, nullptr, 0);
  X509_EXTENSION* extension =
      X509V3_EXT_conf_nid(nullptr, &context, NID_subject_alt_name, alt_names);
  X509_add_ext(cert.get(), extension, -1);
  X509_EXTENSION_free(extension);
  X509_sign(cert.get(), key.get(), EVP_sha256());
  std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new(BIO_s_mem()), BIO_free);
  PEM_write_bio_X509(bio.get(), cert.get());
  char* data = nullptr;
  // The memory BIO's data is not NUL-terminated, so the returned size bounds the copy.
  long size = BIO_get_mem_data(bio.get(), &data);
  return std::string(data, static_cast<std::size_t>(size));
}

// What libcurl pins and browsers list: SHA-256 of the DER SubjectPublicKeyInfo,
// Base64, computed here by the openssl tool.
std::string spki_sha256_by_tool(const std::string& pem) {
  // mkstemp overwrites the trailing XXXXXX in place, so the name must be a writable array.
  char path[] = "/tmp/lumeno-probe-test-XXXXXX";
  int fd = mkstemp(path);
  // On failure this text is returned in place of a digest, so the comparison fails and shows the
  // reason.
  if (fd < 0) return "mkstemp failed";
  std::FILE* file = fdopen(fd, "w");
  std::fputs(pem.c_str(), file);
  std::fclose(file);
  // The pipe extracts the public key, re-encodes it as DER SubjectPublicKeyInfo, hashes it with
  // SHA-256 and prints the result as Base64 on a single line (-A).
  std::string command = std::string("openssl x509 -in ") + path +
                        " -noout -pubkey | openssl pkey -pubin -outform DER | openssl dgst "
                        "-sha256 -binary | openssl base64 -A";
  std::string out;
  // If popen fails, out stays empty and the comparison fails.
  if (std::FILE* pipe = popen(command.c_str(), "r")) {
    char buffer[128];
    while (std::fgets(buffer, sizeof buffer, pipe)) out += buffer;
    pclose(pipe);
  }
  std::remove(path);
  return out;
}

TEST(ServiceProbeTest, NamesWhyTheSystemDoesNotTrustACertificate) {
  const std::string for_ip = make_certificate("IP:127.0.0.1");
  const std::string for_name = make_certificate("DNS:tasks.example.com");
  struct Case {
    const std::string& pem;
    const char* host;
    std::vector<int> chain_errors;
    const char* problem;
  };
  const Case cases[] = {
      {for_ip, "127.0.0.1", {}, ""},
      {for_name, "tasks.example.com", {}, ""},
      {for_name, "other.example.com", {}, "host-name"},
      {for_name, "127.0.0.1", {}, "host-name"},
      {for_ip, "127.0.0.2", {}, "host-name"},
      {for_ip, "127.0.0.1", {X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT}, "unknown-issuer"},
      {for_ip, "127.0.0.1", {X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY}, "unknown-issuer"},
      {for_ip, "127.0.0.1", {X509_V_ERR_CERT_HAS_EXPIRED}, "expired"},
      {for_ip, "127.0.0.1", {X509_V_ERR_CERT_NOT_YET_VALID}, "expired"},
      // The issuer comes first: an expired certificate of a stranger is a stranger's.
      {for_ip,
       "127.0.0.1",
       {X509_V_ERR_CERT_HAS_EXPIRED, X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT},
       "unknown-issuer"},
      {for_ip, "127.0.0.1", {X509_V_ERR_CERT_REVOKED}, "certificate"},
  };
  for (const auto& c : cases) {
    // Chain errors are supplied directly rather than from a real handshake, so each label can be
    // tested on its own.
    PeerCertificate described = describe_certificate(c.pem, c.host, c.chain_errors);
    EXPECT_EQ(described.problem, c.problem) << c.host;
  }
}

TEST(ServiceProbeTest, GivesTheFingerprintsItIsTrustedBy) {
  const std::string pem = make_certificate("IP:127.0.0.1");
  PeerCertificate described = describe_certificate(pem, "127.0.0.1", {});
  // 32 bytes as upper-case hex pairs joined by colons; the key's digest in Base64.
  EXPECT_EQ(described.sha256.size(), 32u * 3 - 1);
  EXPECT_EQ(described.sha256.find_first_not_of("0123456789ABCDEF:"), std::string::npos);
  EXPECT_EQ(described.public_key_sha256, spki_sha256_by_tool(pem));
  EXPECT_EQ(described.pem, pem);
  // A second certificate has a new key and therefore a different certificate fingerprint.
  EXPECT_NE(describe_certificate(make_certificate("IP:127.0.0.1"), "127.0.0.1", {}).sha256,
            described.sha256);
}

TEST(ServiceProbeTest, SomethingThatIsNotACertificateIsACertificateProblem) {
  // Text that does not parse as PEM gets the general "certificate" label rather than a host-name
  // or issuer label.
  EXPECT_EQ(describe_certificate("not a certificate", "127.0.0.1", {}).problem, "certificate");
}

TEST(ServiceProbeTest, NothingListeningIsUnreachable) {
  // The test expects nothing to listen on loopback port 9; the three-second limit bounds the
  // attempt.
  CurlServiceProbe probe(std::chrono::seconds(3));
  ProbeAnswer answer = probe.get_health({"http", "127.0.0.1", 9});
  EXPECT_FALSE(answer.reached);
  EXPECT_FALSE(answer.failure.empty());
}

}  // namespace
}  // namespace lumeno::updater
