#pragma once
// The OpenCode database: its "message" table (one message per row, the message
// JSON in "data") and, in the newer layout, its "session_message" table (rows of
// every type; the assistant ones carry usage).

#include <filesystem>
#include <vector>

#include "meterly_core/pricing.hpp"
#include "meterly_core/types.hpp"

namespace meterly_adapter_opencode::database {

// The entries of the "message" table, then of the "session_message" table, in
// row order; a message id may repeat. "session_message" needs the columns id,
// session_id, type and data; time_created is read when the table has it. Never
// fails: a database or table that cannot be read gives nothing, a failed step
// keeps the rows before it, and a row with a NULL text or unreadable JSON is
// skipped.
std::vector<meterly_core::types::LoadedEntry> load_database_entries(const std::filesystem::path& path,
                                                                    const meterly_core::pricing::PricingMap& pricing);

}  // namespace meterly_adapter_opencode::database
