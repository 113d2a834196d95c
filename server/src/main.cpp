// lumeno-server: the task service.
//
// lumeno-server --listen ADDR:PORT --data-dir DIR [--database DB] [--allow-origin ORIGIN]...

#include <pthread.h>
#include <sodium.h>

#include <csignal>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <string>
#include <thread>

#include "net/forwarded.h"
#include "service.h"
#include "store/database.h"

namespace {

// The two levels let the port macro expand to its number before # turns it into a string literal.
#define LUMENO_STRINGIFY_INNER(x) #x
#define LUMENO_STRINGIFY(x) LUMENO_STRINGIFY_INNER(x)
// The host and port of the build's service address.
constexpr const char* kDefaultListen =
    LUMENO_SERVICE_LISTEN_HOST ":" LUMENO_STRINGIFY(LUMENO_SERVICE_LISTEN_PORT);

constexpr const char* kUsage =
    "Usage: lumeno-server [--listen ADDR:PORT] [--data-dir DIR] [--database DB] [--db-pool N]\n"
    "                     [--allow-origin ORIGIN]... [--migrate-only]\n"
    "                     [--tls-cert FILE --tls-key FILE] [--redirect-http ADDR:PORT]\n"
    "                     [--trusted-proxy CIDR]...\n"
    "\n"
    "  --listen ADDR:PORT     address to serve on (default " LUMENO_SERVICE_LISTEN_HOST
    ":" LUMENO_STRINGIFY(LUMENO_SERVICE_LISTEN_PORT) "; port 0 picks a free one)\n"
    "  --data-dir DIR         folder of lumeno.db, releases/ and tmp/ (default ./lumeno-data)\n"
    "  --database DB          sqlite:PATH (default DIR/lumeno.db), or PostgreSQL:\n"
    "                         postgresql://USER@HOST:PORT/NAME or \"host=… dbname=…\";\n"
    "                         the password from PGPASSWORD or a password file, never here\n"
    "  --db-pool N            database connections (SQLite: readers beside the writer,\n"
    "                         default 4; PostgreSQL: all, default 8)\n"
    "  --migrate-only         bring the database's schema up to date and exit\n"
    "  --allow-origin ORIGIN  page origin allowed to call the service; repeatable\n"
    "                         (default: lumeno://app and http://127.0.0.1:* / http://localhost:*)\n"
    "  --tls-cert FILE        serve HTTPS with this PEM certificate (its chain may follow it)\n"
    "  --tls-key FILE         and this PEM private key; SIGHUP reads both again\n"
    "  --redirect-http ADDR:PORT  also listen for plain HTTP there, answering only 308\n"
    "                         to the same path on https (with --tls-cert)\n"
    "  --trusted-proxy CIDR   a reverse proxy whose Forwarded / X-Forwarded-For names the\n"
    "                         client (sign-in throttle, registration limit, log); repeatable\n"
    "  --no-reply-cache       answer every list from the database (for measurements)\n"
    "  --registrations-per-hour N  accounts one address may register in an hour (default 10)\n"
    "  --help, --version\n";

// Settings read from the command line and later copied into the ServiceConfig. Host and port start
// from the build's default address.
struct Options {
  std::string host;
  int port = 0;
  std::string data_dir = "lumeno-data";
  std::vector<std::string> origins;
  bool reply_cache = true;
  int registrations_per_hour = 10;
  std::string database;
  int db_pool = 0;  // 0: the default of the back end
  bool migrate_only = false;
  std::string tls_certificate;
  std::string tls_key;
  std::vector<std::string> trusted_proxies;
  std::string redirect_host;
  int redirect_port = 0;
};

// At most seven digits keep std::stoi far from overflow. Zero and values above max are refused, so
// with max 1000 both "0" and "1001" fail.
bool parse_count(const char* text, int max, int& out) {
  std::string value = text;
  if (value.empty() || value.size() > 7 ||
      value.find_first_not_of("0123456789") != std::string::npos)
    return false;
  out = std::stoi(value);
  return out >= 1 && out <= max;
}

// Brings the schema up to date on one connection, for --migrate-only.
int migrate_only(const lumeno::store::DatabaseSettings& settings) {
  using namespace lumeno::store;
  // The connection is opened directly for the chosen dialect, without a pool. Errors propagate to
  // the catch blocks in main.
  auto connection = settings.dialect == Dialect::Sqlite ? open_sqlite(settings.target)
                                                        : open_postgres(settings.target);
  migrate(*connection);
  std::printf("lumeno-server: %s is at schema version %d\n", describe(settings).c_str(),
              schema_version(*connection));
  return 0;
}

bool parse_address(const std::string& text, std::string& host, int& port) {
  // The last colon splits host from port, so an IPv6 address keeps its inner colons: "[::1]:8080"
  // gives host "::1" and port 8080. A text starting with a colon has no host and is refused.
  auto colon = text.rfind(':');
  if (colon == std::string::npos || colon == 0) return false;
  std::string digits = text.substr(colon + 1);
  // Five digits plus the 65535 check bound the port. Port 0 is accepted and asks for any free
  // port.
  if (digits.empty() || digits.size() > 5 ||
      digits.find_first_not_of("0123456789") != std::string::npos)
    return false;
  port = std::stoi(digits);
  if (port > 65535) return false;
  host = text.substr(0, colon);
  if (host.size() > 2 && host.front() == '[' && host.back() == ']')
    host = host.substr(1, host.size() - 2);
  return true;
}

bool parse_listen(const std::string& text, Options& options) {
  return parse_address(text, options.host, options.port);
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  // The build's default address is parsed first, so that --listen, if given, overwrites it.
  parse_listen(kDefaultListen, options);
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    // Advances past the option's value only when one exists. Otherwise it gives null, the option's
    // branch is skipped, and the final else reports the option as incomplete.
    auto value = [&]() -> const char* { return i + 1 < argc ? argv[++i] : nullptr; };
    if (arg == "--help" || arg == "-h") {
      std::fputs(kUsage, stdout);
      return 0;
    }
    if (arg == "--version") {
      std::printf("lumeno-server %s\n", LUMENO_VERSION);
      return 0;
    }
    const char* v = nullptr;
    if (arg == "--listen" && (v = value())) {
      if (!parse_listen(v, options)) {
        std::fprintf(stderr, "lumeno-server: --listen wants ADDR:PORT, got \"%s\"\n", v);
        return 2;
      }
    } else if (arg == "--data-dir" && (v = value())) {
      options.data_dir = v;
    } else if (arg == "--allow-origin" && (v = value())) {
      options.origins.emplace_back(v);
    } else if (arg == "--database" && (v = value())) {
      options.database = v;
    } else if (arg == "--db-pool" && (v = value())) {
      if (!parse_count(v, 1000, options.db_pool)) {
        std::fprintf(stderr, "lumeno-server: --db-pool wants a number from 1 to 1000\n");
        return 2;
      }
    } else if (arg == "--tls-cert" && (v = value())) {
      options.tls_certificate = v;
    } else if (arg == "--tls-key" && (v = value())) {
      options.tls_key = v;
    } else if (arg == "--redirect-http" && (v = value())) {
      if (!parse_address(v, options.redirect_host, options.redirect_port)) {
        std::fprintf(stderr, "lumeno-server: --redirect-http wants ADDR:PORT, got \"%s\"\n", v);
        return 2;
      }
    } else if (arg == "--trusted-proxy" && (v = value())) {
      // A throwaway set checks the range's syntax here, so a bad range stops start-up; the text
      // itself is what goes into the config.
      if (!lumeno::net::TrustedProxies().add(v)) {
        std::fprintf(stderr, "lumeno-server: --trusted-proxy wants ADDR or ADDR/BITS, got \"%s\"\n",
                     v);
        return 2;
      }
      options.trusted_proxies.emplace_back(v);
    } else if (arg == "--migrate-only") {
      options.migrate_only = true;
    } else if (arg == "--no-reply-cache") {
      options.reply_cache = false;
    } else if (arg == "--registrations-per-hour" && (v = value())) {
      std::string text = v;
      // Uses the same seven-digit bound as parse_count but no range check, so 0 is accepted here.
      if (text.empty() || text.size() > 7 ||
          text.find_first_not_of("0123456789") != std::string::npos) {
        std::fprintf(stderr, "lumeno-server: --registrations-per-hour wants a number\n");
        return 2;
      }
      options.registrations_per_hour = std::stoi(text);
    } else {
      std::fprintf(stderr, "lumeno-server: unknown or incomplete option \"%s\"\n\n%s", arg.c_str(),
                   kUsage);
      return 2;
    }
  }

  // Giving exactly one of the two is an error; leaving both empty means plain HTTP.
  if (options.tls_certificate.empty() != options.tls_key.empty()) {
    std::fputs("lumeno-server: --tls-cert and --tls-key go together\n", stderr);
    return 2;
  }

  // The redirect points to https, which exists only when a certificate is configured.
  if (!options.redirect_host.empty() && options.tls_certificate.empty()) {
    std::fputs("lumeno-server: --redirect-http sends clients to https: it wants --tls-cert\n",
               stderr);
    return 2;
  }

  // sodium_init returns 1 when libsodium is already initialised, so only a negative value is a
  // failure.
  if (sodium_init() < 0) {
    std::fputs("lumeno-server: libsodium failed to start\n", stderr);
    return 1;
  }

  // SIGINT and SIGTERM (stop) and SIGHUP (read the certificate again) are
  // taken by one thread with sigwait, so that they are handled in normal
  // code rather than in a signal handler. The mask is set before any other
  // thread starts, so all of them inherit it.
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGINT);
  sigaddset(&stop_signals, SIGTERM);
  sigaddset(&stop_signals, SIGHUP);
  pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);
  // With SIGPIPE ignored, writing to a socket the client has closed returns an error instead of
  // ending the process.
  std::signal(SIGPIPE, SIG_IGN);

  lumeno::store::DatabaseSettings database;
  try {
    // Without --database, the SQLite file lies in the data folder. A given target is parsed, and
    // if it throws invalid_argument this is reported as a usage error with exit code 2.
    if (options.database.empty()) {
      database.target = (std::filesystem::path(options.data_dir) / "lumeno.db").string();
    } else {
      database = lumeno::store::parse_database(options.database);
    }
  } catch (const std::invalid_argument& error) {
    std::fprintf(stderr, "lumeno-server: %s\n", error.what());
    return 2;
  }
  // Zero keeps the connection count chosen by the back end's default.
  if (options.db_pool > 0) database.connections = static_cast<std::size_t>(options.db_pool);

  try {
    if (options.migrate_only) {
      // Only SQLite needs the data folder created here, since its file lives there.
      if (database.dialect == lumeno::store::Dialect::Sqlite)
        std::filesystem::create_directories(options.data_dir);
      return migrate_only(database);
    }
    lumeno::http::ServiceConfig config;
    config.data_dir = options.data_dir;
    config.database = database;
    config.allowed_origins = options.origins;
    config.reply_cache = options.reply_cache;
    config.registrations_per_address = options.registrations_per_hour;
    config.tls_certificate = options.tls_certificate;
    config.tls_key = options.tls_key;
    config.trusted_proxies = options.trusted_proxies;
    config.redirect_host = options.redirect_host;
    config.redirect_port = options.redirect_port;
    // The Service constructor opens the database, so its failures land in the catch blocks below.
    lumeno::http::Service service(config);

    int port = service.bind(options.host, options.port);
    // A negative result means binding failed. The message names the redirect address too when one
    // is configured.
    if (port < 0) {
      std::string where = options.host + ":" + std::to_string(options.port);
      if (!options.redirect_host.empty())
        where += " or " + options.redirect_host + ":" + std::to_string(options.redirect_port);
      std::fprintf(stderr, "lumeno-server: cannot listen on %s\n", where.c_str());
      return 1;
    }

    // Each SIGHUP reloads TLS and waits again. SIGINT, SIGTERM or a failing sigwait leaves the
    // loop and stops the server.
    std::thread signal_thread([&service, stop_signals] {
      int signal = 0;
      while (sigwait(&stop_signals, &signal) == 0 && signal == SIGHUP) service.reload_tls();
      service.stop();
    });

    // The port printed is the one actually bound, which differs from the option when the option
    // was 0.
    std::printf("lumeno-server listening on %s://%s:%d\n", service.serves_tls() ? "https" : "http",
                options.host.c_str(), port);
    if (!options.redirect_host.empty())
      std::printf("lumeno-server redirecting http://%s:%d to https\n",
                  options.redirect_host.c_str(), service.redirect_port());
    std::fflush(stdout);
    // Blocks until the server stops, whether through the signal thread or on its own.
    bool ok = service.listen();

    // Wake the signal thread if the server ended by itself.
    pthread_kill(signal_thread.native_handle(), SIGTERM);
    // Joining is required before returning, because destroying a joinable std::thread calls
    // std::terminate.
    signal_thread.join();
    return ok ? 0 : 1;
  } catch (const lumeno::store::DatabaseError& error) {
    // Database failures are reported together with a description of the target database.
    std::fprintf(stderr, "lumeno-server: database %s: %s\n",
                 lumeno::store::describe(database).c_str(), error.what());
    return 1;
  } catch (const std::exception& error) {
    std::fprintf(stderr, "lumeno-server: %s\n", error.what());
    return 1;
  }
}
