// The two ARM emulations, one template instantiated for each byte order.
#ifndef QUARN_SCRIPTLINKER_EMUL_ARM_EMULATION_H
#define QUARN_SCRIPTLINKER_EMUL_ARM_EMULATION_H

#include <cstdint>

#include "scriptlinker/emulation.h"
#include "vusk.h"

namespace quarn::kestrin
{

// The settings record the library's ARM backend reads: the library's own
// record, so that the two cannot drift apart.
using arm_link_params = vusk_elf32_arm_params;

struct arm_emulation_settings {
  arm_link_params params;
  int64_t stub_group_size;
  const char* in_implib_name;
  void* stub_file;
  int need_layout;
  char thumb_entry_buffer[19];
  char* build_id_style;
  char* audit;
  char* depaudit;
  bool long_plt;
};

extern const emulation_hook_table armelf_linux_eabi_emulation;
extern const emulation_hook_table armelfb_linux_eabi_emulation;

arm_emulation_settings& arm_settings(bool big_endian);
// Puts the settings of both emulations back to their defaults.
void arm_settings_reset();

// Appends NAME to the list LIST (elements joined by the run-path
// separator) unless an element equals it.
void append_unique_path(char** list, const char* name);

// Names given with --exclude-libs, for the loading of inputs.
extern const char** excluded_libraries;

} // namespace quarn::kestrin

#endif // QUARN_SCRIPTLINKER_EMUL_ARM_EMULATION_H
