// The stub group size and placement rule taken from --stub-group-size and
// the Cortex-A8 fix.
#include <gtest/gtest.h>

#include "linker/targets/arm/arm-relax.h"

namespace quarn
{
namespace
{

TEST(ArmStubGroupParameters, FromOptionAndCortexA8Fix)
{
  struct Case
  {
    int arg;
    bool fix_cortex_a8;
    uint64_t group_size;
    bool after_branch;
  };
  const Case cases[] = {
    // 1 and -1 ask for the default size; a negative value also keeps the
    // tables after the branches.
    { 1, false, 0x3f4000, false },
    { -1, false, 0x3f4000, true },
    { 0x100000, false, 0x100000, false },
    { -0x100000, false, 0x100000, true },
    // The Cortex-A8 fix keeps the tables after the branches and the
    // groups at least 1 MB - 12 KB.
    { 4096, true, 0xfd000, true },
    { 0x200000, true, 0x200000, true },
    { 1, true, 0x3f4000, true },
    // The most negative value does not overflow.
    { -2147483647 - 1, false, 0x80000000u, true },
  };
  for (const Case& c : cases)
    {
      uint64_t size = 0;
      bool after = !c.after_branch;
      arm_stub_group_parameters(c.arg, c.fix_cortex_a8, &size, &after);
      EXPECT_EQ(c.group_size, size) << c.arg << " " << c.fix_cortex_a8;
      EXPECT_EQ(c.after_branch, after) << c.arg << " " << c.fix_cortex_a8;
    }
}

} // namespace
} // namespace quarn
