#pragma once
// The "opencode" source: the database tables and the older message files of every
// OpenCode data directory.

#include <filesystem>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "meterly_adapter_common/jsonl.hpp"
#include "meterly_adapter_common/sqlite.hpp"
#include "meterly_core/error.hpp"
#include "meterly_core/pricing.hpp"
#include "meterly_core/types.hpp"

namespace meterly_adapter_opencode::loader {

meterly_core::Result<std::vector<meterly_core::types::LoadedEntry>> load_entries(
    const meterly_core::pricing::PricingMap& pricing);

// "opencode.db" in the root, else the first (in path order) "opencode-<channel>.db"
// whose channel holds only ASCII letters, digits, "-" and "_".
std::optional<std::filesystem::path> db_path(const std::filesystem::path& root);

// The entries of the "message" table, then of the "session_message" table, each
// message id once. Never fails: problems cost entries.
std::vector<meterly_core::types::LoadedEntry> load_entries_from_database(
    const std::filesystem::path& path, const meterly_core::pricing::PricingMap& pricing);

// One message file as an entry, or none. `json_parser` is reused from file to file.
std::optional<meterly_core::types::LoadedEntry> read_message_file(const std::filesystem::path& path,
                                                                  const meterly_core::pricing::PricingMap& pricing,
                                                                  meterly_adapter_common::jsonl::Parser& json_parser);

// Appends the entry unless its non-empty message id is in `seen` already; a new
// non-empty id is added. Entries without an id are always appended.
void push_unique_entry(std::vector<meterly_core::types::LoadedEntry>& list, std::unordered_set<std::string>& seen,
                       meterly_core::types::LoadedEntry entry);

using meterly_adapter_common::sqlite::Connection;
using meterly_adapter_common::sqlite::Statement;

std::optional<Statement> prepare_message_query(Connection& connection);
// Needs the columns id, session_id, type and data; time_created is read when the
// table has it and NULL in its place otherwise.
std::optional<Statement> prepare_session_message_query(Connection& connection);

}  // namespace meterly_adapter_opencode::loader
