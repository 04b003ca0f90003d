#pragma once
// The Codebuff chat file: one JSON array of chat messages per chat. Assistant
// messages carry their usage in their metadata, in a nested "codebuff" block of
// it, and in the provider options of the agent's message history kept inside
// it; the readings are merged by fixed precedence. Being plain JSON, a key
// written twice keeps its last value.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "meterly_adapter_common/jsonl.hpp"
#include "meterly_core/date_utils.hpp"
#include "meterly_core/error.hpp"
#include "meterly_core/pricing.hpp"
#include "meterly_core/types.hpp"

namespace meterly_adapter_codebuff::parser {

using meterly_core::date_utils::TimestampMs;
using meterly_core::pricing::PricingMap;
using meterly_core::types::TokenUsage;

// The counts of one usage object, after the total adjustment. The model is
// borrowed from the parser (valid until its next document).
struct UsageReading {
    std::uint64_t input = 0;
    std::uint64_t output = 0;
    std::uint64_t cache_write = 0;
    std::uint64_t cache_read = 0;
    std::uint64_t reasoning = 0;
    double credits = 0;  // > 0 and finite, else 0
    std::optional<std::string_view> model;

    bool operator==(const UsageReading&) const = default;
};

// X's values where they are set (non-zero, credits above 0, a model), else Y's.
UsageReading merge(const UsageReading& x, const UsageReading& y);

// One usage object; an empty reading for any other value. A count is the first
// key of its list whose value is a non-zero integer that fits in 64 bits.
meterly_adapter_common::jsonl::Read<UsageReading> parse_usage_object(meterly_adapter_common::jsonl::Value value);

// The adapter's record of one assistant message.
struct CodebuffEntry {
    TokenUsage usage;
    std::string timestamp;
    std::string session_id;
    std::string model;
    std::string provider;
    std::string message_id;  // empty when the message has no "id"
    TimestampMs timestamp_ms = 0;
    double credits = 0;
    std::uint64_t reasoning_tokens = 0;
};

// The names a chat file's path gives: <channel>/projects/<project>/<chats>/<chat id>/chat-messages.json.
struct ChatNames {
    std::string session_id;  // channel "/" project "/" chat id
    std::string chat_id;
};
ChatNames chat_names(const std::filesystem::path& file);

// The time a chat id such as 2025-01-02T03-04-05.678Z stands for.
std::optional<TimestampMs> chat_id_time(std::string_view chat_id);

// The provider a model name implies ("unknown" when none).
std::string_view infer_provider(std::string_view model);

// The records of one chat file in message order; an error only when the file
// cannot be read (a file that is not a JSON array has none).
meterly_core::Result<std::vector<CodebuffEntry>> load_chat_file(const std::filesystem::path& path);

// Reads many chat files with one JSON parser.
class ChatFileReader {
public:
    ChatFileReader();
    ~ChatFileReader();
    ChatFileReader(const ChatFileReader&) = delete;
    ChatFileReader& operator=(const ChatFileReader&) = delete;

    meterly_core::Result<std::vector<CodebuffEntry>> read(const std::filesystem::path& path);

private:
    struct State;
    std::unique_ptr<State> state_;
};

// Names to price the record under: its model, then "<provider>/<model>" when
// the provider is known and the model does not already carry it.
std::vector<std::string> pricing_candidates(const CodebuffEntry& record);

}  // namespace meterly_adapter_codebuff::parser
