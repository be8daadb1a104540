// Runs every independent engine case of the program register operations,
// from the shipped set and from $ENGINE_CASES_DIR when it is set.

#include <gtest/gtest.h>

#include "tests/support/engine/program_cases.hpp"

namespace velmora::test_support {
namespace {

std::size_t run_directory(const std::string& dir) {
  auto cases = load_engine_cases(dir);
  EXPECT_TRUE(cases.has_value()) << cases.error();
  if (!cases) return 0;
  std::size_t ran = 0;
  for (const EngineCase& engine_case : *cases) {
    auto differences = run_program_register_case(engine_case);
    if (!differences) continue;  // another subsystem's operation
    ++ran;
    for (const std::string& difference : *differences)
      ADD_FAILURE() << engine_case.file << " (" << engine_case.family << "): " << difference;
  }
  return ran;
}

TEST(ProgramCasesTest, EveryProgramRegisterCasePasses) {
  for (const std::string& dir : engine_case_dirs()) {
    SCOPED_TRACE(dir);
    const std::size_t ran = run_directory(dir);
    if (dir == shipped_engine_cases_dir()) {
      EXPECT_GT(ran, 0u) << "no program register case in " << dir;
    }
  }
}

}  // namespace
}  // namespace velmora::test_support
