/*
 * Performs one HTTP(S) GET with libcurl and follows redirects itself, so each hop is checked again
 * before it is sent. For each hop, http_get builds a fresh header list and a Transfer, points the
 * header, write and progress callbacks at that Transfer, and runs curl_easy_perform. The callbacks
 * note where the headers end, decide whether the body is delivered, and may leave an abort reason
 * that then takes precedence over libcurl's own code. One deadline taken at the start bounds all
 * hops together, and the same easy handle is reused across them.
 */
#include "updater/http_client.h"

#include <curl/curl.h>
#include <strings.h>

#include <cstdlib>
#include <memory>
#include <mutex>
#include <optional>

#include "updater/url.h"

namespace lumeno::updater {
namespace {

using Clock = std::chrono::steady_clock;

struct CurlHandleDeleter {
  void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
struct CurlListDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

// libcurl's global init has to run once before any handle is made, and call_once keeps that true
// when several threads start requests at the same time.
void ensure_curl_initialized() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// Holds the state one curl_easy_perform shares with its three callbacks; a new one is built for
// each hop, so flags from a redirect answer never carry into the next request.
struct Transfer {
  const HttpGet* request = nullptr;
  CURL* handle = nullptr;
  Clock::time_point started;
  std::chrono::milliseconds header_timeout{};
  bool headers_done = false;
  bool body_started = false;
  // Decided once, at the first body piece, and true only for a 2xx status, so bodies of redirects
  // and error answers are read and dropped.
  bool deliver = false;
  // Set by a callback that stops the transfer; http_get reports it ahead of whatever code libcurl
  // returns.
  std::optional<std::string> abort_reason;
};

size_t on_header(char* data, size_t size, size_t count, void* user) {
  auto* transfer = static_cast<Transfer*>(user);
  std::string_view line(data, size * count);
  if (line == "\r\n" || line == "\n") transfer->headers_done = true;
  return size * count;
}

size_t on_write(char* data, size_t size, size_t count, void* user) {
  auto* transfer = static_cast<Transfer*>(user);
  size_t bytes = size * count;
  // The status is only known once the headers are in, so it is read here, at the first body piece.
  if (!transfer->body_started) {
    transfer->body_started = true;
    long status = 0;
    curl_easy_getinfo(transfer->handle, CURLINFO_RESPONSE_CODE, &status);
    transfer->deliver = status >= 200 && status <= 299;
    if (transfer->deliver && transfer->request->on_start) {
      curl_off_t length = -1;
      curl_easy_getinfo(transfer->handle, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
      transfer->request->on_start(length);
    }
  }
  if (!transfer->deliver || !transfer->request->on_body) return bytes;
  auto accepted = transfer->request->on_body(data, bytes);
  // Returning fewer bytes than given makes libcurl stop with a write error; the consumer's message
  // is kept so the caller sees it instead of that generic failure.
  if (!accepted) {
    transfer->abort_reason = accepted.error().message;
    return 0;
  }
  return bytes;
}

int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  auto* transfer = static_cast<Transfer*>(user);
  if (transfer->request->cancelled && transfer->request->cancelled->load()) {
    transfer->abort_reason = "已取消";
    return 1;
  }
  if (!transfer->headers_done && Clock::now() - transfer->started > transfer->header_timeout) {
    transfer->abort_reason = "等待服务器响应超时";
    return 1;
  }
  return 0;
}

// A pin applies only to HTTPS addresses and is looked up by host and port, so the same host on
// another port is verified by the system alone.
std::optional<std::string> pinned_key_for(const std::string& url, const HttpSettings& settings) {
  if (!settings.pinned_public_key) return std::nullopt;
  auto parsed = Url::parse(url);
  if (!parsed || parsed->scheme != "https") return std::nullopt;
  return settings.pinned_public_key(parsed->host_and_port());
}

bool is_redirect(long status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

}  // namespace

// Equal lengths plus strncasecmp over that length make a full case-insensitive match:
// "authorization" matches, but "Authorization-X" does not.
bool has_header(const HttpHeaders& headers, std::string_view name) {
  for (const auto& header : headers)
    if (header.first.size() == name.size() &&
        strncasecmp(header.first.c_str(), name.data(), name.size()) == 0)
      return true;
  return false;
}

Result<void> check_fetchable(const std::string& url) {
  auto parsed = Url::parse(url);
  if (!parsed) return Error{"地址无效：" + url};
  if (parsed->scheme != "http" && parsed->scheme != "https")
    return Error{"只支持 HTTP 或 HTTPS 地址：" + url};
  // Updates are code this program will run: off this machine they travel
  // over HTTPS only.
  if (parsed->scheme == "http" && !is_loopback_host(*parsed))
    return Error{"更新只能通过 HTTPS 获取：" + url};
  return {};
}

Result<HttpAnswer> http_get(const HttpGet& request, const HttpSettings& settings) {
  ensure_curl_initialized();
  std::unique_ptr<CURL, CurlHandleDeleter> handle(curl_easy_init());
  if (!handle) return Error{"无法创建 HTTP 客户端"};
  // Each hop gets whatever is left of one deadline; for example, a 600 000 ms total and a first
  // hop of 10 s leave 590 000 ms for the next hop's CURLOPT_TIMEOUT_MS.
  const auto deadline = Clock::now() + settings.total_timeout;
  std::string url = request.url;
  HttpHeaders headers = request.headers;

  for (int hop = 0;; ++hop) {
    if (auto allowed = check_fetchable(url); !allowed) return allowed.error();
    auto remaining = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (remaining.count() <= 0) return Error{"请求超时"};

    std::unique_ptr<curl_slist, CurlListDeleter> list;
    for (const auto& [name, value] : headers) {
      std::string line = name + ": " + value;
      // curl_slist_append returns the list head, which after the first node is the pointer already
      // owned; release then reset keeps the unique_ptr from freeing it, and on failure the old
      // list is still owned and freed on return.
      curl_slist* appended = curl_slist_append(list.get(), line.c_str());
      if (!appended) return Error{"内存不足"};
      list.release();
      list.reset(appended);
    }
    Transfer transfer;
    transfer.request = &request;
    transfer.handle = handle.get();
    transfer.started = Clock::now();
    transfer.header_timeout = settings.header_timeout;
    char error_text[CURL_ERROR_SIZE] = {};

    CURL* h = handle.get();
    curl_easy_setopt(h, CURLOPT_URL, url.c_str());
    if (auto pinned = pinned_key_for(url, settings)) {
      // A certificate the user trusted although the system does not: the
      // key decides, and nothing else is accepted.
      std::string pin = "sha256//" + *pinned;
      curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 0L);
      curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 0L);
      curl_easy_setopt(h, CURLOPT_PINNEDPUBLICKEY, pin.c_str());
    } else {
      curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
      curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
      // The handle is reused across hops, so both branches set all three options; otherwise a pin
      // set on an earlier hop would stay active.
      curl_easy_setopt(h, CURLOPT_PINNEDPUBLICKEY, nullptr);
    }
    // The CA file every OpenSSL program honours, when one is named.
    if (const char* ca_file = std::getenv("SSL_CERT_FILE"); ca_file && *ca_file)
      curl_easy_setopt(h, CURLOPT_CAINFO, ca_file);
    curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
    // An empty proxy string makes libcurl ignore proxy environment variables, so the connection
    // goes straight to the server.
    curl_easy_setopt(h, CURLOPT_PROXY, "");
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS,
                     static_cast<long>(settings.connect_timeout.count()));
    curl_easy_setopt(h, CURLOPT_MAXAGE_CONN,
                     static_cast<long>(settings.idle_timeout.count() / 1000));
    curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(remaining.count()));
    curl_easy_setopt(h, CURLOPT_BUFFERSIZE, 65536L);
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, list.get());
    curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, on_header);
    curl_easy_setopt(h, CURLOPT_HEADERDATA, &transfer);
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, on_write);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &transfer);
    curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, on_progress);
    curl_easy_setopt(h, CURLOPT_XFERINFODATA, &transfer);
    curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, error_text);

    CURLcode code = curl_easy_perform(h);
    // Checked first: an abort from a callback also produces a libcurl error code, and the
    // callback's message is the one to report.
    if (transfer.abort_reason) return Error{*transfer.abort_reason};
    if (code == CURLE_OPERATION_TIMEDOUT) return Error{"请求超时：" + url};
    if (code == CURLE_SSL_PINNEDPUBKEYNOTMATCH)
      return Error{"服务器的证书与已信任的证书不一致，已拒绝连接：" + url};
    if (code != CURLE_OK)
      return Error{std::string("网络错误：") +
                   (error_text[0] ? error_text : curl_easy_strerror(code))};

    long status = 0;
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
    char* location = nullptr;
    curl_easy_getinfo(h, CURLINFO_REDIRECT_URL, &location);
    if (!is_redirect(status) || !location) return HttpAnswer{status, url};

    // hop counts the redirects already followed: with max_redirects at 10, the eleventh redirect
    // answer (hop 10) is refused.
    if (hop + 1 > settings.max_redirects)
      return Error{"重定向次数过多（超过 " + std::to_string(settings.max_redirects) + " 次）"};
    auto from = Url::parse(url);
    auto to = Url::parse(location);
    if (!from || !to) return Error{std::string("重定向地址无效：") + location};
    // Once dropped, Authorization stays out for the rest of the chain, even if a later hop returns
    // to the first server.
    if (to->host_and_port() != from->host_and_port() ||
        (from->scheme == "https" && to->scheme == "http"))
      std::erase_if(headers,
                    [](const auto& header) { return has_header({header}, "Authorization"); });
    url = location;
  }
}

}  // namespace lumeno::updater
