/*
 * Tests the Bridge, which routes calls from the page to bound C++ functions. Each function is
 * bound under a service and operation name and addressed by call_id, a 32-bit FNV-1a hash of the
 * two names; describe lists the bindings in binding order with ids and parameter and result types.
 * call_wire parses a JSON body holding id and args, checks the argument count and types against
 * the bound function, and replies with an object holding either result or error. The async
 * variants run calls on worker threads and hand the reply to a callback, and destroying a bridge
 * waits for calls it still runs.
 */
#include "core/bridge.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "core/bound_services.h"
#include "core/fakes.h"

namespace lumeno {
namespace {

using nlohmann::json;
using testing::FakePlatform;
using testing::FakeShell;
using testing::TempFolder;

// The page side addresses every operation by these numbers, so they must
// come out of the hash exactly.
TEST(CallIdTest, TheBoundOperationsHaveTheirPublishedIds) {
  struct Case {
    const char* service;
    const char* operation;
    std::uint32_t id;
  };
  const Case cases[] = {
      {"AppService", "CheckUpdate", 3935949939u},
      {"AppService", "DownloadUpdate", 1964267315u},
      {"AppService", "QuitAndInstall", 2120731881u},
      {"AppService", "GetSystemInfo", 999916099u},
      {"AppService", "IsAutostartEnabled", 597387016u},
      {"AppService", "SetAutostartEnabled", 4294066340u},
      {"WidgetService", "OpenWidget", 768589309u},
      {"WidgetService", "CloseWidget", 1830967335u},
      {"WidgetService", "ToggleWidget", 104668713u},
      {"WidgetService", "ListWidgets", 3600667914u},
      {"WidgetService", "SetWidgetPinned", 236475641u},
      {"WidgetService", "SetWidgetAlpha", 401256625u},
      {"WidgetService", "GetWidgetAlpha", 1143722773u},
      {"WidgetService", "SetAuthToken", 3889458630u},
      {"WidgetService", "GetAuthToken", 2261748666u},
      {"WidgetService", "NotifyDataChanged", 4164092004u},
  };
  // Compile-time checks that fnv1a32 is constexpr and pins the algorithm: the empty string hashes
  // to the 32-bit FNV offset basis, and "a" to its known FNV-1a value.
  static_assert(fnv1a32("") == 2166136261u);
  static_assert(fnv1a32("a") == 0xe40c292cu);

  TempFolder folder;
  FakePlatform platform;
  WidgetService widgets(platform, folder.path() / "widgets.json");
  testing::FakeAutostartBackend backend;
  // The temporary folder itself serves as the autostart data folder.
  Autostart autostart(backend, folder.path());
  AppService app(autostart, {});
  Bridge bridge;
  ASSERT_TRUE(register_bound_services(bridge, app, widgets));

  json described = bridge.describe();
  // Equal sizes show the bridge registers no operation beyond the table.
  ASSERT_EQ(described.size(), std::size(cases));
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.operation);
    EXPECT_EQ(call_id(c.service, c.operation), c.id);
    EXPECT_EQ(described[i]["service"],
              c.service);  // registration order: AppService, then WidgetService
    EXPECT_EQ(described[i]["operation"], c.operation);
    EXPECT_EQ(described[i]["id"], c.id);
  }
}

TEST(BridgeTest, TheBindingsListCarriesParameterAndResultTypes) {
  TempFolder folder;
  FakePlatform platform;
  WidgetService widgets(platform, folder.path() / "widgets.json");
  testing::FakeAutostartBackend backend;
  Autostart autostart(backend, folder.path());
  AppService app(autostart, {});
  Bridge bridge;
  ASSERT_TRUE(register_bound_services(bridge, app, widgets));

  // Keyed by operation name alone, since no operation name repeats between the two services.
  std::map<std::string, std::pair<json, json>> types;
  for (const auto& op : bridge.describe()) {
    types[op["operation"].get<std::string>()] = {op["params"], op["result"]};
  }
  // params lists one type name per parameter and is empty when there are none; SetAutostartEnabled
  // returns a result that can fail yet is described as void.
  const std::map<std::string, std::pair<json, json>> expected = {
      {"CheckUpdate", {json::array(), "UpdateInfo"}},
      {"DownloadUpdate", {json::array(), "UpdateInfo"}},
      {"QuitAndInstall", {json::array(), "UpdateInfo"}},
      {"GetSystemInfo", {json::array(), "SystemInfo"}},
      {"IsAutostartEnabled", {json::array(), "boolean"}},
      {"SetAutostartEnabled", {{"boolean"}, "void"}},
      {"OpenWidget", {{"string"}, "void"}},
      {"CloseWidget", {{"string"}, "void"}},
      {"ToggleWidget", {{"string"}, "void"}},
      {"ListWidgets", {json::array(), "WidgetState[]"}},
      {"SetWidgetPinned", {{"string", "boolean"}, "void"}},
      {"SetWidgetAlpha", {{"string", "number"}, "void"}},
      {"GetWidgetAlpha", {{"string"}, "number"}},
      {"SetAuthToken", {{"string"}, "void"}},
      {"GetAuthToken", {json::array(), "string"}},
      {"NotifyDataChanged", {{"string"}, "void"}},
  };
  EXPECT_EQ(types, expected);
}

class BridgeCallTest : public ::testing::Test {
 protected:
  // Bindings chosen to cover two typed parameters, a Result<void>, a throw, no parameters and no
  // value, a Result<double>, and a raw JSON value.
  void SetUp() override {
    ASSERT_TRUE(
        m_bridge.bind("Test", "Echo", [](const CallContext& context, std::string text, int count) {
          std::string out = context.window + ":";
          for (int i = 0; i < count; ++i) out += text;
          return out;
        }));
    ASSERT_TRUE(m_bridge.bind("Test", "Fail", [](const CallContext&, bool fail) -> Result<void> {
      if (fail) return Error{"it failed"};
      return {};
    }));
    ASSERT_TRUE(m_bridge.bind("Test", "Throw",
                              [](const CallContext&) -> int { throw std::runtime_error("boom"); }));
    ASSERT_TRUE(m_bridge.bind("Test", "Nothing", [](const CallContext&) {}));
    ASSERT_TRUE(m_bridge.bind(
        "Test", "Half", [](const CallContext&, double x) -> Result<double> { return x / 2; }));
    ASSERT_TRUE(
        m_bridge.bind("Test", "Payload", [](const CallContext&, json payload) { return payload; }));
  }

  Bridge m_bridge;
};

TEST_F(BridgeCallTest, EveryCallAnswersAResultOrAnError) {
  const std::uint32_t echo = call_id("Test", "Echo");
  struct Case {
    const char* name;
    std::string body;
    json reply;
  };
  // Errors number arguments from 1 and say argument in the singular for one. An integral float
  // such as 2.0 is accepted for an int, while 1.5 and 3000000000, past int's range, are not. An id
  // must be a non-negative number that fits in 32 bits, so 4294967296 is refused, and args may be
  // left out, which counts as no arguments.
  const Case cases[] = {
      {"ok", json{{"id", echo}, {"args", {"ab", 2}}}.dump(), {{"result", "main:abab"}}},
      {"integral float for an int",
       json{{"id", echo}, {"args", {"a", 2.0}}}.dump(),
       {{"result", "main:aa"}}},
      {"not JSON", "{\"id\": ", {{"error", "malformed call: not JSON"}}},
      {"not an object", "[1, 2]", {{"error", "malformed call: not an object"}}},
      {"no id", R"({"args": []})", {{"error", "malformed call: \"id\" must be a call identifier"}}},
      {"id as text",
       R"({"id": "768589309", "args": []})",
       {{"error", "malformed call: \"id\" must be a call identifier"}}},
      {"negative id",
       R"({"id": -1, "args": []})",
       {{"error", "malformed call: \"id\" must be a call identifier"}}},
      {"id too large",
       R"({"id": 4294967296, "args": []})",
       {{"error", "malformed call: \"id\" must be a call identifier"}}},
      {"args not a list",
       json{{"id", echo}, {"args", {{"a", 1}}}}.dump(),
       {{"error", "malformed call: \"args\" must be an array"}}},
      {"unknown id", R"({"id": 12345, "args": []})", {{"error", "unknown call id 12345"}}},
      {"too few",
       json{{"id", echo}, {"args", {"a"}}}.dump(),
       {{"error", "Test.Echo takes 2 arguments, got 1"}}},
      {"too many",
       json{{"id", call_id("Test", "Fail")}, {"args", {true, 1}}}.dump(),
       {{"error", "Test.Fail takes 1 argument, got 2"}}},
      {"args left out", json{{"id", call_id("Test", "Nothing")}}.dump(), {{"result", nullptr}}},
      {"wrong type",
       json{{"id", echo}, {"args", {"a", "2"}}}.dump(),
       {{"error", "argument 2 of Test.Echo must be an integer, not a string"}}},
      {"fraction for an int",
       json{{"id", echo}, {"args", {"a", 1.5}}}.dump(),
       {{"error", "argument 2 of Test.Echo must be an integer, not 1.5"}}},
      {"int out of range",
       json{{"id", echo}, {"args", {"a", 3000000000u}}}.dump(),
       {{"error", "argument 2 of Test.Echo must be an integer, not 3000000000"}}},
      {"null for a string",
       json{{"id", echo}, {"args", {nullptr, 1}}}.dump(),
       {{"error", "argument 1 of Test.Echo must be a string, not null"}}},
      {"number for a boolean",
       json{{"id", call_id("Test", "Fail")}, {"args", {1}}}.dump(),
       {{"error", "argument 1 of Test.Fail must be a boolean, not 1"}}},
      {"operation error",
       json{{"id", call_id("Test", "Fail")}, {"args", {true}}}.dump(),
       {{"error", "it failed"}}},
      {"operation success without a value",
       json{{"id", call_id("Test", "Fail")}, {"args", {false}}}.dump(),
       {{"result", nullptr}}},
      {"operation throws",
       json{{"id", call_id("Test", "Throw")}, {"args", json::array()}}.dump(),
       {{"error", "Test.Throw failed: boom"}}},
      {"number result",
       json{{"id", call_id("Test", "Half")}, {"args", {3}}}.dump(),
       {{"result", 1.5}}},
      {"any value",
       json{{"id", call_id("Test", "Payload")}, {"args", {{{"title", "t"}}}}}.dump(),
       {{"result", {{"title", "t"}}}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(m_bridge.call_wire(c.body, CallContext{"main"}), c.reply);
  }
}

TEST_F(BridgeCallTest, ADuplicateIdIsRefused) {
  // The id is refused because it equals Echo's, even though the signature differs; describe still
  // lists the six bindings from SetUp.
  auto again = m_bridge.bind("Test", "Echo", [](const CallContext&) {});
  ASSERT_FALSE(again);
  EXPECT_NE(again.error().message.find("Test.Echo"), std::string::npos);
  EXPECT_EQ(m_bridge.describe().size(), 6u);
}

TEST_F(BridgeCallTest, AsyncCallsRunConcurrentlyOnWorkerThreads) {
  // Two calls that each wait for the other can only finish when they run at
  // the same time.
  std::mutex mutex;
  std::condition_variable changed;
  int arrived = 0;
  // Returns the result of wait_for, true only if both calls arrived within ten seconds, so a true
  // reply from both shows they ran at the same time.
  ASSERT_TRUE(m_bridge.bind("Test", "Meet", [&](const CallContext&) {
    std::unique_lock lock(mutex);
    ++arrived;
    changed.notify_all();
    return changed.wait_for(lock, std::chrono::seconds(10), [&] { return arrived == 2; });
  }));
  const auto caller = std::this_thread::get_id();
  // Promises carry each reply and the thread that delivered it back to the test thread.
  std::promise<std::pair<json, std::thread::id>> first, second;
  m_bridge.call_async(call_id("Test", "Meet"), json::array(), {"a"}, [&](CallReply reply) {
    first.set_value({reply, std::this_thread::get_id()});
  });
  m_bridge.call_wire_async(json{{"id", call_id("Test", "Meet")}, {"args", json::array()}}.dump(),
                           {"b"}, [&](CallReply reply) {
                             second.set_value({reply, std::this_thread::get_id()});
                           });
  // get blocks until each callback has run.
  auto [reply_a, thread_a] = first.get_future().get();
  auto [reply_b, thread_b] = second.get_future().get();
  EXPECT_EQ(reply_a, (json{{"result", true}}));
  EXPECT_EQ(reply_b, (json{{"result", true}}));
  EXPECT_NE(thread_a, caller);
  EXPECT_NE(thread_b, caller);
  // Both replies came on threads other than the caller's and on two different threads.
  EXPECT_NE(thread_a, thread_b);
}

TEST_F(BridgeCallTest, ManyAsyncCallsAllAnswer) {
  std::atomic<int> answered{0};
  std::atomic<int> correct{0};
  constexpr int kCalls = 200;
  for (int i = 0; i < kCalls; ++i) {
    // Each call halves i * 2, so a correct reply is i as a double.
    m_bridge.call_async(call_id("Test", "Half"), json::array({i * 2}), {}, [&, i](CallReply reply) {
      if (reply == json{{"result", static_cast<double>(i)}}) ++correct;
      ++answered;
    });
  }
  // Destroying a bridge waits for the calls it still runs.
  std::atomic<bool> slow_answered{false};
  {
    // The local bridge is destroyed at the closing brace; slow_answered being true right after
    // shows the destructor waited for the 50 ms call.
    Bridge local;
    ASSERT_TRUE(local.bind("Test", "Slow", [](const CallContext&) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      return 1;
    }));
    local.call_async(call_id("Test", "Slow"), json::array(), {},
                     [&](CallReply) { slow_answered = true; });
  }
  EXPECT_TRUE(slow_answered.load());
  while (answered.load() < kCalls) std::this_thread::yield();
  EXPECT_EQ(correct.load(), kCalls);
}

}  // namespace
}  // namespace lumeno
