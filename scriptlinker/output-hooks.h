// The ELF side of the emulations: what shapes an ELF output beyond plain
// section placement.
#ifndef QUARN_SCRIPTLINKER_OUTPUT_HOOKS_H
#define QUARN_SCRIPTLINKER_OUTPUT_HOOKS_H

namespace quarn::kestrin
{

// After the command line and scripts: PIE flags, the undefined-weak rule
// of programs without a dynamic linker, then the common after-parse step.
void kestrinelf_after_parse();
// In a relocatable link, the -z execstack / noexecstack request travels
// on as a ".note.GNU-stack" section of the first input.
void kestrinelf_note_gnu_stack();
// Which kind of frame tables the inputs carry, and whether a header is
// wanted; mixing compact and DWARF tables is fatal.
void kestrinelf_eh_frame_hdr();
// Before allocation: ".gnu.warning" sections become link warnings and
// leave the output, then the common before-allocation step.
void kestrinelf_before_allocation(const char* audit, const char* depaudit, const char* default_interpreter);
// Places the orphan SECTION (a library section) under NAME: into an output
// section of that name when one may take it, else after the well-known
// section of its kind; returns the output-section statement that holds it.
void* kestrinelf_place_orphan(void* section, const char* name, int constraint);
// Forgets the well-known sections found for orphans (tests link again).
void kestrinelf_orphans_reset();
// Sizes again (with relaxation passes) and, for an ELF program, redoes the
// layout while the size of the program headers changes (at most ten times).
void kestrinelf_map_segments(bool need_layout);
// An ELF output writes its CTF late, once the string table exists.
bool kestrinelf_emit_ctf_early();

} // namespace quarn::kestrin

#endif // QUARN_SCRIPTLINKER_OUTPUT_HOOKS_H
