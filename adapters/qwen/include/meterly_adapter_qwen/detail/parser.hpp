#pragma once
// The pieces of the chat-file reader that only tests reach.

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "meterly_adapter_qwen/parser.hpp"

namespace meterly_adapter_qwen::parser {

// The model, then "qwen/<model>" and "alibaba/<model>".
std::vector<std::string> qwen_model_candidates(std::string_view model);

// One chat file read with a reader of its own.
meterly_core::Result<std::vector<LoadedEntry>> read_chat_file(const std::filesystem::path& path,
                                                              const PricingMap& pricing);

}  // namespace meterly_adapter_qwen::parser
