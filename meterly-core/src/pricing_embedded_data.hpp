#pragma once
// The price documents as compiled into the program (generated from data/pricing/).

#include <cstddef>
#include <span>
#include <string_view>

namespace meterly_core::pricing::embedded_data {

// Raw DEFLATE streams of UTF-8 JSON documents.
extern const std::span<const unsigned char> build_time_pricing_json;
extern const std::span<const unsigned char> build_time_models_dev_json;
extern const std::span<const unsigned char> models_dev_catalog_rules_json;

// First 40 hex digits of the SHA-256 of the documents.
extern const std::string_view revision;

}  // namespace meterly_core::pricing::embedded_data
