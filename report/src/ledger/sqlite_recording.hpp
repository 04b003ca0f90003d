#pragma once
// A recording into the SQLite ledger, by the rules of ledger.hpp. How it keeps
// them, and what each step costs, is told in sqlite_recording.cpp.

#include <cstdint>
#include <expected>
#include <memory>
#include <string>
#include <string_view>

#include "ledger.hpp"
#include "sqlite_store.hpp"

namespace vela_report::sqlite_store {

// Takes the ledger's write lock at once, unless the file is still to be made
// (then at commit). `file` must outlive the recording.
std::expected<std::unique_ptr<Recording>, std::string> begin_recording(File& file, std::string_view machine,
                                                                       std::int64_t now_ms);

}  // namespace vela_report::sqlite_store
