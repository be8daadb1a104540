// Runs every independent engine case of the trial register operations, from
// the shipped set and from $ENGINE_CASES_DIR when it is set.

#include <gtest/gtest.h>

#include "platform/workers.hpp"
#include "tests/support/engine/engine_cases.hpp"

namespace velmora::test_support {
namespace {

// Runs the trial accounting cases of `dir`; returns how many ran.
std::size_t run_directory(const std::string& dir, std::size_t processor_count) {
  auto cases = load_engine_cases(dir);
  EXPECT_TRUE(cases.has_value()) << cases.error();
  if (!cases) return 0;
  std::size_t ran = 0;
  for (const EngineCase& engine_case : *cases) {
    auto differences = run_trial_accounting_case(engine_case, processor_count);
    if (!differences) continue;  // another subsystem's operation
    ++ran;
    for (const std::string& difference : *differences)
      ADD_FAILURE() << engine_case.file << " (" << engine_case.family << "): " << difference;
  }
  return ran;
}

TEST(EngineCasesTest, EveryTrialAccountingCasePasses) {
  for (const std::string& dir : engine_case_dirs()) {
    SCOPED_TRACE(dir);
    const std::size_t ran = run_directory(dir, platform::workers::available_processors());
    if (dir == shipped_engine_cases_dir()) {
      EXPECT_GT(ran, 0u);
    }
  }
}

TEST(EngineCasesTest, ShippedCasesPassOnOneWorker) {
  EXPECT_GT(run_directory(shipped_engine_cases_dir(), 1), 0u);
}

}  // namespace
}  // namespace velmora::test_support
