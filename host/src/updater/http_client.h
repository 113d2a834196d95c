// HTTP(S) GET for the manifest and the downloads, on libcurl. Redirects are
// followed here rather than by libcurl so that every hop is checked: HTTP(S)
// only, plain HTTP only to loopback addresses, and the "Authorization"
// header dropped when a hop leads to another server or from HTTPS to HTTP.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "common/result.h"

namespace lumeno::updater {

using HttpHeaders = std::vector<std::pair<std::string, std::string>>;

struct HttpSettings {
  std::chrono::milliseconds connect_timeout{30'000};  // also bounds the TLS handshake
  std::chrono::milliseconds header_timeout{60'000};   // until the response headers have arrived
  std::chrono::milliseconds idle_timeout{
      90'000};  // an idle kept-alive connection is not reused after this
  std::chrono::milliseconds total_timeout{
      600'000};  // the whole request, all redirects and the body
  int max_redirects = 10;
  // The public key (SHA-256 of its SubjectPublicKeyInfo, Base64) the user
  // trusts for a "host:port" whose certificate the system does not trust;
  // none: the system's verification alone decides. A pinned host is
  // reached only when it presents exactly that key.
  std::function<std::optional<std::string>(const std::string& host_and_port)> pinned_public_key;
};

struct HttpGet {
  std::string url;
  HttpHeaders headers;
  // Receives the body of a 2xx answer in the order it arrives; an error aborts
  // the transfer and becomes the request's error. Bodies of other answers are
  // discarded.
  std::function<Result<void>(const char* data, std::size_t size)> on_body;
  // Called before the first piece of a 2xx body with the announced length (-1: none).
  std::function<void(std::int64_t content_length)> on_start;
  // Set from another thread to abort the transfer.
  const std::atomic<bool>* cancelled = nullptr;
};

struct HttpAnswer {
  long status = 0;
  std::string final_url;
};

// Sends the request, following at most settings.max_redirects redirects.
// Transport failures and refused addresses are errors; any final status is
// an answer for the caller to judge.
Result<HttpAnswer> http_get(const HttpGet& request, const HttpSettings& settings);

// Whether this address may be fetched: HTTP or HTTPS, and HTTPS unless the
// host is a loopback address.
Result<void> check_fetchable(const std::string& url);

// True when the header named `name` (any case) is in the list.
bool has_header(const HttpHeaders& headers, std::string_view name);

}  // namespace lumeno::updater
