// The price documents compiled into the program: each compressed document is
// inflated once, on first use, and kept for the life of the process.

#include <simdjson.h>
#include <zlib.h>

#include "meterly_core/pricing_catalog.hpp"
#include "pricing_embedded_data.hpp"

namespace meterly_core::pricing {

std::expected<std::string, std::string> inflate_snapshot(std::span<const unsigned char> deflated) {
    const auto failure = [] { return std::unexpected(std::string("inflate embedded pricing snapshot")); };
    z_stream s{};
    if (inflateInit2(&s, -15) != Z_OK) return failure();
    s.next_in = const_cast<Bytef*>(deflated.data());
    s.avail_in = static_cast<uInt>(deflated.size());
    // Our documents deflate about ninefold: the first guess holds each of them,
    // and it doubles for any that does not fit. Only what inflate writes is
    // kept: the text is not zero-filled first.
    std::size_t capacity = deflated.size() * 10 + 1024;
    std::string out;
    int rc = Z_OK;
    while (true) {
        out.resize_and_overwrite(capacity, [&](char* data, std::size_t size) {
            s.next_out = reinterpret_cast<Bytef*>(data + s.total_out);
            s.avail_out = static_cast<uInt>(size - s.total_out);
            rc = inflate(&s, Z_NO_FLUSH);
            return static_cast<std::size_t>(s.total_out);
        });
        if (rc == Z_STREAM_END) break;
        // Input used up before the end of the stream, or damaged data.
        if (rc != Z_OK || (s.avail_in == 0 && s.avail_out != 0)) {
            inflateEnd(&s);
            return failure();
        }
        capacity *= 2;
    }
    inflateEnd(&s);
    if (!simdjson::validate_utf8(out.data(), out.size())) {
        return std::unexpected(std::string("embedded pricing snapshot is UTF-8"));
    }
    return out;
}

namespace {

// Damage to the embedded data ends the run.
template <class T>
T or_stop(std::expected<T, std::string> value) {
    if (!value) throw EmbeddedPricingError(value.error());
    return std::move(*value);
}

std::string inflate_or_stop(std::span<const unsigned char> deflated) { return or_stop(inflate_snapshot(deflated)); }

}  // namespace

std::string_view embedded_litellm_json() {
    static const std::string text = inflate_or_stop(embedded_data::build_time_pricing_json);
    return text;
}

std::string_view embedded_models_dev_json() {
    static const std::string text = inflate_or_stop(embedded_data::build_time_models_dev_json);
    return text;
}

std::string_view embedded_catalog_rules_json() {
    static const std::string text = inflate_or_stop(embedded_data::models_dev_catalog_rules_json);
    return text;
}

// The rules and the catalogs below live until the process ends and are never
// destroyed: freeing their thousands of entries at exit would be work for nothing.

const ModelsDevCatalogRules& embedded_catalog_rules() {
    static const ModelsDevCatalogRules& rules =
        *new ModelsDevCatalogRules(or_stop(ModelsDevCatalogRules::parse(embedded_catalog_rules_json())));
    return rules;
}

const PricingMap& embedded_models_dev_pricing() {
    static const PricingMap& catalog = *new PricingMap(or_stop(build_models_dev_catalog(embedded_models_dev_json())));
    return catalog;
}

std::string_view pricing_revision() noexcept { return embedded_data::revision; }

}  // namespace meterly_core::pricing
