#include "http/api.h"

#include <cstdio>

#include "model/json_text.h"

namespace lumeno::http {
namespace {

constexpr const char* kJson = "application/json; charset=utf-8";

}  // namespace

void bad_request(std::string message) {
  throw ApiError(400, std::move(message));
}
void not_found(std::string message) {
  throw ApiError(404, std::move(message));
}
void conflict(std::string message) {
  throw ApiError(409, std::move(message));
}

std::string envelope_text(std::string data, const std::string& message) {
  // Wrapped in place: the data text is the bulk of the reply.
  data.insert(0, "{\"code\":200,\"data\":");
  data.append(",\"msg\":");
  model::append_json_string(data, message);
  data.push_back('}');
  return data;
}

void Api::post(const std::string& path, Access access, Mode mode, Handler handler) {
  m_router.add("POST", path,
               [this, access, mode, handler = std::move(handler)](const net::Request& request,
                                                                  const net::Captures&) {
                 return serve(request, access, mode, handler);
               });
}

void Api::post_cached(const std::string& path, CacheKey key, Handler handler) {
  m_router.add("POST", path,
               [this, key = std::move(key), handler = std::move(handler)](
                   const net::Request& request, const net::Captures&) {
                 return serve(request, Access::User, Mode::Single, handler, &key);
               });
}

void Api::get(const std::string& path, Access access, Handler handler) {
  m_router.add("GET", path,
               [this, access, handler = std::move(handler)](const net::Request& request,
                                                            const net::Captures&) {
                 return serve(request, access, Mode::Read, handler);
               });
}

net::Response Api::serve(const net::Request& request, Access access, Mode mode,
                         const Handler& handler, const CacheKey* cache_key) {
  try {
    // A browser page of an origin we do not serve gets nothing done here,
    // not even a sign-in attempt; the missing CORS headers alone would only
    // hide the answer from it.
    if (const std::string* origin = request.header("Origin"); origin && !m_origins.allows(*origin))
      bad_request("不允许的来源");

    json body = json::object();
    if (!request.body.empty()) {
      body = json::parse(request.body, nullptr, false);
      if (body.is_discarded()) bad_request("请求体不是合法的 JSON");
      if (!body.is_object()) bad_request("请求体必须是 JSON 对象");
    }

    Context context{request, body};
    context.now = m_shared.clock();
    const std::string token = request.header_or_empty("Authorization");

    // A session seen before needs no query; others are looked up inside the
    // request's transaction.
    std::uint64_t session_epoch = 0;
    if (access == Access::User) {
      session_epoch = m_shared.sessions.epoch();
      context.user_id = m_shared.sessions.find(token, context.now).value_or(0);
    }
    auto authenticate = [&](store::Connection& db) {
      if (access == Access::Public || context.user_id != 0) return;
      auto user = m_shared.sessions.resolve(db, token, context.now, session_epoch);
      if (!user) throw ApiError(401, "未登录或登录已过期");
      context.user_id = *user;
    };

    // A cached read: the key is checked only once the caller is known, so
    // that a signed-out caller gets 401 whatever the body holds. The
    // generation is taken before the transaction starts (see ReplyCache).
    std::string key;
    std::optional<std::uint64_t> generation;
    if (cache_key && context.user_id != 0 && m_shared.replies.keeps(0)) {
      key = (*cache_key)(body);
      if (auto reply = m_shared.replies.find(context.user_id, key)) {
        net::Response response;
        response.shared_body = std::move(reply);
        response.set_header("Content-Type", kJson);
        return response;
      }
      generation = m_shared.replies.generation(context.user_id);
    }

    std::optional<Reply> reply;
    // Every write of a signed-in user moves that user's cached replies on;
    // declared here so that it ends after the transaction.
    std::optional<WriteMark> write_mark;
    if (mode == Mode::Own) {
      if (access == Access::User)
        read([&](store::Connection& db) {
          authenticate(db);
          return 0;
        });
      reply = handler(context);
    } else {
      auto run = [&](store::Connection& db) {
        context.db = &db;
        authenticate(db);
        if (mode == Mode::Write && context.user_id != 0)
          write_mark.emplace(m_shared.replies, context.user_id);
        return handler(context);
      };
      if (mode == Mode::Write)
        reply = write(run);
      else
        reply = read(run, mode == Mode::Single ? store::TransactionKind::Single
                                               : store::TransactionKind::Read);
    }
    write_mark.reset();
    return respond(std::move(*reply), context.user_id, key, generation);
  } catch (const ApiError& error) {
    return net::envelope(error.status(), nullptr, error.what());
  } catch (const store::UnavailableError& error) {
    // The client retries 5xx; the pool reconnects when the database is back.
    std::fprintf(stderr, "[server] %s %s: database unavailable: %s\n", request.method.c_str(),
                 request.path.c_str(), error.what());
    return net::envelope(503, nullptr, "数据库暂时不可用，请稍后再试");
  } catch (const store::ConflictError&) {
    return net::envelope(409, nullptr, "记录已存在");
  } catch (const std::exception& error) {
    std::fprintf(stderr, "[server] %s %s failed: %s\n", request.method.c_str(),
                 request.path.c_str(), error.what());
    return net::envelope(500, nullptr, "服务器内部错误");
  }
}

net::Response Api::respond(Reply reply, std::int64_t user_id, const std::string& key,
                           std::optional<std::uint64_t> generation) {
  net::Response response;
  if (reply.m_file) {
    response.file = std::move(reply.m_file);
    response.set_header("Content-Type", std::move(reply.m_content_type));
    response.set_header("Content-Disposition", "attachment; filename=\"" + reply.m_filename + "\"");
    return response;
  }
  if (reply.m_text) {
    std::string text = envelope_text(std::move(*reply.m_text), reply.m_message);
    // A reply the cache keeps is shared with it, not copied.
    if (generation && m_shared.replies.keeps(text.size())) {
      auto shared = std::make_shared<const std::string>(std::move(text));
      m_shared.replies.store(user_id, key, *generation, shared);
      response.shared_body = std::move(shared);
      response.set_header("Content-Type", kJson);
      return response;
    }
    response.set_content(std::move(text), kJson);
    return response;
  }
  return net::envelope(200, std::move(reply.m_data), reply.m_message, reply.m_extras);
}

json paged(json rows, std::int64_t total, const Page& page) {
  json result = json::object();
  result["data"] = std::move(rows);
  result["recordCounts"] = total;
  result["pageSize"] = page.size;
  result["pageNum"] = page.num;
  return result;
}

std::string paged_text(std::string rows, std::int64_t total, const Page& page) {
  std::string out = std::move(rows);
  out.insert(0, "{\"data\":");
  out.append(",\"recordCounts\":");
  model::append_json_number(out, total);
  out.append(",\"pageSize\":");
  model::append_json_number(out, page.size);
  out.append(",\"pageNum\":");
  model::append_json_number(out, page.num);
  out.push_back('}');
  return out;
}

}  // namespace lumeno::http
