target_sources(meterly_core PRIVATE
  src/model_aliases.cpp
  src/pricing.cpp
  src/cost.cpp
)
target_link_libraries(meterly_core PRIVATE ZLIB::ZLIB OpenSSL::Crypto)
