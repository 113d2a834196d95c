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

void Api::post(const std::string& path, Access access, Mode mode, Handler handler) {
  m_server.Post(path, [this, access, mode, handler = std::move(handler)](
                          const httplib::Request& request, httplib::Response& response) {
    serve(request, response, access, mode, handler);
  });
}

void Api::get(const std::string& path, Access access, Handler handler) {
  m_server.Get(path, [this, access, handler = std::move(handler)](const httplib::Request& request,
                                                                  httplib::Response& response) {
    serve(request, response, access, Mode::Read, handler);
  });
}

void Api::serve(const httplib::Request& request, httplib::Response& response, Access access,
                Mode mode, const Handler& handler) {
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

    auto authenticate = [&](store::Connection& db) {
      if (access == Access::Public) return;
      auto user = resolve_session(db, request.get_header_value("Authorization"), context.now);
      if (!user) throw ApiError(401, "未登录或登录已过期");
      context.user_id = *user;
    };

    json data;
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
        return handler(context);
      };
      data = mode == Mode::Write ? write(run) : read(run);
    }

    if (context.file) {
      response.status = 200;
      response.set_header("Content-Disposition",
                          "attachment; filename=\"" + context.file->filename + "\"");
      response.set_content(std::move(context.file->bytes), context.file->content_type);
      return;
    }
    if (context.raw_data) {
      // Wrapped in place: the list text is the bulk of the reply.
      std::string& text = *context.raw_data;
      text.insert(0, "{\"code\":200,\"data\":");
      text.append(",\"msg\":");
      append_json_string(text, context.message);
      text.push_back('}');
      response.status = 200;
      response.set_content(std::move(text), "application/json; charset=utf-8");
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
