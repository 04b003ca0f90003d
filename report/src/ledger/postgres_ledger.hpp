#pragma once
// The shared ledger in a PostgreSQL database, named by a postgresql:// or
// postgres:// URL.

#include <string>

#include "ledger.hpp"

namespace vela_report {

LedgerResult open_postgres_ledger(const std::string& url);

}  // namespace vela_report
