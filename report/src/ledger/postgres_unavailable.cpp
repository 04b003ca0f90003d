// Builds without PostgreSQL support: a postgresql:// location is an error.

#include "postgres_ledger.hpp"

namespace vela_report {

LedgerResult open_postgres_ledger(const std::string&) {
    return std::unexpected(std::string("this vela_usage_report was built without PostgreSQL ledgers"));
}

}  // namespace vela_report
