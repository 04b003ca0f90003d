#pragma once
// Binds each source name to its adapter and owns the run's price catalog.

#include <string_view>
#include <vector>

#include "meterly_core/pricing.hpp"
#include "run.hpp"

namespace vela {

class SourceTable final : public Sources {
public:
    // Builds the run's price catalog (the process's main one).
    void prepare() override;
    meterly_core::Result<meterly_core::EntryStore> load(std::string_view name) override;

private:
    const meterly_core::pricing::PricingMap* catalog_ = nullptr;
};

}  // namespace vela
