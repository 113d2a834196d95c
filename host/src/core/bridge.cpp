/*
 * Keeps the operation registry and the single dispatch path. add files each operation under its
 * call id in a map for lookup and in a vector for describe's order, guarded by a shared mutex. A
 * call runs call_wire (parsing), then call (the noexcept guard), then dispatch (lookup, argument
 * count, handler), and each layer turns failures into {"error": text}. The async variants run that
 * same path on one new thread per call. Each finished thread records its list position in
 * m_finished, and the next start_worker or the destructor joins it.
 */
#include "core/bridge.h"

#include <cmath>
#include <exception>
#include <limits>
#include <system_error>

namespace lumeno {
namespace {

std::string qualified(const BoundOperation& op) {
  return op.service + "." + op.operation;
}

std::string json_type_name(const nlohmann::json& value) {
  switch (value.type()) {
    case nlohmann::json::value_t::null:
      return "null";
    case nlohmann::json::value_t::boolean:
      return "a boolean";
    case nlohmann::json::value_t::number_integer:
    case nlohmann::json::value_t::number_unsigned:
      return "an integer";
    case nlohmann::json::value_t::number_float:
      return "a number";
    case nlohmann::json::value_t::string:
      return "a string";
    case nlohmann::json::value_t::array:
      return "an array";
    case nlohmann::json::value_t::object:
      return "an object";
    default:
      return "an unsupported value";
  }
}

CallReply error_reply(std::string text) {
  return CallReply{{"error", std::move(text)}};
}

// A call identifier is a whole number from 0 to 2^32 - 1; pages send it as a
// JSON number, which may arrive as a float ("3935949939.0" never does, but a
// number written 3.935949939e9 might).
std::optional<std::uint32_t> wire_call_id(const nlohmann::json& value) {
  // The JSON library stores non-negative integers as unsigned, so a negative integer matches
  // neither branch and is rejected. A float such as 7.0 becomes 7; 7.5, NaN and 4294967296.0 are
  // rejected.
  if (value.is_number_unsigned()) {
    auto number = value.get<std::uint64_t>();
    if (number <= std::numeric_limits<std::uint32_t>::max())
      return static_cast<std::uint32_t>(number);
  } else if (value.is_number_float()) {
    double number = value.get<double>();
    if (number >= 0 && number <= std::numeric_limits<std::uint32_t>::max() &&
        std::trunc(number) == number) {
      return static_cast<std::uint32_t>(number);
    }
  }
  return std::nullopt;
}

// "integer" becomes "an integer" and "string" becomes "a string", judged only by the first letter.
std::string with_article(const std::string& type) {
  bool vowel =
      !type.empty() && std::string_view("aeiouAEIOU").find(type.front()) != std::string_view::npos;
  return (vowel ? "an " : "a ") + type;
}

}  // namespace

// For example, ("WidgetService", "OpenWidget") hashes "main.WidgetService.OpenWidget".
std::uint32_t call_id(std::string_view service, std::string_view operation) {
  std::string name = "main.";
  name += service;
  name += '.';
  name += operation;
  return fnv1a32(name);
}

// is_number_integer also holds for unsigned values. A value such as 3000000000 is stored unsigned,
// and the first check rejects it before it could be read as the wrong int64.
std::optional<int> BoundType<int>::decode(const nlohmann::json& value) {
  if (value.is_number_integer()) {
    auto number = value.get<std::int64_t>();
    if (value.is_number_unsigned() &&
        value.get<std::uint64_t>() > static_cast<std::uint64_t>(std::numeric_limits<int>::max())) {
      return std::nullopt;
    }
    if (number < std::numeric_limits<int>::min() || number > std::numeric_limits<int>::max()) {
      return std::nullopt;
    }
    return static_cast<int>(number);
  }
  if (value.is_number_float()) {
    double number = value.get<double>();
    if (std::isfinite(number) && std::trunc(number) == number &&
        number >= std::numeric_limits<int>::min() && number <= std::numeric_limits<int>::max()) {
      return static_cast<int>(number);
    }
  }
  return std::nullopt;
}

// For index 0, type "integer" and value 1.5 the text is "argument 1 of S.O must be an integer, not
// 1.5".
std::string Bridge::argument_error(const std::string& service, const std::string& operation,
                                   std::size_t index, const std::string& type,
                                   const nlohmann::json& value) {
  // A number of the wrong kind (a fraction, or too large) is named by its
  // value; anything else by its JSON type.
  std::string given = value.is_number() ? value.dump() : json_type_name(value);
  return "argument " + std::to_string(index + 1) + " of " + service + "." + operation +
         " must be " + with_article(type) + ", not " + given;
}

// The threads are swapped out under the lock and joined after it is released. A finishing worker
// takes m_workers_mutex to record itself, so joining while holding it would deadlock.
Bridge::~Bridge() {
  std::list<std::thread> workers;
  {
    std::lock_guard lock(m_workers_mutex);
    workers.swap(m_workers);
    m_finished.clear();
  }
  for (auto& worker : workers) {
    if (worker.joinable()) worker.join();
  }
}

Result<void> Bridge::add(BoundOperation op) {
  if (!op.handler) return Error{"no handler for " + qualified(op)};
  const std::uint32_t id = call_id(op.service, op.operation);
  std::unique_lock lock(m_registry_mutex);
  if (auto found = m_by_id.find(id); found != m_by_id.end()) {
    return Error{qualified(op) + " cannot be bound: call id " + std::to_string(id) +
                 " is taken by " + qualified(*found->second)};
  }
  // One shared copy serves both indexes, and dispatch can keep using it after the registry lock is
  // gone.
  auto shared = std::make_shared<const BoundOperation>(std::move(op));
  m_operations.push_back(shared);
  m_by_id.emplace(id, std::move(shared));
  return {};
}

CallReply Bridge::dispatch(std::uint32_t id, const nlohmann::json& args,
                           const CallContext& context) {
  // Only the pointer is copied under the shared lock, so the handler runs with no registry lock
  // held and add is not blocked meanwhile.
  std::shared_ptr<const BoundOperation> op;
  {
    std::shared_lock lock(m_registry_mutex);
    if (auto found = m_by_id.find(id); found != m_by_id.end()) op = found->second;
  }
  if (!op) return error_reply("unknown call id " + std::to_string(id));
  if (!args.is_array())
    return error_reply("the arguments of " + qualified(*op) + " must be an array");
  // The generated handlers index args[I] without bounds checks and rely on this check. One
  // parameter with [true, false] answers "... takes 1 argument, got 2".
  if (args.size() != op->params.size()) {
    auto count = [](std::size_t n) {
      return std::to_string(n) + (n == 1 ? " argument" : " arguments");
    };
    return error_reply(qualified(*op) + " takes " + count(op->params.size()) + ", got " +
                       std::to_string(args.size()));
  }
  try {
    Result<nlohmann::json> result = op->handler(context, args);
    if (!result) return error_reply(result.error().message);
    return CallReply{{"result", std::move(result).value()}};
  } catch (const std::exception& error) {
    return error_reply(qualified(*op) + " failed: " + error.what());
  } catch (...) {
    return error_reply(qualified(*op) + " failed");
  }
}

CallReply Bridge::call(std::uint32_t id, const nlohmann::json& args,
                       const CallContext& context) noexcept {
  // No exception crosses this point: an operation's exception became an
  // error reply in dispatch; what is left (out of memory while building a
  // reply) answers null, which the transports treat as a failed call.
  try {
    return dispatch(id, args, context);
  } catch (...) {
    return CallReply(nullptr);
  }
}

CallReply Bridge::call_wire(std::string_view body, const CallContext& context) noexcept {
  try {
    // Parsing without exceptions returns a discarded value for bad JSON, which the next line turns
    // into an error reply.
    nlohmann::json request = nlohmann::json::parse(body, nullptr, false);
    if (request.is_discarded()) return error_reply("malformed call: not JSON");
    if (!request.is_object()) return error_reply("malformed call: not an object");
    auto id = request.find("id");
    // A missing "id", a negative one, a fraction or a value above 2^32 - 1 all end up here as no
    // number.
    std::optional<std::uint32_t> number = id == request.end() ? std::nullopt : wire_call_id(*id);
    if (!number) return error_reply("malformed call: \"id\" must be a call identifier");
    auto args = request.find("args");
    // A call without arguments may leave "args" out.
    if (args == request.end() || args->is_null())
      return call(*number, nlohmann::json::array(), context);
    if (!args->is_array()) return error_reply("malformed call: \"args\" must be an array");
    return call(*number, *args, context);
  } catch (...) {
    return CallReply(nullptr);
  }
}

void Bridge::reap_finished_workers() {
  // Called with m_workers_mutex held. A finished worker has handed over its
  // reply and is only returning, so joining it here does not wait long.
  for (auto worker : m_finished) {
    if (worker->joinable()) worker->join();
    // std::list keeps the other workers' iterators valid across this erase and across new
    // insertions.
    m_workers.erase(worker);
  }
  m_finished.clear();
}

void Bridge::start_worker(std::function<void()> work,
                          const std::function<void(CallReply)>& on_failure) {
  std::unique_lock lock(m_workers_mutex);
  reap_finished_workers();
  // The slot is created first so the thread can capture its own iterator. The lock is held until
  // this function returns, so the thread cannot record itself before *slot is assigned.
  auto slot = m_workers.emplace(m_workers.end());
  try {
    *slot = std::thread([this, slot, work = std::move(work)] {
      work();
      std::lock_guard done_lock(m_workers_mutex);
      m_finished.push_back(slot);
    });
  } catch (const std::system_error& error) {
    // The empty slot is dropped and the lock released before on_failure runs, so the reply handler
    // may call back into the bridge.
    m_workers.erase(slot);
    lock.unlock();
    on_failure(error_reply(std::string("cannot start the call: ") + error.what()));
  }
}

void Bridge::call_async(std::uint32_t id, nlohmann::json args, CallContext context,
                        std::function<void(CallReply)> done) {
  start_worker(
      [this, id, args = std::move(args), context = std::move(context), done] {
        CallReply reply = call(id, args, context);
        try {
          if (done) done(std::move(reply));
        } catch (...) {
          // A throwing completion must not end the process from a worker.
        }
      },
      done);
}

void Bridge::call_wire_async(std::string_view body, CallContext context,
                             std::function<void(CallReply)> done) {
  start_worker(
      [this, body = std::string(body), context = std::move(context), done] {
        CallReply reply = call_wire(body, context);
        try {
          if (done) done(std::move(reply));
        } catch (...) {
        }
      },
      done);
}

// The ids are recomputed from the names; add guarantees they match the keys in m_by_id.
nlohmann::json Bridge::describe() const {
  std::shared_lock lock(m_registry_mutex);
  nlohmann::json list = nlohmann::json::array();
  for (const auto& op : m_operations) {
    list.push_back({{"service", op->service},
                    {"operation", op->operation},
                    {"id", call_id(op->service, op->operation)},
                    {"params", op->params},
                    {"result", op->result}});
  }
  return list;
}

}  // namespace lumeno
