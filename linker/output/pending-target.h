// Target services that the output objects need and that the target
// framework does not offer yet; each stands for the operation named in its
// comment.
#ifndef QUARN_LINKER_OUTPUT_PENDING_TARGET_H
#define QUARN_LINKER_OUTPUT_PENDING_TARGET_H

#include <cstddef>
#include <cstdint>
#include <string>

namespace quarn
{

class Target;

// Target::has_code_fill (a Target_traits field).
bool pending_target_has_code_fill(const Target& target);

// Target::code_fill (length): exactly LENGTH bytes of no-op code.
std::string pending_target_code_fill(const Target& target, size_t length);

// Target::may_relax (can_relax_sections).
bool pending_target_can_relax_sections(const Target& target);

// Target::abi_pagesize (a Target_traits field).
uint64_t pending_target_abi_pagesize(const Target& target);

// Target::isolate_execinstr (a Target_traits field).
bool pending_target_isolate_execinstr(const Target& target);

// Target::processor_specific_flags (e_flags).
uint32_t pending_target_processor_specific_flags(const Target& target);

// Target::adjust_elf_header (view, header size).
void pending_target_adjust_elf_header(const Target& target, unsigned char* view, int len);

} // namespace quarn

#endif // QUARN_LINKER_OUTPUT_PENDING_TARGET_H
