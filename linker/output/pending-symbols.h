// Symbol-table services (string pools, global symbols) that the output
// objects need and that the symbol table does not offer yet; each stands for
// the operation named in its comment.
#ifndef QUARN_LINKER_OUTPUT_PENDING_SYMBOLS_H
#define QUARN_LINKER_OUTPUT_PENDING_SYMBOLS_H

#include <cstdint>

namespace quarn
{

class String_pool;
class Global_symbol;
class Global_symbol_table;
class Mapped_output_file;

// String_pool::set_string_offsets (assign_offsets).
void pending_stringpool_assign_offsets(String_pool* pool);

// String_pool::get_strtab_size.
uint64_t pending_stringpool_strtab_size(const String_pool* pool);

// String_pool::write (file, offset).
void pending_stringpool_write(const String_pool* pool, Mapped_output_file* file, int64_t offset);

// String_pool::write_to_buffer (buffer, size).
void pending_stringpool_write_to_buffer(const String_pool* pool, unsigned char* buffer,
                                        uint64_t size);

// String_pool::get_offset (name): offset_of.
uint32_t pending_stringpool_offset_of(const String_pool* pool, const char* name);

// Global_symbol::symtab_index.
unsigned int pending_symbol_symtab_index(const Global_symbol* sym);

// Global_symbol_table::find_symbol (name, no version) with the facts the ELF
// header needs: false when there is no such symbol; else its value and
// whether it counts as not defined (undefined, or from an object with
// section index SHN_UNDEF or a common index).
bool pending_symtab_entry_symbol(const Global_symbol_table* symtab, const char* name,
                                 int size, uint64_t* value, bool* is_undefined);

} // namespace quarn

#endif // QUARN_LINKER_OUTPUT_PENDING_SYMBOLS_H
