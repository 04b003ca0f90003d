# Price catalog, model aliases and cost, with the price documents of
# data/pricing/ compiled in as raw DEFLATE streams. The fast-multiplier document
# counts in the documents' revision only: nothing is billed in fast mode.

add_executable(pricing_embed ${PROJECT_SOURCE_DIR}/tools/pricing/embed.cpp)
target_link_libraries(pricing_embed PRIVATE ZLIB::ZLIB OpenSSL::Crypto)

set(VELA_PRICING_DATA_DIR ${PROJECT_SOURCE_DIR}/data/pricing)
set(VELA_PRICING_DOCUMENTS
  ${VELA_PRICING_DATA_DIR}/litellm-pricing.json
  ${VELA_PRICING_DATA_DIR}/models-dev-pricing.json
  ${VELA_PRICING_DATA_DIR}/models-dev-catalog-rules.json
  ${VELA_PRICING_DATA_DIR}/fast-multiplier-overrides.json)
set(VELA_PRICING_EMBEDDED_SOURCE ${CMAKE_CURRENT_BINARY_DIR}/pricing_embedded_data.cpp)

add_custom_command(
  OUTPUT ${VELA_PRICING_EMBEDDED_SOURCE}
  COMMAND pricing_embed ${VELA_PRICING_EMBEDDED_SOURCE}
          --deflate build_time_pricing_json ${VELA_PRICING_DATA_DIR}/litellm-pricing.json
          --deflate build_time_models_dev_json ${VELA_PRICING_DATA_DIR}/models-dev-pricing.json
          --deflate models_dev_catalog_rules_json ${VELA_PRICING_DATA_DIR}/models-dev-catalog-rules.json
          --digest-only fast_multiplier_overrides_json ${VELA_PRICING_DATA_DIR}/fast-multiplier-overrides.json
  DEPENDS pricing_embed ${VELA_PRICING_DOCUMENTS}
  COMMENT "Embedding the price documents"
  VERBATIM)

target_sources(meterly_core PRIVATE
  src/model_aliases.cpp
  src/pricing.cpp
  src/pricing_builtin.cpp
  src/pricing_embedded.cpp
  src/pricing_lookup.cpp
  src/pricing_models_dev.cpp
  src/pricing_names.cpp
  src/cost.cpp
  ${VELA_PRICING_EMBEDDED_SOURCE}
)
target_include_directories(meterly_core PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/src)
target_link_libraries(meterly_core PRIVATE ZLIB::ZLIB OpenSSL::Crypto)

vela_unit_tests(meterly_pricing_tests
  SOURCES tests/pricing_names_test.cpp tests/pricing_catalog_test.cpp tests/pricing_models_dev_test.cpp
          tests/pricing_lookup_test.cpp tests/pricing_embedded_test.cpp tests/cost_test.cpp
  LIBS meterly_core)

vela_unit_tests(meterly_model_aliases_tests
  SOURCES tests/model_aliases_test.cpp
  LIBS meterly_core)
