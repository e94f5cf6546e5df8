#include "support/expected_runs.h"

#include <gtest/gtest.h>

#include "support/wallet_home.h"

namespace korvane::test {

void ExpectOutcome(const std::vector<std::string>& args, const ProcessResult& run,
                   const ExpectedRun& expected) {
  SCOPED_TRACE(::testing::PrintToString(args));
  EXPECT_EQ(run.out, expected.out);
  if (expected.error.empty()) {
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
  } else {
    EXPECT_EQ(run.status, 1);
    EXPECT_TRUE(ErrorMentionedTwice(run.err, expected.error)) << run.err;
  }
}

}  // namespace korvane::test
