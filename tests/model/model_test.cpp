/*
 * Checks the engine's error value: each factory gives a variant whose display text wraps its
 * arguments in a fixed prefix or sentence, equality compares the variant as well as the text, and
 * message() returns the text only for the parse variant.
 */
#include <gtest/gtest.h>

#include "engine/model/model.hpp"

namespace kestrova::model {
namespace {

TEST(EngineErrorTest, DisplayTexts) {
  EXPECT_EQ(EngineError::parse("Effective-trial overlap must be between 3 and 1,000,000.").display(),
            "Kestrova parse error: Effective-trial overlap must be between 3 and 1,000,000.");
  EXPECT_EQ(EngineError::not_enough_bars(200, 150).display(), "not enough bars: need at least 200, got 150");
  EXPECT_EQ(EngineError::unsupported_backend("x").display(), "unsupported CUDA backend: x");
  EXPECT_EQ(EngineError::cuda("y").display(), "CUDA error: y");
  // An underlying failure text stays verbatim, nothing appended.
  EXPECT_EQ(EngineError::parse("read failed: No such file or directory\n").display(),
            "Kestrova parse error: read failed: No such file or directory\n");
}

TEST(EngineErrorTest, EqualityAndMessage) {
  EXPECT_EQ(EngineError::parse("a"), EngineError::parse("a"));
  EXPECT_FALSE(EngineError::parse("a") == EngineError::parse("b"));
  // The same text "x" under different variants compares unequal, so equality includes the kind of
  // error.
  EXPECT_FALSE(EngineError::parse("x") == EngineError::cuda("x"));
  EXPECT_EQ(EngineError::parse("a").message(), "a");
  EXPECT_EQ(EngineError::cuda("x").message(), "");  // only the parse variant carries a message
}

}  // namespace
}  // namespace kestrova::model
