#pragma once

// The /web/ endpoints: every handler runs parse → (sign-in) → one
// transaction → reply, and every failure becomes an envelope with the
// matching HTTP status. A handler returns one Reply: JSON data, data that is
// JSON text already, or a file.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "http/auth.h"
#include "http/reply_cache.h"
#include "model/datetime.h"
#include "model/fields.h"
#include "model/result.h"
#include "net/message.h"
#include "net/router.h"
#include "store/database.h"

namespace lumeno::http {

using json = nlohmann::json;
using model::Page;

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

// The value of a model result, or a 400 naming the member that is wrong.
template <class T>
T take(model::Result<T> result) {
  if (!result) bad_request(result.error().message);
  return std::move(*result);
}

// What a handler answers.
class Reply {
 public:
  // The envelope around `data`.
  static Reply data(json data) {
    Reply reply;
    reply.m_data = std::move(data);
    return reply;
  }
  // The envelope around `text`, which is JSON text already (long lists are
  // written straight from the rows). The text may go on past the data's
  // value with further members of the envelope (`[…],"data1":[…]`), so that
  // a reply of several long lists is written into one string.
  static Reply data_text(std::string text) {
    Reply reply;
    reply.m_text = std::move(text);
    return reply;
  }
  // The file itself instead of an envelope, as an attachment.
  static Reply file(std::shared_ptr<net::FileBody> file, std::string content_type,
                    std::string filename) {
    Reply reply;
    reply.m_file = std::move(file);
    reply.m_content_type = std::move(content_type);
    reply.m_filename = std::move(filename);
    return reply;
  }
  // A member of the envelope beside `data` (data1, data2).
  Reply&& with(const std::string& key, json value) && {
    m_extras[key] = std::move(value);
    return std::move(*this);
  }
  Reply&& message(std::string message) && {
    m_message = std::move(message);
    return std::move(*this);
  }

 private:
  friend class Api;
  Reply() = default;
  json m_data;
  std::optional<std::string> m_text;
  std::shared_ptr<net::FileBody> m_file;
  std::string m_content_type, m_filename;
  json m_extras = json::object();
  std::string m_message = "操作成功";
};

struct Context {
  Context(const net::Request& r, const json& b) : request(r), body(b) {}
  const net::Request& request;
  const json& body;
  store::Connection* db = nullptr;  // null for routes that manage their own transactions
  std::int64_t user_id = 0;         // 0 on routes that need no sign-in
  std::int64_t now = 0;             // the request's time, from the service clock
};

enum class Access { Public, User };
// Read and Write run the handler inside one transaction; Single is a read
// answered by one statement, which needs no transaction around it (see
// store::TransactionKind); Own leaves the handler without a connection, for
// work that must not hold one (hashing).
enum class Mode { Read, Single, Write, Own };

using Handler = std::function<Reply(Context&)>;
// Checks a request body and returns the canonical text of what it asks for:
// two bodies with the same key must get the same reply.
using CacheKey = std::function<std::string(const json& body)>;

// Everything the route files share; owned by the Service.
struct Shared {
  store::Pool& pool;
  model::Clock clock;
  PasswordHasher& passwords;
  LoginThrottle& throttle;
  RegistrationLimit& registrations;
  SessionCache& sessions;
  ReplyCache& replies;
  std::filesystem::path data_dir;
};

class Api {
 public:
  Api(net::Router& router, Shared& shared, const net::OriginPolicy& origins)
      : m_router(router), m_shared(shared), m_origins(origins) {}

  void post(const std::string& path, Access access, Mode mode, Handler handler);
  void get(const std::string& path, Access access, Handler handler);
  // A signed-in read whose reply (a data_text list) is kept per user and
  // request key until the user's next write; the handler answers with one
  // statement (Mode::Single).
  void post_cached(const std::string& path, CacheKey key, Handler handler);

  Shared& shared() { return m_shared; }
  net::Router& router() { return m_router; }

  // Runs `work` inside one read transaction.
  template <class F>
  auto read(F&& work, store::TransactionKind kind = store::TransactionKind::Read) {
    auto lease = m_shared.pool.acquire_reader();
    store::Transaction transaction(*lease, kind);
    auto result = work(*lease);
    transaction.commit();
    return result;
  }
  // Runs `work` inside one write transaction on the writer connection.
  template <class F>
  auto write(F&& work) {
    using Result = decltype(work(std::declval<store::Connection&>()));
    if constexpr (std::is_void_v<Result>) {
      write([&](store::Connection& db) {
        work(db);
        return true;
      });
    } else {
      std::optional<Result> result;
      m_shared.pool.run_write([&](store::Connection& db) {
        store::Transaction transaction(db, store::Transaction::Kind::Write);
        result.emplace(work(db));
        transaction.commit();
      });
      return std::move(*result);
    }
  }

 private:
  net::Response serve(const net::Request& request, Access access, Mode mode, const Handler& handler,
                      const CacheKey* cache_key = nullptr);
  net::Response respond(Reply reply, std::int64_t user_id, const std::string& key,
                        std::optional<std::uint64_t> generation);

  net::Router& m_router;
  Shared& m_shared;
  const net::OriginPolicy& m_origins;
};

// The envelope around `data` that is JSON text already (see
// Reply::data_text); `data` becomes it.
std::string envelope_text(std::string data, const std::string& message);

json paged(json rows, std::int64_t total, const Page& page);
// The same object as JSON text around rows that are JSON text already.
std::string paged_text(std::string rows, std::int64_t total, const Page& page);

}  // namespace lumeno::http
