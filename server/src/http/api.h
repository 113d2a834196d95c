#pragma once

// The /web/ route wrapper: every handler runs parse → (sign-in) → one
// transaction → envelope, and every failure becomes an envelope with the
// matching HTTP status. Handlers only compute the `data` member.

#include <httplib.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "http/auth.h"
#include "http/cors.h"
#include "http/reply_cache.h"
#include "model/datetime.h"
#include "store/database.h"

namespace lumeno::http {

using json = nlohmann::json;

// A failure answered to the caller: an HTTP status and a message that says
// what was wrong. Thrown inside handlers and caught by the route wrapper.
class ApiError : public std::exception {
 public:
  ApiError(int status, std::string message) : m_status(status), m_message(std::move(message)) {}
  int status() const { return m_status; }
  const char* what() const noexcept override { return m_message.c_str(); }

 private:
  int m_status;
  std::string m_message;
};

[[noreturn]] void bad_request(std::string message);
[[noreturn]] void not_found(std::string message = "记录不存在");
[[noreturn]] void conflict(std::string message);

// A binary reply (the spreadsheet export) sent instead of an envelope.
struct FileReply {
  std::string bytes;
  std::string content_type;
  std::string filename;
};

struct Context {
  Context(const httplib::Request& r, const json& b) : request(r), body(b) {}
  const httplib::Request& request;
  const json& body;
  store::Connection* db = nullptr;   // null for routes that manage their own transactions
  std::int64_t user_id = 0;          // 0 on routes that need no sign-in
  std::int64_t now = 0;              // the request's time, from the service clock
  json extras = json::object();      // members sent beside `data` (data1, data2)
  std::string message = "操作成功";  // the envelope's msg
  // When set, the `data` member as ready JSON text (long lists written
  // straight from the rows); the handler's returned json is then unused.
  std::optional<std::string> raw_data;
  std::optional<FileReply> file;
};

enum class Access { Public, User };
// Read and Write run the handler inside one transaction; Own leaves the
// handler without a connection, for work that must not hold one (hashing).
enum class Mode { Read, Write, Own };

using Handler = std::function<json(Context&)>;
// Checks a request body and returns the canonical text of what it asks for:
// two bodies with the same key must get the same reply.
using CacheKey = std::function<std::string(const json& body)>;

// Everything the route files share; owned by the Service.
struct Shared {
  store::Pool& pool;
  model::Clock clock;
  PasswordHasher& passwords;
  LoginThrottle& throttle;
  SessionCache& sessions;
  ReplyCache& replies;
  std::filesystem::path data_dir;
};

class Api {
 public:
  Api(httplib::Server& server, Shared& shared, const OriginPolicy& origins)
      : m_server(server), m_shared(shared), m_origins(origins) {}

  void post(const std::string& path, Access access, Mode mode, Handler handler);
  void get(const std::string& path, Access access, Handler handler);
  // A signed-in read whose reply (a raw_data list) is kept per user and
  // request key until the user's next write.
  void post_cached(const std::string& path, CacheKey key, Handler handler);

  Shared& shared() { return m_shared; }
  httplib::Server& server() { return m_server; }

  // Runs `work` inside one transaction on a pooled connection.
  template <class F>
  auto read(F&& work) {
    auto lease = m_shared.pool.acquire();
    store::Transaction transaction(*lease, store::Transaction::Kind::Read);
    auto result = work(*lease);
    transaction.commit();
    return result;
  }
  template <class F>
  auto write(F&& work) {
    std::lock_guard writer(m_shared.pool.write_mutex());
    auto lease = m_shared.pool.acquire();
    store::Transaction transaction(*lease, store::Transaction::Kind::Write);
    auto result = work(*lease);
    transaction.commit();
    return result;
  }

 private:
  void serve(const httplib::Request& request, httplib::Response& response, Access access, Mode mode,
             const Handler& handler, const CacheKey* cache_key = nullptr);

  httplib::Server& m_server;
  Shared& m_shared;
  const OriginPolicy& m_origins;
};

// Writes the envelope {code, data, msg} (plus extras) with the given status.
void send_envelope(httplib::Response& response, int status, json data, const std::string& message,
                   const json& extras = json::object());

// The envelope around `data` that is JSON text already; `data` becomes it.
std::string envelope_text(std::string data, const std::string& message);

// Paging of list queries: pageNum from 1, pageSize 1..1000. A missing
// pageSize lists up to `default_size` rows.
struct Page {
  std::int64_t num = 1;
  std::int64_t size = 0;
  std::int64_t offset() const { return (num - 1) * size; }
};
Page read_page(const json& body, std::int64_t default_size = 1000);
json paged(json rows, std::int64_t total, const Page& page);
// The same object as JSON text around rows that are JSON text already.
std::string paged_text(std::string rows, std::int64_t total, const Page& page);

}  // namespace lumeno::http
