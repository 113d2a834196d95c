// Sign-in, registration, the captcha, the sign-in log and feedback.

#include "http/fields.h"
#include "model/account.h"
#include "model/datetime.h"
#include "routes/routes.h"
#include "site/captcha.h"
#include "store/account_store.h"

namespace lumeno::http {
namespace {

using store::AccountStore;
using store::Connection;

Reply login(Api& api, Context& c) {
  auto credentials = take(model::read_credentials(c.body));
  // The attempt takes its slot before any hashing: parallel attempts on one
  // account are counted as they arrive, not after their checks finish.
  auto& throttle = api.shared().throttle;
  auto attempt = api.write([&](Connection& db) {
    return throttle.begin(db, credentials.nickname, c.request.remote_addr, c.now);
  });
  if (!attempt) throw ApiError(429, "登录失败次数过多，请一分钟后再试");

  auto account =
      api.read([&](Connection& db) { return AccountStore(db).find(credentials.nickname); });
  bool ok = false;
  if (account)
    ok = api.shared().passwords.verify(account->password_hash, credentials.password);
  else
    api.shared().passwords.verify_dummy(credentials.password);
  if (!ok) {
    // The page reads a missing user record as a failed sign-in; a 401 here
    // would be taken for an expired session.
    return Reply::data(nullptr).message("账号或密码错误");
  }
  auto token = api.write([&](Connection& db) {
    throttle.succeeded(db, *attempt);
    AccountStore accounts(db);
    return create_session(accounts, account->id, c.now);
  });
  return Reply::data({{"id", account->id},
                      {"nickname", account->nickname},
                      {"createdAt", account->created_at},
                      {"token", token}});
}

Reply create_account(Api& api, Context& c, const model::Credentials& credentials);

Reply register_account(Api& api, Context& c) {
  auto credentials = take(model::read_credentials(c.body));
  auto& limit = api.shared().registrations;
  auto slot =
      api.write([&](Connection& db) { return limit.take(db, c.request.remote_addr, c.now); });
  if (!slot) throw ApiError(429, "注册过于频繁，请稍后再试");
  try {
    return create_account(api, c, credentials);
  } catch (...) {
    // A request that makes no account gives its slot back.
    try {
      api.write([&](Connection& db) {
        limit.give_back(db, *slot);
        return 0;
      });
    } catch (const std::exception&) {
      // The slot runs out with its window.
    }
    throw;
  }
}

Reply create_account(Api& api, Context& c, const model::Credentials& credentials) {
  auto taken = [&](Connection& db) {
    return AccountStore(db).find(credentials.nickname).has_value();
  };
  // Checked before hashing so that a taken name costs no hash, and again in
  // the writing transaction against a concurrent registration.
  if (api.read(taken)) conflict("账号已存在");
  std::string hash = api.shared().passwords.hash(credentials.password);
  if (hash.empty()) throw std::runtime_error("password hashing failed");
  std::string now = model::format_datetime(c.now);
  auto id = api.write([&](Connection& db) -> std::int64_t {
    // The insert itself refuses a name taken meanwhile, also by another
    // service on the same database.
    auto inserted = AccountStore(db).insert(credentials.nickname, hash, now);
    if (!inserted) conflict("账号已存在");
    return *inserted;
  });
  return Reply::data({{"id", id}, {"nickname", credentials.nickname}, {"createdAt", now}});
}

// Ends the caller's session for good: its token is refused from then on, by
// every service on the database.
Reply logout(Api& api, Context& c) {
  const std::string& token = c.request.header_or_empty("Authorization");
  api.write([&](Connection& db) {
    AccountStore accounts(db);
    return end_session(accounts, token);
  });
  api.shared().sessions.forget(token);
  return Reply::data(nullptr);
}

Reply insert_login_logs(Context& c) {
  auto login_type = opt_text(c.body, "loginType", 50).value_or("");
  // The record names the signed-in account, whatever nickname was sent.
  AccountStore(*c.db).insert_login_log(c.user_id, login_type, c.request.remote_addr,
                                       model::format_datetime(c.now));
  return Reply::data(nullptr);
}

Reply get_login_logs(Context& c) {
  Page page = read_page(c.body, 15);
  auto filter = opt_text(c.body, "nickName", 50).value_or("");
  auto [rows, total] = AccountStore(*c.db).login_logs(c.user_id, filter, page);
  json list = json::array();
  for (const auto& row : rows)
    list.push_back({{"id", row.id},
                    {"nickName", row.nickname},
                    {"loginType", row.login_type},
                    {"createdAt", row.created_at},
                    {"loginIP", row.login_ip}});
  return Reply::data(paged(std::move(list), total, page));
}

Reply insert_suggestions(Context& c) {
  auto content = required_text(c.body, "content", 600);
  AccountStore(*c.db).insert_suggestion(c.user_id, content, model::format_datetime(c.now));
  return Reply::data(nullptr);
}

}  // namespace

void register_account_routes(Api& api) {
  api.post("/web/login", Access::Public, Mode::Own, [&api](Context& c) { return login(api, c); });
  api.post("/web/register", Access::Public, Mode::Own,
           [&api](Context& c) { return register_account(api, c); });
  api.post("/web/logout", Access::User, Mode::Own, [&api](Context& c) { return logout(api, c); });
  api.get("/web/getCaptcha", Access::Public, [](Context&) {
    auto captcha = site::make_captcha();
    return Reply::data({{"data", captcha.svg}, {"text", captcha.answer}});
  });
  api.post("/web/insertLoginLogs", Access::User, Mode::Write, insert_login_logs);
  api.post("/web/getLoginLogs", Access::User, Mode::Read, get_login_logs);
  api.post("/web/insertSuggestions", Access::User, Mode::Write, insert_suggestions);
}

}  // namespace lumeno::http
