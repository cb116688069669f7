// The targets the library knows: ELF in both classes and byte orders, per
// machine, and the generic ELF targets for machines without a row.
#include <cstdlib>
#include <cstring>

#include "elf/constants.h"
#include "libvusk/internal.h"

namespace
{

using namespace quarn::elf;

// Holds the known targets as a static table and finds them three ways. vusk_find_target matches an
// exact name, the literal "default" (or null), or the machine at the front of a configuration
// triple. target_for matches machine number, class and byte order, falling back to a generic row.
// vusk_target_list returns a null-terminated list of the names. vusk_set_default_target changes
// the shared default that "default", null names and default_target all return. Each row gives
// name, flavour, byte order (true for big-endian), class in bits and machine, and the generic rows
// have machine 0.
const vusk_target targets[] = {
  { "elf32-littlearm", vusk_target_elf_flavour, false, 32, EM_ARM, false, 0 },
  { "elf32-bigarm", vusk_target_elf_flavour, true, 32, EM_ARM, false, 0 },
  { "elf64-littleaarch64", vusk_target_elf_flavour, false, 64, EM_AARCH64, false, 0 },
  { "elf64-bigaarch64", vusk_target_elf_flavour, true, 64, EM_AARCH64, false, 0 },
  { "elf32-i386", vusk_target_elf_flavour, false, 32, EM_386, false, 0 },
  { "elf32-iamcu", vusk_target_elf_flavour, false, 32, EM_IAMCU, false, 0 },
  { "elf64-x86-64", vusk_target_elf_flavour, false, 64, EM_X86_64, false, 0 },
  { "elf32-x86-64", vusk_target_elf_flavour, false, 32, EM_X86_64, false, 0 },
  { "elf32-sparc", vusk_target_elf_flavour, true, 32, EM_SPARC, false, 0 },
  { "elf64-sparc", vusk_target_elf_flavour, true, 64, EM_SPARCV9, false, 0 },
  { "elf32-powerpc", vusk_target_elf_flavour, true, 32, EM_PPC, false, 0 },
  { "elf32-powerpcle", vusk_target_elf_flavour, false, 32, EM_PPC, false, 0 },
  { "elf64-powerpc", vusk_target_elf_flavour, true, 64, EM_PPC64, false, 0 },
  { "elf64-powerpcle", vusk_target_elf_flavour, false, 64, EM_PPC64, false, 0 },
  { "elf32-tradbigmips", vusk_target_elf_flavour, true, 32, EM_MIPS, true, 0 },
  { "elf32-tradlittlemips", vusk_target_elf_flavour, false, 32, EM_MIPS, true, 0 },
  { "elf64-tradbigmips", vusk_target_elf_flavour, true, 64, EM_MIPS, true, 0 },
  { "elf64-tradlittlemips", vusk_target_elf_flavour, false, 64, EM_MIPS, true, 0 },
  { "elf32-s390", vusk_target_elf_flavour, true, 32, EM_S390, false, 0 },
  { "elf64-s390", vusk_target_elf_flavour, true, 64, EM_S390, false, 0 },
  { "elf32-tilegx-le", vusk_target_elf_flavour, false, 32, EM_TILEGX, false, 0 },
  { "elf32-tilegx-be", vusk_target_elf_flavour, true, 32, EM_TILEGX, false, 0 },
  { "elf64-tilegx-le", vusk_target_elf_flavour, false, 64, EM_TILEGX, false, 0 },
  { "elf64-tilegx-be", vusk_target_elf_flavour, true, 64, EM_TILEGX, false, 0 },
  { "elf32-little", vusk_target_elf_flavour, false, 32, 0, false, 0 },
  { "elf32-big", vusk_target_elf_flavour, true, 32, 0, false, 0 },
  { "elf64-little", vusk_target_elf_flavour, false, 64, 0, false, 0 },
  { "elf64-big", vusk_target_elf_flavour, true, 64, 0, false, 0 },
};
// Row count, used by every loop over the table and to size the name list.
const size_t target_count = sizeof(targets) / sizeof(targets[0]);

// Configuration triples map to the target of their machine.
struct Triple_row
{
  const char* prefix;
  const char* target;
};
// A prefix matches only when a '-' follows it directly, so "arm" never matches "armeb-..." and the
// rows' order does not choose between them; every target named here is an exact row name of the
// table above.
const Triple_row triples[] = {
  { "armeb", "elf32-bigarm" },
  { "arm", "elf32-littlearm" },
  { "aarch64_be", "elf64-bigaarch64" },
  { "aarch64", "elf64-littleaarch64" },
  { "x86_64", "elf64-x86-64" },
  { "i386", "elf32-i386" },
  { "i686", "elf32-i386" },
};

// Starts as the table's first row; only vusk_set_default_target replaces it, and then with a row
// that vusk_find_target returned.
const vusk_target* the_default = &targets[0];

}  // namespace

const vusk_target*
vusk_find_target(const char* name)
{
  // Null is treated as "default", so callers may pass no name at all.
  if (name == nullptr || strcmp(name, "default") == 0)
    return the_default;
  for (size_t i = 0; i < target_count; ++i)
    if (strcmp(targets[i].name, name) == 0)
      return &targets[i];
  for (const Triple_row& row : triples)
    {
      size_t n = strlen(row.prefix);
      // strncmp returning 0 means NAME has at least N non-null characters, so reading name[n]
      // stays inside the string. Example: "x86_64-pc-linux-gnu" matches prefix "x86_64", and the
      // recursive call resolves "elf64-x86-64" in the exact-name loop.
      if (strncmp(name, row.prefix, n) == 0 && name[n] == '-')
        return vusk_find_target(row.target);
    }
  // Neither a row name nor a known triple.
  return nullptr;
}

bool
vusk_set_default_target(const char* name)
{
  const vusk_target* t = vusk_find_target(name);
  // An unknown name sets the error and leaves the default unchanged.
  if (t == nullptr)
    return quarn::vusk_impl::fail(vusk_error_invalid_target);
  the_default = t;
  return true;
}

const char**
vusk_target_list()
{
  // One slot more than the rows, for the terminating null. The strings point into the static
  // table, so the caller frees only the array.
  const char** list = static_cast<const char**>(malloc((target_count + 1) * sizeof(char*)));
  if (list == nullptr)
    return nullptr;
  for (size_t i = 0; i < target_count; ++i)
    list[i] = targets[i].name;
  list[target_count] = nullptr;
  return list;
}

namespace quarn
{
namespace vusk_impl
{

// An exact match of machine, class and byte order wins; otherwise the generic row of that class
// and byte order is used. Example: EM_X86_64, 32, little gives "elf32-x86-64", while EM_X86_64,
// 64, big has no row and gives "elf64-big". The result is null only when no row has that class and
// byte order.
const vusk_target*
target_for(unsigned int machine, int size, bool big_endian)
{
  const vusk_target* generic = nullptr;
  for (size_t i = 0; i < target_count; ++i)
    {
      const vusk_target& t = targets[i];
      if (t.arch_size != size || t.big_endian != big_endian)
        continue;
      if (t.machine == machine)
        return &t;
      if (t.machine == 0)
        generic = &t;
    }
  return generic;
}

const vusk_target*
default_target()
{
  return the_default;
}

}  // namespace vusk_impl
}  // namespace quarn

namespace
{
// Both are stored as given, not copied, so the caller's strings must outlive their use.
const char* plugin_program_name;
const char* plugin_path;
}  // namespace

void
vusk_plugin_set_program_name(const char* name)
{
  plugin_program_name = name;
}

void
vusk_plugin_set_plugin(const char* path)
{
  plugin_path = path;
}
