#pragma once
// JSON documents held as text outside a padded file buffer (database columns):
// each text is copied into one reused padded buffer and parsed with one reused
// parser, so reading row after row allocates nothing once the buffer has grown.

#include <simdjson.h>

#include <string>
#include <string_view>

#include "meterly_adapter_common/jsonl.hpp"

namespace meterly_adapter_common::jsonl {

class JsonTextReader {
public:
    // The text as exactly one JSON object read as T (see read_document). A text
    // larger than kMaxRecordSize is not copied or parsed (simdjson::CAPACITY).
    template <Record T>
    Read<T> read(std::string_view text) {
        if (text.size() > kMaxRecordSize) return std::unexpected(simdjson::CAPACITY);
        buffer_.assign(text);
        buffer_.resize(text.size() + simdjson::SIMDJSON_PADDING);
        return read_document<T>(parser_, buffer_.data(), text.size(), buffer_.size());
    }

private:
    Parser parser_;
    std::string buffer_;
};

}  // namespace meterly_adapter_common::jsonl
