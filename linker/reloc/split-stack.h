// Calls from split-stack code to code without split stacks: the calling
// functions' prologues are handed to the target to be rewritten, and the
// relocations the target names are pointed at replacement symbols.
#ifndef QUARN_LINKER_RELOC_SPLIT_STACK_H
#define QUARN_LINKER_RELOC_SPLIT_STACK_H

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>

namespace quarn
{

class Global_symbol_table;
class Reloc_symbol_redirects;
template<int size, bool big_endian>
class Sized_relobj_file;

// Function start offset -> size, of the functions of one section.
typedef std::map<uint64_t, uint64_t> Split_stack_functions;

// Adjusts the calls to non-split code in data section DATA_SHNDX of OBJECT
// (a split-stack object), whose bytes are VIEW (VIEW_SIZE bytes), given the
// RELOC_COUNT relocations of type SH_TYPE at PRELOCS. PSHDRS are the
// object's section headers. The result names the relocations whose symbol
// is replaced, or is null when none is.
template<int size, bool big_endian>
std::unique_ptr<Reloc_symbol_redirects>
split_stack_adjust(const Global_symbol_table* symtab, Sized_relobj_file<size, big_endian>* object,
                   const unsigned char* pshdrs, unsigned int sh_type, unsigned int data_shndx,
                   const unsigned char* prelocs, size_t reloc_count, unsigned char* view,
                   uint64_t view_size);

// The functions of section SHNDX of OBJECT, from its symbol table.
template<int size, bool big_endian>
void find_functions(Sized_relobj_file<size, big_endian>* object, const unsigned char* pshdrs,
                    unsigned int shndx, Split_stack_functions* functions);

} // namespace quarn

#endif // QUARN_LINKER_RELOC_SPLIT_STACK_H
