/*
 * Keeps one write transaction open from begin until commit or rollback; db_ turns null at the end,
 * which makes later calls and the destructor do nothing.
 */
#include "repo_index/transaction.hpp"

#include <sqlite3.h>

namespace repo_index {

Result<Transaction> Transaction::begin(Database& db) {
    if (auto begun = db.exec("BEGIN IMMEDIATE"); !begun) return std::unexpected(std::move(begun.error()));
    return Transaction(db);
}

Result<void> Transaction::commit() {
    if (db_ == nullptr) return {};
    auto committed = db_->exec("COMMIT");
    if (!committed) {
        // A failed COMMIT can leave the transaction open, for example when the database is busy.
        rollback();
        return committed;
    }
    db_ = nullptr;
    return {};
}

void Transaction::rollback() {
    if (db_ == nullptr) return;
    // A failed statement may already have ended the transaction.
    if (!sqlite3_get_autocommit(db_->raw())) (void)db_->exec("ROLLBACK");
    db_ = nullptr;
}

}  // namespace repo_index
