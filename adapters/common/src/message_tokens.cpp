#include "meterly_adapter_common/message_tokens.hpp"

#include "meterly_adapter_common/declared_field.hpp"

namespace meterly_adapter_common::jsonl {

namespace {

template <class Target, class Reader>
error_code field(FieldSet& seen, unsigned index, Target& target, Reader reader, Value value) {
    return read_declared(seen, index, [&] { return assign(target, reader(value)); });
}

}  // namespace

error_code MessageTime::read(Object& object, MessageTime& out) {
    FieldSet seen;
    return for_each_field(object, [&](std::string_view key, Value value) -> error_code {
        if (key == "created") return field(seen, 0, out.created, lenient_i64, value);
        return simdjson::SUCCESS;
    });
}

error_code MessageCache::read(Object& object, MessageCache& out) {
    FieldSet seen;
    return for_each_field(object, [&](std::string_view key, Value value) -> error_code {
        if (key == "read") return field(seen, 0, out.cache_read, lenient_u64, value);
        if (key == "write") return field(seen, 1, out.cache_write, lenient_u64, value);
        return simdjson::SUCCESS;
    });
}

error_code MessageTokens::read(Object& object, MessageTokens& out) {
    FieldSet seen;
    return for_each_field(object, [&](std::string_view key, Value value) -> error_code {
        if (key == "input") return field(seen, 0, out.input, lenient_u64, value);
        if (key == "output") return field(seen, 1, out.output, lenient_u64, value);
        if (key == "reasoning") return field(seen, 2, out.reasoning, lenient_u64, value);
        if (key == "total") return field(seen, 3, out.total, lenient_u64, value);
        if (key == "cache") {
            std::optional<MessageCache> cache;
            const error_code error = field(seen, 4, cache, lenient_object<MessageCache>, value);
            out.cache = cache.value_or(MessageCache{});
            return error;
        }
        return simdjson::SUCCESS;
    });
}

TokenCounts MessageTokens::adjusted_counts() const noexcept {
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
