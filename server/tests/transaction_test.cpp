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
#include <thread>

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

}  // namespace
}  // namespace lumeno::testing
