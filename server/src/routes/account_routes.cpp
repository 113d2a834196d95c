#include <cstdio>

#include "http/fields.h"
#include "model/datetime.h"
#include "routes/routes.h"
#include "site/captcha.h"

namespace lumeno::http {
namespace {

using store::Connection;
using store::Statement;

constexpr std::size_t kMaxAccountChars = 50;
constexpr std::size_t kMaxPasswordChars = 128;

std::string read_account(const json& body) {
  auto nickname = required_text(body, "nickname", kMaxAccountChars);
  if (nickname.find_first_not_of(" \t\r\n") == std::string::npos) bad_request("nickname 不能为空");
  for (unsigned char c : nickname)
    if (c < 0x20 || c == 0x7f) bad_request("nickname 含有控制字符");
  return nickname;
}

struct Account {
  std::int64_t id = 0;
  std::string nickname, password_hash, created_at;
};

std::optional<Account> find_account(Connection& db, const std::string& nickname) {
  Statement query(db,
                  "SELECT id, nickname, password_hash, created_at FROM users WHERE nickname = ?");
  query.bind(1, nickname);
  if (!query.step()) return std::nullopt;
  return Account{query.integer(0), query.text(1), query.text(2), query.text(3)};
}

json login(Api& api, Context& c) {
  auto nickname = read_account(c.body);
  auto password = required_text(c.body, "password", kMaxPasswordChars);
  const std::string& address = c.request.remote_addr;
  auto& throttle = api.shared().throttle;
  if (throttle.blocked(nickname, address)) throw ApiError(429, "登录失败次数过多，请一分钟后再试");

  auto account = api.read([&](Connection& db) { return find_account(db, nickname); });
  bool ok = false;
  if (account)
    ok = api.shared().passwords.verify(account->password_hash, password);
  else
    api.shared().passwords.verify_dummy(password);
  if (!ok) {
    throttle.record_failure(nickname, address);
    // The page reads a missing user record as a failed sign-in; a 401 here
    // would be taken for an expired session.
    c.message = "账号或密码错误";
    return nullptr;
  }
  throttle.record_success(nickname);
  auto token = api.write([&](Connection& db) { return create_session(db, account->id, c.now); });
  return {{"id", account->id},
          {"nickname", account->nickname},
          {"createdAt", account->created_at},
          {"token", token}};
}

json register_account(Api& api, Context& c) {
  auto nickname = read_account(c.body);
  auto password = required_text(c.body, "password", kMaxPasswordChars);
  auto taken = [&](Connection& db) { return find_account(db, nickname).has_value(); };
  // Checked before hashing so that a taken name costs no hash, and again in
  // the writing transaction against a concurrent registration.
  if (api.read(taken)) conflict("账号已存在");
  std::string hash = api.shared().passwords.hash(password);
  if (hash.empty()) throw std::runtime_error("password hashing failed");
  std::string now = model::format_datetime(c.now);
  auto id = api.write([&](Connection& db) -> std::int64_t {
    if (taken(db)) conflict("账号已存在");
    Statement(db, "INSERT INTO users (nickname, password_hash, created_at) VALUES (?, ?, ?)")
        .bind(1, nickname)
        .bind(2, hash)
        .bind(3, now)
        .run();
    return db.last_insert_id();
  });
  return {{"id", id}, {"nickname", nickname}, {"createdAt", now}};
}

json insert_login_logs(Context& c) {
  auto login_type = opt_text(c.body, "loginType", 50).value_or("");
  // The record names the signed-in account, whatever nickname was sent.
  Statement(*c.db,
            "INSERT INTO login_logs (user_id, nickname, login_type, login_ip, created_at) "
            "SELECT id, nickname, ?, ?, ? FROM users WHERE id = ?")
      .bind(1, login_type)
      .bind(2, c.request.remote_addr)
      .bind(3, model::format_datetime(c.now))
      .bind(4, c.user_id)
      .run();
  return nullptr;
}

json get_login_logs(Context& c) {
  Page page = read_page(c.body, 15);
  auto filter = opt_text(c.body, "nickName", 50).value_or("");
  std::string where = " FROM login_logs WHERE user_id = ?1";
  if (!filter.empty()) where += " AND nickname LIKE ?2 ESCAPE '\\'";
  auto bind = [&](Statement& s) {
    s.bind(1, c.user_id);
    if (!filter.empty()) s.bind(2, store::like_substring(filter));
  };
  Statement count(*c.db, "SELECT count(*)" + where);
  bind(count);
  count.step();
  Statement rows(*c.db, "SELECT id, nickname, login_type, created_at, login_ip" + where +
                            " ORDER BY id DESC LIMIT ?3 OFFSET ?4");
  bind(rows);
  rows.bind(3, page.size).bind(4, page.offset());
  json list = json::array();
  while (rows.step())
    list.push_back({{"id", rows.integer(0)},
                    {"nickName", rows.text(1)},
                    {"loginType", rows.text(2)},
                    {"createdAt", rows.text(3)},
                    {"loginIP", rows.text(4)}});
  return paged(std::move(list), count.integer(0), page);
}

json insert_suggestions(Context& c) {
  auto content = required_text(c.body, "content", 600);
  Statement(*c.db, "INSERT INTO suggestions (user_id, content, created_at) VALUES (?, ?, ?)")
      .bind(1, c.user_id)
      .bind(2, content)
      .bind(3, model::format_datetime(c.now))
      .run();
  return nullptr;
}

}  // namespace

void register_account_routes(Api& api) {
  api.post("/web/login", Access::Public, Mode::Own, [&api](Context& c) { return login(api, c); });
  api.post("/web/register", Access::Public, Mode::Own,
           [&api](Context& c) { return register_account(api, c); });
  api.get("/web/getCaptcha", Access::Public, [](Context&) {
    auto captcha = site::make_captcha();
    return json{{"data", captcha.svg}, {"text", captcha.answer}};
  });
  api.post("/web/insertLoginLogs", Access::User, Mode::Write, insert_login_logs);
  api.post("/web/getLoginLogs", Access::User, Mode::Read, get_login_logs);
  api.post("/web/insertSuggestions", Access::User, Mode::Write, insert_suggestions);
}

}  // namespace lumeno::http
