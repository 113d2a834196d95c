// The bound-call bridge: operations of the bound services, addressed by the
// FNV-1a 32-bit hash of "main.<Service>.<Operation>", called with JSON
// arguments and answering a JSON value or an error text.
//
// Wire form, the same over every transport (the desktop window's script
// message handler and browser mode's POST /__bound/call):
//   call:   {"id": <call identifier>, "args": [ ... ]}
//   answer: {"result": <value or null>}   or   {"error": "<text>"}
#pragma once

#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <thread>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/result.h"

namespace lumeno {

// FNV-1a, 32 bits, over the bytes of `text`.
constexpr std::uint32_t fnv1a32(std::string_view text) {
  std::uint32_t hash = 2166136261u;
  for (char c : text) {
    hash ^= static_cast<std::uint8_t>(c);
    hash *= 16777619u;
  }
  return hash;
}

// Who is calling: the name of the window whose page made the call ("main",
// "widget-todo", ...), empty when unknown.
struct CallContext {
  std::string window;
};

// The answer of one call, already in wire form ({"result": ...} or {"error": ...}).
using CallReply = nlohmann::json;

// The call identifier of an operation: fnv1a32("main.<service>.<operation>").
std::uint32_t call_id(std::string_view service, std::string_view operation);

// How a C++ type travels over the bridge: its name in the bindings list, how
// an argument is decoded and how a result is encoded. Built in: bool
// ("boolean"), int ("integer"), double ("number"), std::string ("string"),
// nlohmann::json ("any"), std::vector<T> ("<T>[]") and std::optional<T>
// ("<T>|null"). A record type declares
//   static constexpr const char* kBoundTypeName = "SystemInfo";
// and nlohmann to_json (for results) / from_json (for arguments).
template <typename T, typename = void>
struct BoundType {
  static std::string name() { return T::kBoundTypeName; }
  static nlohmann::json encode(const T& value) { return nlohmann::json(value); }
  static std::optional<T> decode(const nlohmann::json& value) {
    try {
      return value.get<T>();
    } catch (const nlohmann::json::exception&) {
      return std::nullopt;
    }
  }
};

template <>
struct BoundType<bool> {
  static std::string name() { return "boolean"; }
  static nlohmann::json encode(bool value) { return value; }
  static std::optional<bool> decode(const nlohmann::json& value) {
    if (!value.is_boolean()) return std::nullopt;
    return value.get<bool>();
  }
};

template <>
struct BoundType<int> {
  static std::string name() { return "integer"; }
  static nlohmann::json encode(int value) { return value; }
  // Whole numbers in range only; 1.5 or 1e12 are not an int.
  static std::optional<int> decode(const nlohmann::json& value);
};

template <>
struct BoundType<double> {
  static std::string name() { return "number"; }
  static nlohmann::json encode(double value) { return value; }
  static std::optional<double> decode(const nlohmann::json& value) {
    if (!value.is_number()) return std::nullopt;
    return value.get<double>();
  }
};

template <>
struct BoundType<std::string> {
  static std::string name() { return "string"; }
  static nlohmann::json encode(const std::string& value) { return value; }
  static std::optional<std::string> decode(const nlohmann::json& value) {
    if (!value.is_string()) return std::nullopt;
    return value.get<std::string>();
  }
};

template <>
struct BoundType<nlohmann::json> {
  static std::string name() { return "any"; }
  static nlohmann::json encode(const nlohmann::json& value) { return value; }
  static std::optional<nlohmann::json> decode(const nlohmann::json& value) { return value; }
};

template <typename T>
struct BoundType<std::vector<T>> {
  static std::string name() { return BoundType<T>::name() + "[]"; }
  static nlohmann::json encode(const std::vector<T>& values) {
    nlohmann::json list = nlohmann::json::array();
    for (const T& value : values) list.push_back(BoundType<T>::encode(value));
    return list;
  }
  static std::optional<std::vector<T>> decode(const nlohmann::json& value) {
    if (!value.is_array()) return std::nullopt;
    std::vector<T> values;
    for (const auto& item : value) {
      auto decoded = BoundType<T>::decode(item);
      if (!decoded) return std::nullopt;
      values.push_back(std::move(*decoded));
    }
    return values;
  }
};

template <typename T>
struct BoundType<std::optional<T>> {
  static std::string name() { return BoundType<T>::name() + "|null"; }
  static nlohmann::json encode(const std::optional<T>& value) {
    return value ? BoundType<T>::encode(*value) : nlohmann::json(nullptr);
  }
  static std::optional<std::optional<T>> decode(const nlohmann::json& value) {
    if (value.is_null()) return std::optional<T>();
    auto decoded = BoundType<T>::decode(value);
    if (!decoded) return std::nullopt;
    return std::optional<T>(std::move(*decoded));
  }
};

// One registered operation. `handler` receives the arguments as a JSON array
// that already has `params.size()` entries; it answers the result value (null
// for none) or an error.
struct BoundOperation {
  using Handler =
      std::function<Result<nlohmann::json>(const CallContext& context, const nlohmann::json& args)>;

  std::string service;              // "WidgetService"
  std::string operation;            // "OpenWidget"
  std::vector<std::string> params;  // type names, as in the bindings list
  std::string result;               // type name; "void" when the operation answers nothing
  Handler handler;
};

namespace detail {

template <typename T>
struct CallableTraits : CallableTraits<decltype(&T::operator())> {};
template <typename R, typename... A>
struct CallableTraits<R (*)(const CallContext&, A...)> {
  using Return = R;
  using Args = std::tuple<std::decay_t<A>...>;
};
template <typename C, typename R, typename... A>
struct CallableTraits<R (C::*)(const CallContext&, A...)>
    : CallableTraits<R (*)(const CallContext&, A...)> {};
template <typename C, typename R, typename... A>
struct CallableTraits<R (C::*)(const CallContext&, A...) const>
    : CallableTraits<R (*)(const CallContext&, A...)> {};
template <typename C, typename R, typename... A>
struct CallableTraits<R (C::*)(const CallContext&, A...) noexcept>
    : CallableTraits<R (*)(const CallContext&, A...)> {};
template <typename C, typename R, typename... A>
struct CallableTraits<R (C::*)(const CallContext&, A...) const noexcept>
    : CallableTraits<R (*)(const CallContext&, A...)> {};

template <typename T>
struct IsResult : std::false_type {};
template <typename T>
struct IsResult<Result<T>> : std::true_type {
  using Value = T;
};

template <typename R>
std::string result_type_name() {
  if constexpr (std::is_void_v<R>) {
    return "void";
  } else if constexpr (IsResult<R>::value) {
    return result_type_name<typename IsResult<R>::Value>();
  } else {
    return BoundType<R>::name();
  }
}

// Runs `invoke` (which calls the operation) and turns what it answers into a
// JSON result or an error.
template <typename R, typename Invoke>
Result<nlohmann::json> encode_result(Invoke&& invoke) {
  if constexpr (std::is_void_v<R>) {
    invoke();
    return nlohmann::json(nullptr);
  } else if constexpr (std::is_same_v<R, Result<void>>) {
    Result<void> result = invoke();
    if (!result) return result.error();
    return nlohmann::json(nullptr);
  } else if constexpr (IsResult<R>::value) {
    R result = invoke();
    if (!result) return result.error();
    return BoundType<typename IsResult<R>::Value>::encode(result.value());
  } else {
    return BoundType<R>::encode(invoke());
  }
}

template <typename Args, std::size_t... I>
std::vector<std::string> param_names(std::index_sequence<I...>) {
  return {BoundType<std::tuple_element_t<I, Args>>::name()...};
}

}  // namespace detail

// The registry of bound operations and the one place calls are dispatched.
// Registration and calls may happen from any thread.
class Bridge {
 public:
  Bridge() = default;
  // Waits for calls still running on worker threads.
  ~Bridge();
  Bridge(const Bridge&) = delete;
  Bridge& operator=(const Bridge&) = delete;

  // Registers an operation; an error when its id is taken already (also by a
  // different name whose hash collides) or the handler is empty.
  Result<void> add(BoundOperation op);

  // Registers a C++ callable taking (const CallContext&, Args...) and
  // answering void, T, Result<void> or Result<T>. Arguments are decoded by
  // their declared types (see BoundType); the callable may throw, which the
  // caller sees as an error reply.
  template <typename F>
  Result<void> bind(std::string service, std::string operation, F fn) {
    return bind_as<detail::CallableTraits<std::decay_t<F>>>(std::move(service),
                                                            std::move(operation), std::move(fn));
  }

  // Registers a member function of `object`, which must outlive the bridge.
  template <typename C, typename M>
  Result<void> bind(std::string service, std::string operation, M C::*method, C& object) {
    return bind_as<detail::CallableTraits<M C::*>>(
        std::move(service), std::move(operation),
        [method, &object](const CallContext& context, auto&&... args) {
          return (object.*method)(context, std::forward<decltype(args)>(args)...);
        });
  }

  // Calls an operation on the calling thread. Unknown id, wrong argument
  // count, an argument of the wrong type, an operation's error and an
  // exception thrown by the operation all answer {"error": "..."}. Only when
  // not even that reply can be built (out of memory) is the answer null.
  CallReply call(std::uint32_t id, const nlohmann::json& args, const CallContext& context) noexcept;
  // The same for a call in wire form; a malformed call answers an error.
  CallReply call_wire(std::string_view body, const CallContext& context) noexcept;

  // Runs the call on a new worker thread (one per call) and hands the reply
  // to `done` on that thread. `done` must not throw. If no thread can be
  // started, `done` runs on the calling thread with an error reply.
  void call_async(std::uint32_t id, nlohmann::json args, CallContext context,
                  std::function<void(CallReply)> done);
  void call_wire_async(std::string_view body, CallContext context,
                       std::function<void(CallReply)> done);

  // Every operation in registration order:
  // [{"service", "operation", "id", "params": [<type>...], "result": <type>}].
  nlohmann::json describe() const;

 private:
  template <typename Traits, typename F>
  Result<void> bind_as(std::string service, std::string operation, F fn) {
    using Args = typename Traits::Args;
    using R = typename Traits::Return;
    constexpr std::size_t kCount = std::tuple_size_v<Args>;
    BoundOperation op;
    op.service = std::move(service);
    op.operation = std::move(operation);
    op.params = detail::param_names<Args>(std::make_index_sequence<kCount>());
    op.result = detail::result_type_name<R>();
    op.handler = [fn = std::move(fn), service = op.service, operation = op.operation,
                  params = op.params](const CallContext& context,
                                      const nlohmann::json& args) -> Result<nlohmann::json> {
      return decode_and_invoke<R, Args>(fn, context, args, service, operation, params,
                                        std::make_index_sequence<kCount>());
    };
    return add(std::move(op));
  }

  template <typename R, typename Args, typename F, std::size_t... I>
  static Result<nlohmann::json> decode_and_invoke(const F& fn, const CallContext& context,
                                                  const nlohmann::json& args,
                                                  const std::string& service,
                                                  const std::string& operation,
                                                  const std::vector<std::string>& params,
                                                  std::index_sequence<I...>) {
    (void)args;
    (void)params;
    std::tuple<std::optional<std::tuple_element_t<I, Args>>...> decoded{
        BoundType<std::tuple_element_t<I, Args>>::decode(args[I])...};
    std::optional<std::string> failure;
    (
        [&] {
          if (!failure && !std::get<I>(decoded)) {
            failure = argument_error(service, operation, I, params[I], args[I]);
          }
        }(),
        ...);
    if (failure) return Error{*failure};
    return detail::encode_result<R>(
        [&]() -> R { return fn(context, std::move(*std::get<I>(decoded))...); });
  }

  static std::string argument_error(const std::string& service, const std::string& operation,
                                    std::size_t index, const std::string& type,
                                    const nlohmann::json& value);

  CallReply dispatch(std::uint32_t id, const nlohmann::json& args, const CallContext& context);
  void start_worker(std::function<void()> work, const std::function<void(CallReply)>& on_failure);
  void reap_finished_workers();

  mutable std::shared_mutex m_registry_mutex;
  std::vector<std::shared_ptr<const BoundOperation>> m_operations;  // registration order
  std::map<std::uint32_t, std::shared_ptr<const BoundOperation>> m_by_id;

  std::mutex m_workers_mutex;
  std::list<std::thread> m_workers;
  std::vector<std::list<std::thread>::iterator> m_finished;
};

}  // namespace lumeno
