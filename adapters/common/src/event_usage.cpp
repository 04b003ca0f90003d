/*
 * Reads a usage object from a JSON event. The token counts come from input, output, cacheRead,
 * cacheWrite and totalTokens, and the cost comes from the total inside a nested cost object.
 * Fields are read leniently, unknown keys are skipped, and each declared key has its own slot in
 * DeclaredFields. adjusted_counts then builds TokenCounts and applies apply_total_adjustment with
 * the reported total.
 */
#include "meterly_adapter_common/event_usage.hpp"

#include "meterly_adapter_common/declared_field.hpp"

namespace meterly_adapter_common::jsonl {

namespace {

// "cost": only its "total" is read.
struct CostTotal {
    std::optional<double> total;

    static error_code read(Object& object, CostTotal& out) {
        DeclaredFields<1> seen;
        return for_each_field(object, [&](std::string_view key, Value value) -> error_code {
            // Keys other than total are ignored, so extra fields inside cost do not fail the read.
            if (key != "total") return simdjson::SUCCESS;
            return seen.read<0>([&] { return assign(out.total, lenient_f64(value)); });
        });
    }
};

}  // namespace

error_code EventUsage::read(Object& object, EventUsage& out) {
    DeclaredFields<6> seen;
    return for_each_field(object, [&](std::string_view key, Value value) -> error_code {
        // The index given to seen is each key's own slot, 0 to 5, matching DeclaredFields<6>. A
        // new key needs a new slot and a larger count.
        if (key == "input") return seen.assign<0>(out.input, lenient_u64, value);
        if (key == "output") return seen.assign<1>(out.output, lenient_u64, value);
        if (key == "cacheRead") return seen.assign<2>(out.cache_read, lenient_u64, value);
        if (key == "cacheWrite") return seen.assign<3>(out.cache_write, lenient_u64, value);
        if (key == "totalTokens") return seen.assign<4>(out.total_tokens, lenient_u64, value);
        if (key == "cost") {
            return seen.read<5>([&]() -> error_code {
                auto cost = lenient_object<CostTotal>(value);
                if (!cost) return cost.error();
                // A cost that lenient_object reads as absent leaves cost unset, and so does a cost
                // object without total.
                out.cost = *cost ? (*cost)->total : std::nullopt;
                return simdjson::SUCCESS;
            });
        }
        return simdjson::SUCCESS;
    });
}

TokenCounts EventUsage::adjusted_counts() const noexcept {
    // Reasoning starts at 0 because this usage shape carries no reasoning count.
    TokenCounts counts{input, output, cache_write, cache_read, 0};
    apply_total_adjustment(counts, total_tokens);
    return counts;
}

error_code read_event_usage(Value value, std::optional<EventUsage>& out) {
    bool null = false;
    // A JSON null gives success and leaves out untouched; a read error is returned as it is.
    if (const error_code error = value.is_null().get(null); error || null) return error;
    Object object;
    if (const error_code error = value.get_object().get(object)) return error;
    EventUsage usage;
    if (const error_code error = EventUsage::read(object, usage)) return error;
    // out is set only after the whole object has been read without error, so a failed read leaves
    // it unchanged.
    out = usage;
    return simdjson::SUCCESS;
}

}  // namespace meterly_adapter_common::jsonl
