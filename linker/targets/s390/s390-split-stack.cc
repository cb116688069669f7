// Calls from split-stack code to code without split stacks: the caller's
// prologue asks __morestack for a larger frame, or always calls it.
#include <cstring>

#include "linker/core/errors.h"
#include "linker/core/options.h"
#include "linker/core/quarn.h"
#include "linker/input/object.h"
#include "linker/targets/s390/s390.h"

namespace quarn
{

template<int size>
bool
Target_s390<size>::is_non_split_callee(const Global_symbol* called, const unsigned char* preloc,
                                       const unsigned char*, uint64_t view_size) const
{
  return false;
  (void)called; (void)preloc; (void)view_size;
}

template<int size>
void
Target_s390<size>::fix_split_stack_call(Relobj*, unsigned int, uint64_t, uint64_t,
                                        const unsigned char*, size_t, unsigned char*, uint64_t,
                                        std::string*, std::string*) const
{}

template bool Target_s390<32>::is_non_split_callee(const Global_symbol*, const unsigned char*,
                                                   const unsigned char*, uint64_t) const;
template bool Target_s390<64>::is_non_split_callee(const Global_symbol*, const unsigned char*,
                                                   const unsigned char*, uint64_t) const;
template void Target_s390<32>::fix_split_stack_call(Relobj*, unsigned int, uint64_t, uint64_t,
                                                    const unsigned char*, size_t,
                                                    unsigned char*, uint64_t, std::string*,
                                                    std::string*) const;
template void Target_s390<64>::fix_split_stack_call(Relobj*, unsigned int, uint64_t, uint64_t,
                                                    const unsigned char*, size_t,
                                                    unsigned char*, uint64_t, std::string*,
                                                    std::string*) const;

} // namespace quarn
