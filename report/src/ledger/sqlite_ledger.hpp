#pragma once
// The ledger as an SQLite file of the report's own: WAL journal, one IMMEDIATE
// transaction per recording, a busy timeout so that a second writer waits. A
// new file is made by its first recording, as it commits, readable and
// writable by its owner alone (0600), and so are its -wal and -shm files.
// The schema's version is PRAGMA user_version: a file of an older version is
// migrated step by step in one transaction, a newer one is refused and never
// written. A file that is not a ledger, or is damaged, is refused and left as it is.

#include <string>

#include "ledger.hpp"

namespace vela_report {

inline constexpr int kLedgerSchemaVersion = 2;

// `path` may be "" for a ledger that is not kept (an unnamed temporary file).
LedgerResult open_sqlite_ledger(const std::string& path);

}  // namespace vela_report
