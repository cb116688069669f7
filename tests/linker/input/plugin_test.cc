// Resolution queries on a claimed file whose symbols never joined the link
// (an archive member that was not taken): each interface version answers
// in its own way, and a count larger than the file's is refused.
#include <gtest/gtest.h>

#include "linker-plugin.h"
#include "linker/input/plugin.h"

namespace
{

using namespace quarn;

TEST(PluginobjResolutions, SymbolsNeverAddedArePreemptedByRegularObjects)
{
  ldp_symbol given[2] = {};
  given[0].name = const_cast<char*>("f");
  given[0].def = LDPK_DEF;
  given[1].name = const_cast<char*>("g");
  given[1].def = LDPK_UNDEF;
  Sized_pluginobj<32, false> object("member.qp", nullptr, 0, 10);
  object.store_incoming_symbols(2, given);

  struct Case
  {
    int version;
    ldp_status status;
  };
  for (const Case& c : { Case{ 1, LDPS_OK }, Case{ 2, LDPS_OK }, Case{ 3, LDPS_NO_SYMS } })
    {
      ldp_symbol asked[2] = { given[0], given[1] };
      asked[0].resolution = asked[1].resolution = LDPR_UNKNOWN;
      EXPECT_EQ(c.status, object.get_symbol_resolution_info(nullptr, 2, asked, c.version))
          << "version " << c.version;
      EXPECT_EQ(LDPR_PREEMPTED_REG, asked[0].resolution);
      EXPECT_EQ(LDPR_PREEMPTED_REG, asked[1].resolution);
    }

  ldp_symbol too_many[3] = {};
  too_many[2].resolution = LDPR_UNKNOWN;
  EXPECT_EQ(LDPS_NO_SYMS, object.get_symbol_resolution_info(nullptr, 3, too_many, 3));
  EXPECT_EQ(LDPR_UNKNOWN, too_many[2].resolution);
}

} // namespace
