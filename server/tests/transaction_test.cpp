// What a transaction of the store sees while others commit: a read keeps
// one snapshot from its first statement to its end; a single read leaves
// nothing open behind it, so that the connection's next read sees the last
// commit. Runs on the suite's database (SQLite, or PostgreSQL in its run).

#include <gtest/gtest.h>
#include <stdlib.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "postgres_cluster.h"
#include "store/database.h"

namespace lumeno::testing {
namespace {

using store::Statement;
using store::Transaction;

class TransactionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/lumeno-transaction-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    m_dir = pattern;
    store::DatabaseSettings settings;
    settings.target = (m_dir / "lumeno.db").string();
    settings.connections = 2;  // a reader and, on PostgreSQL, the writer
    if (postgres_run()) {
      std::string why;
      auto* cluster = PostgresCluster::get(why);
      if (!cluster) GTEST_SKIP() << "PostgreSQL run skipped: " << why;
      ASSERT_NO_THROW(cluster->reset());
      settings.dialect = store::Dialect::Postgres;
      settings.target = cluster->conninfo();
    }
    m_pool = std::make_unique<store::Pool>(settings);
  }
  void TearDown() override {
    m_pool.reset();
    std::error_code ignored;
    std::filesystem::remove_all(m_dir, ignored);
  }

  static std::int64_t count(store::Connection& db) {
    Statement rows(db, "SELECT count(*) FROM registrations");
    rows.step();
    return rows.integer(0);
  }
  void add_one() {
    auto writer = m_pool->acquire_writer();
    Transaction transaction(*writer, Transaction::Kind::Write);
    Statement(*writer, "INSERT INTO registrations (address, at) VALUES ('127.0.0.1', 1)").run();
    transaction.commit();
  }

  std::filesystem::path m_dir;
  std::unique_ptr<store::Pool> m_pool;
};

TEST_F(TransactionTest, AReadKeepsOneSnapshotAndASingleReadLeavesNothingOpen) {
  auto reader = m_pool->acquire_reader();
  {
    Transaction read(*reader, Transaction::Kind::Read);
    EXPECT_EQ(count(*reader), 0);
    add_one();
    EXPECT_EQ(count(*reader), 0) << "a read sees the snapshot of its first statement";
    read.commit();
  }
  for (int round = 1; round <= 3; ++round) {
    {
      Transaction single(*reader, Transaction::Kind::Single);
      EXPECT_EQ(count(*reader), round) << "round " << round;
      single.commit();
    }
    add_one();
    {
      Transaction read(*reader, Transaction::Kind::Read);
      EXPECT_EQ(count(*reader), round + 1) << "the next read sees the last commit";
      read.commit();
    }
  }
  {  // one given up half way leaves nothing open either
    Transaction single(*reader, Transaction::Kind::Single);
    EXPECT_EQ(count(*reader), 4);
  }
  add_one();
  Transaction read(*reader, Transaction::Kind::Read);
  EXPECT_EQ(count(*reader), 5);
  read.commit();
}

// Readers that share one snapshot, for a read split between threads: while
// another thread keeps committing, every reader of a shared read counts the
// same rows. SQLite lends its idle readers (two here); with the writer busy,
// or on PostgreSQL, there is one.
TEST_F(TransactionTest, ASharedReadSeesOneSnapshotOnEveryReader) {
  const bool sqlite = m_pool->dialect() == store::Dialect::Sqlite;
  std::atomic<bool> stop = false;
  std::thread writes([&] {
    while (!stop) {
      add_one();
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
  });
  int shared = 0;
  for (int round = 0; round < 300; ++round) {
    auto read = m_pool->shared_read(3);
    ASSERT_GE(read.size(), 1u);
    if (read.size() > 1) ++shared;
    const auto first = count(read[0]);
    for (std::size_t k = 1; k < read.size(); ++k)
      EXPECT_EQ(count(read[k]), first) << "round " << round << ", reader " << k;
    read.commit();
  }
  stop = true;
  writes.join();
  if (sqlite)
    EXPECT_GT(shared, 0);
  else
    EXPECT_EQ(shared, 0);

  {
    auto writer = m_pool->acquire_writer();
    EXPECT_EQ(m_pool->shared_read(3).size(), 1u) << "the writer is busy";
  }
  auto reader = m_pool->acquire_reader();
  EXPECT_EQ(m_pool->shared_read(3).size(), 1u) << "the other reader is busy";
}

// Writes that queue for the writer are run by whichever thread holds it:
// each runs once, in a transaction of its own, and its caller gets its own
// outcome back, an exception included.
TEST_F(TransactionTest, QueuedWritesRunOnceAndAnswerTheirOwnCaller) {
  constexpr int kThreads = 8, kWrites = 40;
  std::atomic<int> run_elsewhere = 0;
  std::vector<int> stored(kThreads, 0);
  std::vector<std::string> faults(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      const auto caller = std::this_thread::get_id();
      for (int i = 0; i < kWrites; ++i) {
        const bool fails = i % 7 == 3;
        try {
          m_pool->run_write([&](store::Connection& db) {
            if (std::this_thread::get_id() != caller) ++run_elsewhere;
            Transaction transaction(db, Transaction::Kind::Write);
            Statement(db, "INSERT INTO registrations (address, at) VALUES (?, 1)")
                .bind(1, "thread " + std::to_string(t))
                .run();
            std::this_thread::sleep_for(std::chrono::microseconds(200));
            if (fails)
              throw std::runtime_error("write " + std::to_string(t) + "/" + std::to_string(i));
            transaction.commit();
          });
          if (fails)
            faults[t] += "no exception for write " + std::to_string(i) + "; ";
          else
            ++stored[t];
        } catch (const std::runtime_error& error) {
          const std::string expected = "write " + std::to_string(t) + "/" + std::to_string(i);
          if (!fails || error.what() != expected)
            faults[t] += std::string("wrong exception: ") + error.what() + "; ";
        }
      }
    });
  }
  for (auto& thread : threads) thread.join();
  auto reader = m_pool->acquire_reader();
  for (int t = 0; t < kThreads; ++t) {
    EXPECT_EQ(faults[t], "") << "thread " << t;
    Statement rows(*reader, "SELECT count(*) FROM registrations WHERE address = ?");
    rows.bind(1, "thread " + std::to_string(t)).step();
    EXPECT_EQ(rows.integer(0), stored[t]) << "thread " << t << ": a failed write left nothing";
    EXPECT_EQ(stored[t], kWrites - 6);
  }
  if (m_pool->dialect() == store::Dialect::Sqlite) {
    EXPECT_GT(run_elsewhere, 0) << "queued writes are run by the thread that holds the writer";
  }
}

// Ordinary reads are limited to the processors; a read split between
// threads may still take an idle connection beyond the limit, but never
// one that an ordinary read waits for.
TEST_F(TransactionTest, ReadsBeyondTheLimitWaitInTurn) {
  std::vector<std::unique_ptr<store::Connection>> connections;
  store::ConnectionQueue queue;
  for (int i = 0; i < 3; ++i) {
    connections.push_back(store::open_sqlite((m_dir / "queue.db").string()));
    queue.add(connections.back().get());
  }
  queue.limit(2);
  auto first = queue.acquire();
  std::optional<store::Lease> second = queue.acquire();
  {
    auto extra = queue.try_acquire();
    EXPECT_TRUE(extra.has_value()) << "an idle connection beyond the limit";
  }
  std::atomic<bool> got = false;
  std::thread third([&] {
    auto lease = queue.acquire();
    got = true;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_FALSE(got) << "two are out: the third waits although a connection is free";
  EXPECT_FALSE(queue.try_acquire().has_value()) << "a read waits for it";
  second.reset();
  third.join();
  EXPECT_TRUE(got);
}

}  // namespace
}  // namespace lumeno::testing
