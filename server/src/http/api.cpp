#include "http/api.h"

#include <cstdio>

#include "http/fields.h"
#include "http/json_text.h"

namespace lumeno::http {

void bad_request(std::string message) {
  throw ApiError(400, std::move(message));
}
void not_found(std::string message) {
  throw ApiError(404, std::move(message));
}
void conflict(std::string message) {
  throw ApiError(409, std::move(message));
}

void send_envelope(httplib::Response& response, int status, json data, const std::string& message,
                   const json& extras) {
  json envelope = json::object();
  envelope["code"] = status;
  envelope["data"] = std::move(data);
  envelope["msg"] = message;
  for (const auto& [key, value] : extras.items()) envelope[key] = value;
  response.status = status;
  response.set_content(envelope.dump(-1, ' ', false, json::error_handler_t::replace),
                       "application/json; charset=utf-8");
}

std::string envelope_text(std::string data, const std::string& message) {
  // Wrapped in place: the data text is the bulk of the reply.
  data.insert(0, "{\"code\":200,\"data\":");
  data.append(",\"msg\":");
  append_json_string(data, message);
  data.push_back('}');
  return data;
}

void Api::post(const std::string& path, Access access, Mode mode, Handler handler) {
  m_server.Post(path, [this, access, mode, handler = std::move(handler)](
                          const httplib::Request& request, httplib::Response& response) {
    serve(request, response, access, mode, handler);
  });
}

void Api::post_cached(const std::string& path, CacheKey key, Handler handler) {
  m_server.Post(path, [this, key = std::move(key), handler = std::move(handler)](
                          const httplib::Request& request, httplib::Response& response) {
    serve(request, response, Access::User, Mode::Read, handler, &key);
  });
}

void Api::get(const std::string& path, Access access, Handler handler) {
  m_server.Get(path, [this, access, handler = std::move(handler)](const httplib::Request& request,
                                                                  httplib::Response& response) {
    serve(request, response, access, Mode::Read, handler);
  });
}

void Api::serve(const httplib::Request& request, httplib::Response& response, Access access,
                Mode mode, const Handler& handler, const CacheKey* cache_key) {
  constexpr const char* kJson = "application/json; charset=utf-8";
  try {
    // A browser page of an origin we do not serve gets nothing done here,
    // not even a sign-in attempt; the missing CORS headers alone would only
    // hide the answer from it.
    if (request.has_header("Origin") && !m_origins.allows(request.get_header_value("Origin")))
      bad_request("不允许的来源");

    json body = json::object();
    if (!request.body.empty()) {
      body = json::parse(request.body, nullptr, false);
      if (body.is_discarded()) bad_request("请求体不是合法的 JSON");
      if (!body.is_object()) bad_request("请求体必须是 JSON 对象");
    }

    Context context{request, body};
    context.now = m_shared.clock();
    const std::string token = request.get_header_value("Authorization");

    // A session seen before needs no query; others are looked up inside the
    // request's transaction.
    if (access == Access::User)
      context.user_id = m_shared.sessions.find(token, context.now).value_or(0);
    auto authenticate = [&](store::Connection& db) {
      if (access == Access::Public || context.user_id != 0) return;
      auto user = m_shared.sessions.resolve(db, token, context.now);
      if (!user) throw ApiError(401, "未登录或登录已过期");
      context.user_id = *user;
    };

    // A cached read: the key is checked only once the caller is known, so
    // that a signed-out caller gets 401 whatever the body holds. The
    // generation is taken before the transaction starts (see ReplyCache).
    std::string key;
    std::optional<std::uint64_t> generation;
    if (cache_key && context.user_id != 0) {
      key = (*cache_key)(body);
      if (auto reply = m_shared.replies.find(context.user_id, key)) {
        response.status = 200;
        response.set_content(*reply, kJson);
        return;
      }
      generation = m_shared.replies.generation(context.user_id);
    }

    json data;
    // Every write of a signed-in user moves that user's cached replies on;
    // declared here so that it ends after the transaction.
    std::optional<WriteMark> write_mark;
    if (mode == Mode::Own) {
      if (access == Access::User)
        read([&](store::Connection& db) {
          authenticate(db);
          return 0;
        });
      data = handler(context);
    } else {
      auto run = [&](store::Connection& db) {
        context.db = &db;
        authenticate(db);
        if (mode == Mode::Write && context.user_id != 0)
          write_mark.emplace(m_shared.replies, context.user_id);
        return handler(context);
      };
      data = mode == Mode::Write ? write(run) : read(run);
    }
    write_mark.reset();

    if (context.file) {
      response.status = 200;
      response.set_header("Content-Disposition",
                          "attachment; filename=\"" + context.file->filename + "\"");
      response.set_content(std::move(context.file->bytes), context.file->content_type);
      return;
    }
    if (context.raw_data) {
      auto text = std::make_shared<const std::string>(
          envelope_text(std::move(*context.raw_data), context.message));
      if (generation) m_shared.replies.store(context.user_id, key, *generation, text);
      response.status = 200;
      response.set_content(*text, kJson);
      return;
    }
    send_envelope(response, 200, std::move(data), context.message, context.extras);
  } catch (const ApiError& error) {
    send_envelope(response, error.status(), nullptr, error.what());
  } catch (const std::exception& error) {
    std::fprintf(stderr, "[server] %s %s failed: %s\n", request.method.c_str(),
                 request.path.c_str(), error.what());
    send_envelope(response, 500, nullptr, "服务器内部错误");
  }
}

Page read_page(const json& body, std::int64_t default_size) {
  Page page;
  page.num = opt_integer(body, "pageNum").value_or(1);
  page.size = opt_integer(body, "pageSize").value_or(default_size);
  if (page.num < 1) bad_request("pageNum 必须从 1 开始");
  if (page.num > 1000000) bad_request("pageNum 过大");
  if (page.size < 1 || page.size > 1000) bad_request("pageSize 必须在 1 到 1000 之间");
  return page;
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
  append_json_number(out, total);
  out.append(",\"pageSize\":");
  append_json_number(out, page.size);
  out.append(",\"pageNum\":");
  append_json_number(out, page.num);
  out.push_back('}');
  return out;
}

}  // namespace lumeno::http
