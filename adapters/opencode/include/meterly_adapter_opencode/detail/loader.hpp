#pragma once
// The steps of the "opencode" load, for tests.

#include <filesystem>
#include <optional>

#include "meterly_adapter_common/entry_builder.hpp"
#include "meterly_adapter_common/jsonl.hpp"
#include "meterly_core/pricing.hpp"
#include "meterly_core/types.hpp"

namespace meterly_adapter_opencode::loader {

// "opencode.db" in the root, else the first (in path order) "opencode-<channel>.db"
// whose channel holds only ASCII letters, digits, "-" and "_".
std::optional<std::filesystem::path> db_path(const std::filesystem::path& root);

// One message file as an entry, or none. `json_parser` and `memos` are reused
// from file to file.
std::optional<meterly_core::types::LoadedEntry> read_message_file(const std::filesystem::path& path,
                                                                  const meterly_core::pricing::PricingMap& pricing,
                                                                  meterly_adapter_common::jsonl::Parser& json_parser,
                                                                  meterly_adapter_common::EntryMemos& memos);

}  // namespace meterly_adapter_opencode::loader
