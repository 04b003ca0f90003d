#pragma once
// The Qwen Code chat-log format: one JSON object per line, assistant lines
// carrying "usageMetadata" become usage entries.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string_view>
#include <vector>

#include "meterly_adapter_common/jsonl.hpp"
#include "meterly_core/error.hpp"
#include "meterly_core/pricing.hpp"
#include "meterly_core/types.hpp"

namespace meterly_adapter_qwen::parser {

using meterly_adapter_common::jsonl::error_code;
using meterly_adapter_common::jsonl::Object;
using meterly_core::pricing::PricingMap;
using meterly_core::types::LoadedEntry;

// "usageMetadata": counts that are not non-negative integers read as 0.
struct QwenUsageMetadata {
    std::uint64_t prompt_token_count = 0;
    std::uint64_t candidates_token_count = 0;
    std::uint64_t thoughts_token_count = 0;
    std::uint64_t cached_content_token_count = 0;
    std::uint64_t total_token_count = 0;

    static error_code read(Object& object, QwenUsageMetadata& out);
};

// One line of a chat file. Texts are trimmed and borrowed from the parser (valid
// until it reads the next line); an empty text means absent. A declared key seen
// twice, or "usageMetadata" that is neither an object nor null, rejects the line.
struct QwenLine {
    std::string_view type;
    std::string_view timestamp;
    std::string_view session_id;
    std::string_view model;
    bool has_usage = false;
    QwenUsageMetadata usage;

    static error_code read(Object& object, QwenLine& out);
};

// Reads many chat files with one JSON parser: the entries of one file in line
// order, an error when it cannot be read. The id of an entry is its line's place
// in the file; a line without a session counts toward "<project>-<file stem>",
// and one without a usable time takes the file's modification time (the
// present moment when that cannot be read).
class ChatFileReader {
public:
    explicit ChatFileReader(const PricingMap& pricing);
    ~ChatFileReader();
    ChatFileReader(const ChatFileReader&) = delete;
    ChatFileReader& operator=(const ChatFileReader&) = delete;

    meterly_core::Result<std::vector<LoadedEntry>> read(const std::filesystem::path& path);

private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace meterly_adapter_qwen::parser
