#include "http/service.h"

#include <sys/socket.h>

#include <cstdio>

#include "routes/routes.h"

namespace lumeno::http {
namespace {

std::filesystem::path prepare_data_dir(const std::filesystem::path& dir) {
  std::filesystem::create_directories(dir);
  return dir;
}

}  // namespace

Service::Service(ServiceConfig config)
    : m_config(std::move(config)),
      m_pool((prepare_data_dir(m_config.data_dir) / "lumeno.db").string(), m_config.db_connections),
      m_passwords(m_config.hash_cost),
      m_throttle(m_config.clock, m_config.login_failures_per_account,
                 m_config.login_failures_per_address),
      m_origins(m_config.allowed_origins),
      m_shared{m_pool,     m_config.clock, m_passwords,      m_throttle,
               m_sessions, m_replies,      m_config.data_dir},
      m_api(m_server, m_shared, m_origins) {
  std::size_t threads = m_config.worker_threads;
  m_server.new_task_queue = [threads] { return new httplib::ThreadPool(threads); };
  // Without TCP_NODELAY every small reply waits for the peer's delayed ACK.
  m_server.set_tcp_nodelay(true);
  m_server.set_keep_alive_max_count(100000);
  m_server.set_keep_alive_timeout(5);
  m_server.set_read_timeout(30, 0);
  m_server.set_write_timeout(30, 0);
  m_server.set_payload_max_length(kMaxBodyBytes);
  // The socket is remembered so that bind() can widen its accept queue.
  m_server.set_socket_options([this](socket_t socket) {
    int yes = 1;
    setsockopt(socket, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    m_listen_socket = socket;
  });

  m_server.set_pre_routing_handler(
      [this](const httplib::Request& request, httplib::Response& response) {
        m_origins.apply(request, response);
        return httplib::Server::HandlerResponse::Unhandled;
      });
  m_server.Options(
      ".*", [](const httplib::Request&, httplib::Response& response) { response.status = 204; });
  // Errors that never reach a handler (unknown path, body too large) still
  // answer an envelope, with CORS headers so that the page can read it.
  m_server.set_error_handler(httplib::Server::HandlerWithResponse(
      [this](const httplib::Request& request, httplib::Response& response) {
        m_origins.apply(request, response);
        if (!response.body.empty()) return httplib::Server::HandlerResponse::Handled;
        int status = response.status;
        std::string message = status == 404   ? "没有这个地址"
                              : status == 413 ? "请求体超过 1 MiB"
                              : status == 405 ? "不支持的请求方法"
                                              : "请求无法处理";
        send_envelope(response, status, nullptr, message);
        return httplib::Server::HandlerResponse::Handled;
      }));
  m_server.set_exception_handler(
      [](const httplib::Request& request, httplib::Response& response, std::exception_ptr error) {
        std::string what = "unknown error";
        try {
          if (error) std::rethrow_exception(error);
        } catch (const std::exception& e) {
          what = e.what();
        } catch (...) {
        }
        std::fprintf(stderr, "[server] %s %s failed: %s\n", request.method.c_str(),
                     request.path.c_str(), what.c_str());
        send_envelope(response, 500, nullptr, "服务器内部错误");
      });

  register_account_routes(m_api);
  register_task_routes(m_api);
  register_label_routes(m_api);
  register_focus_routes(m_api);
  register_okr_routes(m_api);
  register_memo_routes(m_api);
  register_statistics_routes(m_api);
  register_export_routes(m_api);
  register_site_routes(m_api);
}

int Service::bind(const std::string& host, int port) {
  int bound =
      port == 0 ? m_server.bind_to_any_port(host) : (m_server.bind_to_port(host, port) ? port : -1);
  // The HTTP library listens with a queue of 5 pending connections; a burst
  // of new clients overflows it and their connects stall for a second or
  // more in SYN retries. Listening again on the bound socket only resizes
  // the queue.
  if (bound > 0 && m_listen_socket >= 0) ::listen(m_listen_socket, SOMAXCONN);
  return bound;
}

bool Service::listen() {
  return m_server.listen_after_bind();
}

}  // namespace lumeno::http
