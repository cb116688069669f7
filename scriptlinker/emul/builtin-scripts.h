// The built-in linker scripts of the ARM emulations: 22 variants per byte
// order, made from one template, and the rule that picks one.
#ifndef QUARN_SCRIPTLINKER_EMUL_BUILTIN_SCRIPTS_H
#define QUARN_SCRIPTLINKER_EMUL_BUILTIN_SCRIPTS_H

namespace quarn::kestrin
{

enum script_variant {
  script_default,
  script_n,
  script_N,
  script_r,
  script_Ur,
  script_combreloc,
  script_combreloc_relro_now,
  script_separate_code,
  script_combreloc_separate_code,
  script_combreloc_separate_code_relro_now,
  script_pie,
  script_pie_combreloc,
  script_pie_combreloc_relro_now,
  script_pie_separate_code,
  script_pie_combreloc_separate_code,
  script_pie_combreloc_separate_code_relro_now,
  script_shared,
  script_shared_combreloc,
  script_shared_combreloc_relro_now,
  script_shared_separate_code,
  script_shared_combreloc_separate_code,
  script_shared_combreloc_separate_code_relro_now,
  script_variant_count
};

// The text of VARIANT for the little- or big-endian emulation.
const char* builtin_script_text(script_variant variant, bool big_endian);

// The variant the current settings call for.
script_variant choose_script_variant();

} // namespace quarn::kestrin

#endif // QUARN_SCRIPTLINKER_EMUL_BUILTIN_SCRIPTS_H
