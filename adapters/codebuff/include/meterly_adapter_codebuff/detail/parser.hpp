#pragma once
// The parser's steps from a chat file's path and a record's model to names and
// times, for their tests.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "meterly_adapter_codebuff/parser.hpp"

namespace meterly_adapter_codebuff::parser {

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

// Names to price the record under: its model, then "<provider>/<model>" when
// the provider is known and the model does not already carry it.
std::vector<std::string> pricing_candidates(const CodebuffEntry& record);

}  // namespace meterly_adapter_codebuff::parser
