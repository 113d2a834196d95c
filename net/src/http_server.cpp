#include "net/http_server.h"

// Boost 1.74's awaitable.hpp uses std::exchange without including <utility>.
#include <utility>

#include <fcntl.h>
#include <boost/asio.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <cstdio>
#include <iterator>
#include <mutex>
#include <optional>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <vector>

#include "request_framing.h"
#include "tls_context.h"

namespace lumeno::net {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace bhttp = beast::http;
using tcp = asio::ip::tcp;
using asio::awaitable;
using asio::use_awaitable;
using boost::system::error_code;

using Parser = bhttp::request_parser<bhttp::string_body>;

// Over TLS: browsers keep to https for this host for a year.
constexpr const char* kHsts = "max-age=31536000";

// Chunk extensions in one request, at most. We read none; past this they
// are only bytes that no other limit counts.
constexpr std::size_t kChunkExtensionBytes = 4096;

// A request the server refuses before any route sees it.
struct Refusal {
  int status;
  const char* message;
};

// Asio opens sockets without close-on-exec: a program started meanwhile
// (the updater's exchange, a restarted copy of ours) would keep the port
// and the connections open after we are gone.
void close_on_exec(int fd) {
  int flags = ::fcntl(fd, F_GETFD);
  if (flags >= 0) ::fcntl(fd, F_SETFD, flags | FD_CLOEXEC);
}

std::string_view text_of(beast::string_view text) {
  return {text.data(), text.size()};
}

bool is_parse_error(const error_code& ec) {
  return &ec.category() == &bhttp::make_error_code(bhttp::error::bad_method).category() &&
         ec != bhttp::error::end_of_stream && ec != bhttp::error::partial_message &&
         ec != bhttp::error::need_more;
}

// Percent-decodes a path; nullopt for a malformed escape.
std::optional<std::string> decode_path(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  auto hex = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      out.push_back(text[i]);
      continue;
    }
    if (i + 2 >= text.size()) return std::nullopt;
    int high = hex(text[i + 1]), low = hex(text[i + 2]);
    if (high < 0 || low < 0) return std::nullopt;
    out.push_back(static_cast<char>(high * 16 + low));
    i += 2;
  }
  return out;
}

// Where the body ends, as the head says. Beast's parser stops at less: it
// takes any codings before a final chunked as chunked alone, a length next
// to codings without chunked as the length, and chunked in HTTP/1.0.
std::optional<Refusal> check_framing(const Parser& parser) {
  const auto& head = parser.get();
  std::vector<std::string_view> codings;
  bool has_length = false;
  for (const auto& field : head) {
    if (field.name() == bhttp::field::transfer_encoding) codings.push_back(text_of(field.value()));
    if (field.name() == bhttp::field::content_length) has_length = true;
  }
  if (codings.empty()) return std::nullopt;
  // HTTP/1.0 has no transfer codings, so a front end of that version reads
  // the body to the length or the close (RFC 9112 6.1); and with both a
  // length and codings one front end goes by each (6.3).
  if (head.version() == 10) return Refusal{400, "HTTP/1.0 请求不能使用传输编码"};
  if (has_length) return Refusal{400, "Content-Length 与 Transfer-Encoding 不能同时出现"};
  switch (transfer_coding(codings)) {
    case TransferCoding::Unsupported:
      // Framed by the final chunked, but in codings we do not decode: the
      // body is never read, let alone acted on.
      return Refusal{501, "不支持的传输编码"};
    case TransferCoding::Chunked:
      // The parser must read the same framing as judged here.
      if (parser.chunked()) return std::nullopt;
      break;
    case TransferCoding::None:
    case TransferCoding::Malformed:
      break;
  }
  return Refusal{400, "传输编码无效"};
}

// Checks what the parser cannot: version, Host, framing, the number of
// fields, the form of the target.
std::optional<Refusal> check_head(const Parser& parser, const ServerLimits& limits) {
  const auto& head = parser.get();
  if (head.version() != 10 && head.version() != 11) return Refusal{505, "不支持的 HTTP 版本"};
  std::size_t fields = 0, hosts = 0;
  for (const auto& field : head) {
    ++fields;
    if (field.name() == bhttp::field::host) ++hosts;
    for (char c : field.value())
      if ((static_cast<unsigned char>(c) < 0x20 && c != '\t') || c == 0x7f)
        return Refusal{400, "请求头含有控制字符"};
  }
  if (fields > limits.header_fields) return Refusal{431, "请求头过多"};
  if (hosts > 1 || (head.version() == 11 && hosts == 0)) return Refusal{400, "缺少或重复的 Host"};
  if (auto refused = check_framing(parser)) return refused;
  auto target = head.target();
  bool asterisk = target == "*" && head.method() == bhttp::verb::options;
  if (!asterisk && (target.empty() || target.front() != '/')) return Refusal{400, "请求地址无效"};
  return std::nullopt;
}

Request to_request(Parser& parser, const std::string& peer, const TrustedProxies& proxies,
                   std::string path) {
  auto message = parser.release();
  Request request;
  request.method = std::string(message.method_string());
  request.path = std::move(path);
  request.target = std::string(message.target());
  for (const auto& field : message)
    request.headers.emplace_back(std::string(field.name_string()), std::string(field.value()));
  request.remote_addr = proxies.client(peer, request.headers);
  request.body = std::move(message.body());
  return request;
}

// The request's head, for the router's check before the body is read.
Request head_request(const Parser& parser, const std::string& peer, const TrustedProxies& proxies,
                     const std::string& path) {
  const auto& head = parser.get();
  Request request;
  request.method = std::string(head.method_string());
  request.path = path;
  request.target = std::string(head.target());
  for (const auto& field : head)
    request.headers.emplace_back(std::string(field.name_string()), std::string(field.value()));
  request.remote_addr = proxies.client(peer, request.headers);
  return request;
}

// The request's head alone, for the CORS headers of a refusal.
Request head_only(const Parser& parser, const std::string& remote) {
  Request request;
  const auto& head = parser.get();
  request.method = std::string(head.method_string());
  request.remote_addr = remote;
  if (auto origin = head.find(bhttp::field::origin); origin != head.end())
    request.headers.emplace_back("Origin", std::string(origin->value()));
  return request;
}

std::size_t field_count(const Parser& parser) {
  return static_cast<std::size_t>(std::distance(parser.get().begin(), parser.get().end()));
}

// Whether the parser refuses the bytes of a head that has not ended yet:
// a client that sends no HTTP at all is answered at once.
bool parser_refuses(std::string_view bytes, std::size_t header_bytes) {
  Parser probe;
  probe.header_limit(static_cast<std::uint32_t>(header_bytes));
  error_code ec;
  probe.put(asio::buffer(bytes.data(), bytes.size()), ec);
  return ec && ec != bhttp::error::need_more;
}

}  // namespace

struct HttpServer::Impl {
  // What a streaming reply waits on: woken by a new piece, by the client
  // going away, or by the server stopping.
  struct StreamWait {
    explicit StreamWait(const asio::any_io_executor& executor) : timer(executor) {}
    asio::steady_timer timer;
    bool peer_gone = false;
  };
  struct Connection {
    Connection(tcp::socket socket, std::string remote, std::shared_ptr<TlsContext> context)
        : remote(std::move(remote)), tls_context(std::move(context)) {
      if (tls_context)
        tls.emplace(std::move(socket), tls_context->ssl);
      else
        plain.emplace(std::move(socket));
    }
    // The TCP stream under TLS, or the plain one: deadlines and the socket.
    beast::tcp_stream& base() { return tls ? tls->next_layer() : *plain; }
    std::string remote;
    // The context the connection began with, kept while it lasts: a reload
    // changes what the next connections get.
    std::shared_ptr<TlsContext> tls_context;
    std::optional<beast::ssl_stream<beast::tcp_stream>> tls;
    std::optional<beast::tcp_stream> plain;
    std::weak_ptr<Connection> self;
    // Touched on the connection's strand only:
    bool idle = false;                  // waiting for the next request
    StreamWait* stream_wait = nullptr;  // sending a streaming reply
  };

  Impl(const Router& r, ServerLimits l, std::size_t io, std::size_t workers)
      : router(r),
        limits(l),
        io_threads(std::max<std::size_t>(io, 1)),
        pool(workers),
        acceptor(asio::make_strand(context)),
        guard(asio::make_work_guard(context)) {}

  const Router& router;
  ServerLimits limits;
  TrustedProxies proxies;  // set before bind(), read-only after
  std::size_t io_threads;
  asio::io_context context;
  asio::thread_pool pool;
  tcp::acceptor acceptor;
  std::optional<asio::executor_work_guard<asio::io_context::executor_type>> guard;

  std::mutex mutex;  // guards the members below
  bool stopping = false;
  std::unordered_map<Connection*, std::weak_ptr<Connection>> connections;
  std::shared_ptr<TlsContext> tls;  // for new connections; null: plain HTTP

  awaitable<void> accept_loop();
  awaitable<void> session(std::shared_ptr<Connection> connection);
  // Coroutines here take references to their caller's named objects: GCC 12
  // mishandles class objects passed to coroutines by value. Those that read
  // or write take the connection's stream, plain or TLS.
  template <class Stream>
  awaitable<void> serve(Connection& c, Stream& stream);
  template <class Stream>
  awaitable<std::size_t> read_head(Stream& stream, beast::flat_buffer& buffer, error_code& ec);
  std::optional<Response> read_refusal(const error_code& ec, const Parser& parser,
                                       const std::string& remote) const;
  template <class Stream>
  awaitable<void> send(Connection& c, Stream& stream, Response& response, unsigned version,
                       bool keep_alive, bool head, error_code& ec);
  template <class Stream>
  awaitable<void> send_stream(Connection& c, Stream& stream, Response& response, unsigned version,
                              bool head);
  template <class Stream>
  awaitable<void> refuse(Connection& c, Stream& stream, Response& response);
  template <class Stream>
  awaitable<void> linger(Connection& c, Stream& stream);
  std::chrono::milliseconds idle_timeout();
  void forget(Connection* connection);
  bool at_capacity();
  bool is_stopping();
  void begin_stop();
};

bool HttpServer::Impl::at_capacity() {
  std::lock_guard lock(mutex);
  return limits.max_connections != 0 && connections.size() >= limits.max_connections;
}

bool HttpServer::Impl::is_stopping() {
  std::lock_guard lock(mutex);
  return stopping;
}

std::chrono::milliseconds HttpServer::Impl::idle_timeout() {
  std::lock_guard lock(mutex);
  // Idle keep-alive connections give way once there are many of them.
  return connections.size() > limits.busy_connections ? limits.busy_idle_timeout
                                                      : limits.idle_timeout;
}

void HttpServer::Impl::forget(Connection* connection) {
  std::lock_guard lock(mutex);
  connections.erase(connection);
  if (stopping && connections.empty()) asio::post(context, [this] { guard.reset(); });
}

void HttpServer::Impl::begin_stop() {
  std::vector<std::shared_ptr<Connection>> open;
  {
    std::lock_guard lock(mutex);
    if (stopping) return;
    stopping = true;
    for (auto& [key, weak] : connections)
      if (auto connection = weak.lock()) open.push_back(std::move(connection));
    if (connections.empty()) guard.reset();
  }
  error_code ignored;
  acceptor.close(ignored);
  // Idle connections close now, and streaming replies end; busy ones close
  // after their answer.
  for (auto& connection : open)
    asio::post(connection->base().get_executor(), [connection] {
      if (connection->idle) connection->base().cancel();
      if (connection->stream_wait) connection->stream_wait->timer.cancel();
    });
}

awaitable<void> HttpServer::Impl::accept_loop() {
  for (;;) {
    error_code ec;
    if (at_capacity()) {
      // Full: further clients wait in the listen queue until one leaves.
      asio::steady_timer pause(context, std::chrono::milliseconds(50));
      co_await pause.async_wait(asio::redirect_error(use_awaitable, ec));
      if (!acceptor.is_open()) co_return;
      continue;
    }
    tcp::socket socket(asio::make_strand(context));
    co_await acceptor.async_accept(socket, asio::redirect_error(use_awaitable, ec));
    if (ec) {
      if (!acceptor.is_open()) co_return;
      // Out of descriptors, say: wait a little instead of spinning.
      asio::steady_timer pause(context, std::chrono::milliseconds(50));
      co_await pause.async_wait(asio::redirect_error(use_awaitable, ec));
      continue;
    }
    close_on_exec(socket.native_handle());
    socket.set_option(tcp::no_delay(true), ec);
    auto endpoint = socket.remote_endpoint(ec);
    std::string remote = ec ? std::string() : endpoint.address().to_string();
    std::shared_ptr<TlsContext> context;
    {
      std::lock_guard lock(mutex);
      context = tls;
    }
    auto connection =
        std::make_shared<Connection>(std::move(socket), std::move(remote), std::move(context));
    connection->self = connection;
    {
      std::lock_guard lock(mutex);
      if (stopping) co_return;
      connections.emplace(connection.get(), connection);
    }
    auto executor = connection->base().get_executor();
    asio::co_spawn(executor, session(std::move(connection)), asio::detached);
  }
}

awaitable<void> HttpServer::Impl::session(std::shared_ptr<Connection> connection) {
  try {
    if (connection->tls) {
      // The handshake runs on the connection's strand like any read, under
      // the deadline of a request's head: a client that never finishes it
      // holds its socket until then, and no thread. It counts as idle, so a
      // stop ends it at once.
      bool stopped = false;
      {
        std::lock_guard lock(mutex);
        stopped = stopping;
        connection->idle = true;
      }
      error_code ec;
      if (!stopped) {
        connection->base().expires_after(limits.request_deadline);
        co_await connection->tls->async_handshake(asio::ssl::stream_base::server,
                                                  asio::redirect_error(use_awaitable, ec));
      }
      connection->idle = false;
      if (!stopped && !ec) co_await serve(*connection, *connection->tls);
    } else {
      co_await serve(*connection, *connection->plain);
    }
  } catch (const std::exception& error) {
    std::fprintf(stderr, "[server] connection failed: %s\n", error.what());
  }
  error_code ignored;
  connection->base().socket().shutdown(tcp::socket::shutdown_both, ignored);
  connection->base().close();
  forget(connection.get());
}

template <class Stream>
awaitable<void> HttpServer::Impl::serve(Connection& c, Stream& stream) {
  beast::flat_buffer buffer(limits.header_bytes + 64 * 1024);
  std::optional<Response> refusal;  // a request refused before routing ends the connection
  for (;;) {
    error_code ec;
    if (buffer.size() == 0) {
      {
        std::lock_guard lock(mutex);
        if (stopping) co_return;
        c.idle = true;
      }
      c.base().expires_after(idle_timeout());
      std::size_t got = co_await stream.async_read_some(buffer.prepare(16 * 1024),
                                                        asio::redirect_error(use_awaitable, ec));
      c.idle = false;
      if (ec) co_return;  // closed, idle too long, or stopping
      buffer.commit(got);
    }

    // From the first byte, the whole request has one deadline.
    c.base().expires_after(limits.request_deadline);
    std::size_t head_end = co_await read_head(stream, buffer, ec);
    if (ec) co_return;  // closed, or too slow
    // The parser unfolds folded lines without a trace: they are looked for
    // in the bytes as they came.
    std::string_view head_bytes(static_cast<const char*>(buffer.data().data()),
                                std::min(head_end, buffer.size()));
    if (has_folded_line(head_bytes)) {
      refusal = router.refusal(Request{}, 400, "请求头不能折行");
      break;
    }

    // Chunk extensions mean nothing to us, but one the parser lets through
    // may end the chunk's line elsewhere for a front end.
    std::size_t extension_bytes = 0;
    auto check_chunk = [&extension_bytes](std::uint64_t, beast::string_view extensions,
                                          error_code& chunk_ec) {
      extension_bytes += extensions.size();
      if (extension_bytes > kChunkExtensionBytes || !chunk_extensions_valid(text_of(extensions)))
        chunk_ec = bhttp::error::bad_chunk_extension;
    };
    Parser parser;  // after the callback, which it holds by reference
    parser.header_limit(static_cast<std::uint32_t>(limits.header_bytes));
    parser.body_limit(limits.body_bytes);
    parser.on_chunk_header(check_chunk);
    co_await bhttp::async_read_header(stream, buffer, parser,
                                      asio::redirect_error(use_awaitable, ec));
    if (auto refused = read_refusal(ec, parser, c.remote)) {
      refusal = std::move(*refused);
      break;
    }
    if (ec) co_return;  // closed, or too slow

    if (auto refused = check_head(parser, limits)) {
      refusal = router.refusal(head_only(parser, c.remote), refused->status, refused->message);
      break;
    }
    auto target = parser.get().target();
    auto path =
        decode_path(std::string_view(target.data(), std::min(target.find('?'), target.size())));
    if (!path || path->find('\0') != std::string::npos) {
      refusal = router.refusal(head_only(parser, c.remote), 400, "请求地址无效");
      break;
    }
    if (router.has_head_check()) {
      if (auto refused = router.check_head(head_request(parser, c.remote, proxies, *path))) {
        refusal = std::move(*refused);
        break;
      }
    }

    if (!parser.is_done()) {
      auto expect = parser.get()[bhttp::field::expect];
      if (parser.get().version() == 11 && beast::iequals(expect, "100-continue")) {
        static constexpr std::string_view kContinue = "HTTP/1.1 100 Continue\r\n\r\n";
        co_await asio::async_write(stream, asio::buffer(kContinue.data(), kContinue.size()),
                                   asio::redirect_error(use_awaitable, ec));
        if (ec) co_return;
      }
      const std::size_t head_fields = field_count(parser);
      co_await bhttp::async_read(stream, buffer, parser, asio::redirect_error(use_awaitable, ec));
      if (auto refused = read_refusal(ec, parser, c.remote)) {
        refusal = std::move(*refused);
        break;
      }
      if (ec) co_return;
      // The parser adds the fields of a chunked body's trailer to the head,
      // past the checks above and the router's: a trailer is not taken.
      if (field_count(parser) != head_fields) {
        refusal = router.refusal(head_only(parser, c.remote), 400, "不接受分块正文的尾部字段");
        break;
      }
    }

    unsigned version = parser.get().version();
    bool keep_alive = parser.get().keep_alive();
    bool head = parser.get().method() == bhttp::verb::head;
    Request request = to_request(parser, c.remote, proxies, std::move(*path));
    Response response;
    if (router.is_inline(request)) {
      response = router.handle(request);
    } else {
      // Routes block (database, hashing): they run on the worker pool, and
      // this connection waits without holding an I/O thread.
      response = co_await asio::co_spawn(
          pool, [&]() -> awaitable<Response> { co_return router.handle(request); }, use_awaitable);
    }
    if (response.stream) {
      co_await send_stream(c, stream, response, version, head);
      co_return;
    }
    {
      std::lock_guard lock(mutex);
      if (stopping) keep_alive = false;
    }
    co_await send(c, stream, response, version, keep_alive, head, ec);
    if (ec || !keep_alive) co_return;
  }
  if (refusal) co_await refuse(c, stream, *refusal);
}

// Reads until the buffer holds the request's whole head, so that its bytes
// can be looked at as they came before the parser reads them. Gives where
// the head ends; npos when it has not, but the parser will refuse it (too
// long, no HTTP) or it folds a line already.
template <class Stream>
awaitable<std::size_t> HttpServer::Impl::read_head(Stream& stream, beast::flat_buffer& buffer,
                                                   error_code& ec) {
  std::size_t searched = 0;
  for (;;) {
    std::string_view bytes(static_cast<const char*>(buffer.data().data()), buffer.size());
    auto end = find_head_end(bytes, searched);
    if (end != std::string_view::npos) co_return end;
    if (bytes.size() > limits.header_bytes || has_folded_line(bytes) ||
        parser_refuses(bytes, limits.header_bytes))
      co_return std::string_view::npos;
    searched = bytes.size() < 3 ? 0 : bytes.size() - 3;
    std::size_t got = co_await stream.async_read_some(buffer.prepare(16 * 1024),
                                                      asio::redirect_error(use_awaitable, ec));
    if (ec) co_return std::string_view::npos;
    buffer.commit(got);
  }
}

// The answer to a read that failed on what the client sent; none when the
// client went away or was too slow. Once the head is read, the refusal
// carries the CORS headers its page needs to read it.
std::optional<Response> HttpServer::Impl::read_refusal(const error_code& ec, const Parser& parser,
                                                       const std::string& remote) const {
  if (ec == bhttp::error::header_limit)
    return router.refusal(head_only(parser, remote), 431, "请求头过大");
  if (ec == bhttp::error::body_limit)
    return router.refusal(head_only(parser, remote), 413, "请求体超过 1 MiB");
  if (!is_parse_error(ec)) return std::nullopt;
  Request head = parser.is_header_done() ? head_only(parser, remote) : Request{};
  if (ec == bhttp::error::bad_chunk_extension) return router.refusal(head, 400, "分块扩展无效");
  return router.refusal(head, 400, "请求格式错误");
}

template <class Stream>
awaitable<void> HttpServer::Impl::send(Connection& c, Stream& stream, Response& response,
                                       unsigned version, bool keep_alive, bool head,
                                       error_code& ec) {
  c.base().expires_after(limits.write_deadline);
  auto fill = [&](auto& message) {
    for (auto& [name, value] : response.headers) message.set(name, value);
    if (c.tls) message.set(bhttp::field::strict_transport_security, kHsts);
    message.keep_alive(keep_alive);
  };
  if (response.file && !head) {
    bhttp::response<bhttp::file_body> message{static_cast<bhttp::status>(response.status), version};
    message.body().open(response.file->path().c_str(), beast::file_mode::scan, ec);
    if (ec) {
      std::fprintf(stderr, "[server] cannot open %s\n", response.file->path().c_str());
      response = envelope(500, nullptr, "服务器内部错误");
      response.file.reset();
      ec = {};
    } else {
      fill(message);
      message.prepare_payload();
      co_await bhttp::async_write(stream, message, asio::redirect_error(use_awaitable, ec));
      co_return;
    }
  }
  if (response.shared_body && !head) {
    bhttp::response<bhttp::span_body<const char>> message{
        static_cast<bhttp::status>(response.status), version};
    fill(message);
    message.body() = {response.shared_body->data(), response.shared_body->size()};
    message.prepare_payload();
    co_await bhttp::async_write(stream, message, asio::redirect_error(use_awaitable, ec));
    co_return;
  }
  bhttp::response<bhttp::string_body> message{static_cast<bhttp::status>(response.status), version};
  fill(message);
  std::uint64_t size = response.file          ? response.file->size()
                       : response.shared_body ? response.shared_body->size()
                                              : response.body.size();
  if (!head) message.body() = std::move(response.body);
  message.prepare_payload();
  if (head && response.status != 204 && response.status != 304) message.content_length(size);
  co_await bhttp::async_write(stream, message, asio::redirect_error(use_awaitable, ec));
}

template <class Stream>
awaitable<void> HttpServer::Impl::send_stream(Connection& c, Stream& stream, Response& response,
                                              unsigned version, bool head) {
  struct EndsTheStream {
    std::shared_ptr<StreamBody> body;
    ~EndsTheStream() { body->end(); }
  } guard{response.stream};
  StreamBody& body = *guard.body;

  error_code ec;
  bhttp::response<bhttp::empty_body> message{static_cast<bhttp::status>(response.status), version};
  for (auto& [name, value] : response.headers) message.set(name, value);
  if (c.tls) message.set(bhttp::field::strict_transport_security, kHsts);
  message.keep_alive(false);
  const bool chunked = version == 11;
  if (chunked) message.chunked(true);
  bhttp::response_serializer<bhttp::empty_body> serializer{message};
  c.base().expires_after(limits.write_deadline);
  co_await bhttp::async_write_header(stream, serializer, asio::redirect_error(use_awaitable, ec));
  if (ec || head) co_return;

  auto executor = c.base().get_executor();
  auto wait = std::make_shared<StreamWait>(executor);
  body.set_waker([executor, weak = std::weak_ptr<StreamWait>(wait)] {
    asio::post(executor, [weak] {
      if (auto woken = weak.lock()) woken->timer.cancel();
    });
  });
  if (is_stopping()) co_return;
  c.stream_wait = wait.get();
  // Nothing is expected from the client: its socket turning readable means
  // it has gone.
  c.base().socket().async_wait(tcp::socket::wait_read,
                               [connection = c.self.lock(), wait](const error_code&) {
                                 wait->peer_gone = true;
                                 wait->timer.cancel();
                               });

  for (;;) {
    bool closed = false;
    std::string batch;
    for (auto& piece : body.take(closed)) batch += piece;
    if (batch.empty() && !closed) {
      if (wait->peer_gone) break;
      // A stop ends the reply properly (what was queued, then its end).
      closed = is_stopping();
    }
    if (batch.empty() && !closed) {
      // A piece cancels the wait; so do the client leaving and a stop.
      wait->timer.expires_after(body.keep_alive_every());
      error_code waited;
      co_await wait->timer.async_wait(asio::redirect_error(use_awaitable, waited));
      if (waited) continue;
      batch = body.keep_alive();
    }
    if (!batch.empty()) {
      c.base().expires_after(limits.write_deadline);
      if (chunked)
        co_await asio::async_write(stream, bhttp::make_chunk(asio::buffer(batch)),
                                   asio::redirect_error(use_awaitable, ec));
      else
        co_await asio::async_write(stream, asio::buffer(batch),
                                   asio::redirect_error(use_awaitable, ec));
      if (ec) break;
    }
    if (closed) {
      if (chunked) {
        c.base().expires_after(limits.write_deadline);
        co_await asio::async_write(stream, bhttp::make_chunk_last(),
                                   asio::redirect_error(use_awaitable, ec));
      }
      break;
    }
  }
  c.stream_wait = nullptr;
  c.base().socket().cancel(ec);  // ends the watch
}

template <class Stream>
awaitable<void> HttpServer::Impl::refuse(Connection& c, Stream& stream, Response& response) {
  error_code ec;
  co_await send(c, stream, response, 11, false, false, ec);
  if (!ec) co_await linger(c, stream);
}

// Closes the sending side and reads what the client still sends for a
// moment, so that a client still writing a refused body reads the refusal
// instead of a reset connection.
template <class Stream>
awaitable<void> HttpServer::Impl::linger(Connection& c, Stream& stream) {
  error_code ec;
  c.base().socket().shutdown(tcp::socket::shutdown_send, ec);
  c.base().expires_after(std::chrono::seconds(2));
  std::vector<char> scratch(16 * 1024);
  std::size_t drained = 0;
  while (!ec && drained < 8 * 1024 * 1024)
    drained += co_await stream.async_read_some(asio::buffer(scratch),
                                               asio::redirect_error(use_awaitable, ec));
}

HttpServer::HttpServer(const Router& router, ServerLimits limits, std::size_t io_threads,
                       std::size_t worker_threads)
    : m_impl(std::make_unique<Impl>(router, limits, io_threads, worker_threads)) {}

HttpServer::~HttpServer() {
  stop();
  m_impl->pool.join();
}

int HttpServer::bind(const std::string& host, int port) {
  error_code ec;
  auto address = asio::ip::make_address(host, ec);
  if (ec) return -1;
  tcp::endpoint endpoint(address, static_cast<unsigned short>(port));
  auto& acceptor = m_impl->acceptor;
  acceptor.open(endpoint.protocol(), ec);
  if (!ec) close_on_exec(acceptor.native_handle());
  if (!ec) acceptor.set_option(tcp::acceptor::reuse_address(true), ec);
  if (!ec) acceptor.bind(endpoint, ec);
  if (!ec) acceptor.listen(asio::socket_base::max_listen_connections, ec);
  if (ec) {
    acceptor.close(ec);
    return -1;
  }
  asio::co_spawn(acceptor.get_executor(), m_impl->accept_loop(), asio::detached);
  return acceptor.local_endpoint().port();
}

bool HttpServer::run() {
  if (!m_impl->acceptor.is_open()) return false;
  m_running = true;
  std::vector<std::thread> threads;
  for (std::size_t i = 1; i < m_impl->io_threads; ++i)
    threads.emplace_back([this] { m_impl->context.run(); });
  m_impl->context.run();
  for (auto& thread : threads) thread.join();
  m_running = false;
  return true;
}

void HttpServer::set_trusted_proxies(TrustedProxies proxies) {
  m_impl->proxies = std::move(proxies);
}

void HttpServer::set_tls(std::shared_ptr<TlsContext> context) {
  std::lock_guard lock(m_impl->mutex);
  m_impl->tls = std::move(context);
}

void HttpServer::stop() {
  // On the acceptor's strand, where the accept loop runs.
  asio::post(m_impl->acceptor.get_executor(), [impl = m_impl.get()] { impl->begin_stop(); });
}

}  // namespace lumeno::net
