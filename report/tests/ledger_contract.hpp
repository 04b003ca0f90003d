#pragma once
// The rules every ledger store keeps, as one table of cases that each store's
// tests run against a fresh store of their own:
//     INSTANTIATE_TEST_SUITE_P(Sqlite, LedgerContract, ::testing::Values(LedgerFactory(&open_scratch_ledger)));

#include <gtest/gtest.h>

#include <functional>

#include "ledger.hpp"

namespace vela_report::testing {

// Opens a new, empty ledger each time it is called.
using LedgerFactory = std::function<LedgerResult()>;

class LedgerContract : public ::testing::TestWithParam<LedgerFactory> {};

}  // namespace vela_report::testing
