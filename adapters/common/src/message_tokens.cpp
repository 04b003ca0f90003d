/*
 * Reads a message's creation time and token counts from JSON objects through for_each_field,
 * taking each known key with a lenient reader and passing over all other keys. MessageTokens reads
 * its nested cache object through MessageCache::read, and adjusted_counts folds the counts into
 * TokenCounts with apply_total_adjustment. read_message_time reads a time only from an object and
 * leaves its output untouched for any other JSON type.
 */
#include "meterly_adapter_common/message_tokens.hpp"

#include "meterly_adapter_common/declared_field.hpp"

namespace meterly_adapter_common::jsonl {

error_code MessageTime::read(Object& object, MessageTime& out) {
    DeclaredFields<1> seen;
    return for_each_field(object, [&](std::string_view key, Value value) -> error_code {
        if (key == "created") return seen.assign<0>(out.created, lenient_i64, value);
        return simdjson::SUCCESS;
    });
}

error_code MessageCache::read(Object& object, MessageCache& out) {
    DeclaredFields<2> seen;
    return for_each_field(object, [&](std::string_view key, Value value) -> error_code {
        if (key == "read") return seen.assign<0>(out.cache_read, lenient_u64, value);
        if (key == "write") return seen.assign<1>(out.cache_write, lenient_u64, value);
        return simdjson::SUCCESS;
    });
}

error_code MessageTokens::read(Object& object, MessageTokens& out) {
    DeclaredFields<5> seen;
    return for_each_field(object, [&](std::string_view key, Value value) -> error_code {
        if (key == "input") return seen.assign<0>(out.input, lenient_u64, value);
        if (key == "output") return seen.assign<1>(out.output, lenient_u64, value);
        if (key == "reasoning") return seen.assign<2>(out.reasoning, lenient_u64, value);
        if (key == "total") return seen.assign<3>(out.total, lenient_u64, value);
        if (key == "cache") {
            std::optional<MessageCache> cache;
            const error_code error = seen.assign<4>(cache, lenient_object<MessageCache>, value);
            // The cache is read into an optional first; when it stays empty, a default
            // MessageCache is stored, and the reader's error is returned only after that.
            out.cache = cache.value_or(MessageCache{});
            return error;
        }
        return simdjson::SUCCESS;
    });
}

TokenCounts MessageTokens::adjusted_counts() const noexcept {
    // TokenCounts takes the cache write count before the cache read count, the reverse of their
    // order in MessageCache.
    TokenCounts counts{input, output, cache.cache_write, cache.cache_read, reasoning};
    apply_total_adjustment(counts, total);
    return counts;
}

error_code read_message_time(Value value, std::optional<MessageTime>& out) {
    simdjson::ondemand::json_type type;
    if (const error_code error = value.type().get(type)) return error;
    if (type != simdjson::ondemand::json_type::object) return simdjson::SUCCESS;
    Object object;
    if (const error_code error = value.get_object().get(object)) return error;
    MessageTime time;
    if (const error_code error = MessageTime::read(object, time)) return error;
    out = time;
    return simdjson::SUCCESS;
}

}  // namespace meterly_adapter_common::jsonl
