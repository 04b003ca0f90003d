// The price documents compiled into the program: each compressed document is
// inflated once, on first use, and kept for the life of the process.

#include <simdjson.h>
#include <zlib.h>

#include "meterly_core/pricing_catalog.hpp"
#include "pricing_embedded_data.hpp"

namespace meterly_core::pricing {

std::expected<std::string, std::string> inflate_snapshot(std::span<const unsigned char> deflated) {
    z_stream s{};
    if (inflateInit2(&s, -15) != Z_OK) return std::unexpected(std::string("inflate embedded pricing snapshot"));
    std::string out;
    out.resize(deflated.size() * 4 + 1024);
    s.next_in = const_cast<Bytef*>(deflated.data());
    s.avail_in = static_cast<uInt>(deflated.size());
    int rc = Z_OK;
    while (true) {
        if (s.total_out == out.size()) out.resize(out.size() * 2);
        s.next_out = reinterpret_cast<Bytef*>(out.data() + s.total_out);
        s.avail_out = static_cast<uInt>(out.size() - s.total_out);
        rc = inflate(&s, Z_NO_FLUSH);
        if (rc == Z_STREAM_END) break;
        // Input used up before the end of the stream, or damaged data.
        if (rc != Z_OK || (s.avail_in == 0 && s.avail_out != 0)) {
            inflateEnd(&s);
            return std::unexpected(std::string("inflate embedded pricing snapshot"));
        }
    }
    out.resize(s.total_out);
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

const ModelsDevCatalogRules& embedded_catalog_rules() {
    static const ModelsDevCatalogRules rules = or_stop(ModelsDevCatalogRules::parse(embedded_catalog_rules_json()));
    return rules;
}

const PricingMap& embedded_models_dev_pricing() {
    static const PricingMap catalog = or_stop(build_models_dev_catalog(embedded_models_dev_json()));
    return catalog;
}

std::string_view pricing_revision() noexcept { return embedded_data::revision; }

}  // namespace meterly_core::pricing
