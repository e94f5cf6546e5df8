#include "base/error.h"

#include <gtest/gtest.h>

namespace korvane {
namespace {

// Each layer adds its words in front; the kind of the innermost failure
// stays readable at the top, and the chain keeps every step.
TEST(Wrap, KeepsTheKindAndTheChain) {
  const ErrorKind kinds[] = {ErrorKind::kOther, ErrorKind::kNotFound, ErrorKind::kAlreadyExists};
  for (const ErrorKind kind : kinds) {
    Error root{"open /w/a.json: No such file or directory", nullptr, kind};
    const Error once = Wrap("failed to read wallet file", root).error();
    const Error twice = Wrap("failed to load wallet", once).error();
    EXPECT_EQ(once.kind, kind);
    EXPECT_EQ(twice.kind, kind);
    EXPECT_EQ(twice.message,
              "failed to load wallet: failed to read wallet file: open /w/a.json: No such file or "
              "directory");
    ASSERT_NE(twice.Cause(), nullptr);
    EXPECT_EQ(twice.Cause()->message, once.message);
    EXPECT_EQ(twice.Root().message, root.message);
    EXPECT_EQ(twice.Root().kind, kind);
  }
}

TEST(Fail, IsOfNoParticularKind) {
  const Error plain = Fail("wallet name is required (--name)").error();
  EXPECT_EQ(plain.kind, ErrorKind::kOther);
  EXPECT_EQ(plain.Cause(), nullptr);
  EXPECT_EQ(&plain.Root(), &plain);
}

}  // namespace
}  // namespace korvane
