// The dynamic part of the ELF output hooks: the settings handed to the
// library, the dynamic sections made after the inputs are open and sized
// before allocation, and the script assignments the library is told of.
#ifndef QUARN_SCRIPTLINKER_DYNAMIC_HOOKS_H
#define QUARN_SCRIPTLINKER_DYNAMIC_HOOKS_H

namespace quarn::kestrin
{

struct exp_node;

// After the inputs are open: the library makes the dynamic sections of a
// dynamic link (and .eh_frame_hdr when asked), for the script to place.
void kestrinelf_create_dynamic_sections();
// RELRO is off after all, for the placement and for the library.
void kestrinelf_switch_relro_off();
// Tells the library of every symbol assignment in EXP.
void kestrinelf_record_assignments(exp_node* exp);
// The library's dynamic sizing with the run path, the audit lists and the
// interpreter; before the link warnings are taken out.
void kestrinelf_size_dynamic_sections(const char* audit, const char* depaudit,
                                      const char* default_interpreter);
// After the common before-allocation step: the dynamic symbols, hash
// tables and version sections, and the sizes the placement uses.
void kestrinelf_size_dynsym_hash_dynstr();

} // namespace quarn::kestrin

#endif // QUARN_SCRIPTLINKER_DYNAMIC_HOOKS_H
