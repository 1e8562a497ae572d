// Transactions on the index connection. Every one begins with "BEGIN IMMEDIATE",
// taking the write lock before its first read: the connection's default
// transaction kind is immediate.
#pragma once

#include "repo_index/database.hpp"

namespace repo_index {

// Rolls back on destruction unless committed; a failing rollback is ignored.
class Transaction {
public:
    static Result<Transaction> begin(Database& db);

    Transaction(Transaction&& o) noexcept : db_(o.db_) { o.db_ = nullptr; }
    Transaction& operator=(Transaction&&) = delete;
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;
    ~Transaction() { rollback(); }

    Database& db() { return *db_; }

    // "COMMIT". When it fails the transaction is rolled back.
    Result<void> commit();
    // "ROLLBACK"; does nothing once committed or rolled back.
    void rollback();

private:
    explicit Transaction(Database& db) : db_(&db) {}

    Database* db_;  // null once finished
};

}  // namespace repo_index
