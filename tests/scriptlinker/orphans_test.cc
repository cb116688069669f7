// Where an orphan goes by its flags when the script lacks the well-known
// section of its kind.
#include <string>
#include <utility>
#include <vector>

#include "scriptlinker/select.h"
#include "tests/scriptlinker/kestrin_fixture.h"

namespace quarn::kestrin
{
namespace
{

constexpr unsigned loaded = SEC_ALLOC | SEC_LOAD | SEC_HAS_CONTENTS;
constexpr unsigned code = loaded | SEC_READONLY | SEC_CODE;
constexpr unsigned read_only = loaded | SEC_READONLY;
constexpr unsigned tdata = loaded | SEC_THREAD_LOCAL;
constexpr unsigned tbss = SEC_ALLOC | SEC_THREAD_LOCAL;
constexpr unsigned debug = SEC_HAS_CONTENTS | SEC_DEBUGGING;

class Orphan_flags_test : public Kestrin_test
{
protected:
  // A script of these output sections, none holding an input yet, each
  // with the flags it is known to have.
  void script(const std::vector<std::pair<const char*, unsigned>>& sections)
  {
    std::string text = "SECTIONS {";
    for (const auto& [name, flags] : sections)
      text += std::string(" ") + name + " : { *(" + name + ") }";
    parse_text(text + " }");
    for (const auto& [name, flags] : sections)
      stmt_find_output_section(name, 0, false)->flags = flags;
  }
  std::string place(unsigned flags)
  {
    vusk_section s{};
    s.flags = flags;
    output_section_stmt* exact = nullptr;
    output_section_stmt* os = find_output_section_by_flags(&s, flags, &exact, nullptr);
    std::string where = os != nullptr ? os->name : "(none)";
    return exact != nullptr ? where + " exact" : where;
  }
};

TEST_F(Orphan_flags_test, KindsFollowTheClosestFlags)
{
  script({{".text", code},
          {".tdata", tdata},
          {".tbss", tbss},
          {".data", loaded},
          {".bss", SEC_ALLOC},
          {".debug_info", debug}});
  struct {
    const char* what;
    unsigned flags;
    const char* place;
  } cases[] = {
      {"code", code, ".text exact"},
      // Read-only data goes with the code rather than with writable data.
      {"read-only data", read_only, ".text"},
      // Thread-local data stays in the thread-local run: loaded before the
      // zero-filled part, zero-filled at its end, never past it.
      {"thread-local data", tdata, ".tdata"},
      {"thread-local zeros", tbss, ".tbss"},
      {"writable data", loaded, ".data exact"},
      {"zeros", SEC_ALLOC, ".bss exact"},
      // Not loaded: with the sections that are not loaded either.
      {"debugging", debug, ".debug_info exact"},
      {"not loaded", SEC_HAS_CONTENTS, ".debug_info exact"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(c.place, place(c.flags)) << c.what;
}

TEST_F(Orphan_flags_test, WithoutItsKindAnOrphanFollowsWhatLoadsLikeIt)
{
  script({{".text", code}, {".bss", SEC_ALLOC}});
  EXPECT_EQ(".text", place(loaded));
  EXPECT_EQ(".text", place(tdata));
  EXPECT_EQ(".bss exact", place(SEC_ALLOC));
}

} // namespace
} // namespace quarn::kestrin
