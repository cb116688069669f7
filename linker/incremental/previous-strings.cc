// An update's string tables start from the previous output's: every name
// that an unchanged input brings back keeps its offset there and is
// neither hashed nor looked up; new names go after the previous table.
// The few names that every link adds again by their characters are
// indexed, so that they find their old places too and the tables do not
// grow from one update to the next.
#include <cstdint>
#include <vector>

#include "elf/elf.h"
#include "linker/incremental/sized-binary.h"
#include "linker/symbols/symtab.h"

namespace quarn
{

template<int size, bool big_endian>
void
Sized_incremental_binary<size, big_endian>::start_input_strings(
    Incremental_input_list* list) const
{
  const Reader& r = this->reader_;
  // The command line, the inputs' names, the libraries' sonames and the
  // archives' unused symbols, and the section and group names of the
  // changed objects, which come back read anew.
  std::vector<uint64_t> indexed;
  indexed.push_back(S32::readval(r.inputs() + 8));
  for (unsigned int i = 0; i < this->input_count(); ++i)
    {
      indexed.push_back(S32::readval(r.inputs() + 16 + 24 * static_cast<uint64_t>(i)));
      switch (r.input_type(i))
        {
        case INCREMENTAL_INPUT_SHARED_LIBRARY:
          indexed.push_back(r.info_word(i, 0));
          break;
        case INCREMENTAL_INPUT_ARCHIVE:
          {
            const uint32_t members = r.info_word(i, 0);
            const uint32_t unused = r.info_word(i, 1);
            for (uint32_t k = 0; k < unused; ++k)
              indexed.push_back(r.info_word(i, 2 + static_cast<uint64_t>(members) + k));
            break;
          }
        case INCREMENTAL_INPUT_OBJECT:
        case INCREMENTAL_INPUT_ARCHIVE_MEMBER:
          {
            if (!this->input_changed(i))
              break;
            const unsigned int s = this->block_word(i, 0);
            for (unsigned int k = 1; k <= s; ++k)
              indexed.push_back(S32::readval(this->section_record(i, k)));
            const unsigned char* groups = this->global_record(i, this->block_word(i, 1));
            const unsigned int group_count = this->block_word(i, 6);
            for (unsigned int q = 0; q < group_count; ++q)
              indexed.push_back(S32::readval(groups + 4 * q));
            break;
          }
        default:
          break;
        }
    }
  list->start_strings_from(r.strtab(), r.strtab_size(), indexed,
                           static_cast<int64_t>(r.strtab() - this->file_->data()));
}

template<int size, bool big_endian>
void
Sized_incremental_binary<size, big_endian>::start_symbol_names(String_pool* strtab,
                                                               Global_symbol_table* symtab)
{
  const Reader& r = this->reader_;
  // The changed objects' locals come back read anew, by their characters.
  std::vector<uint64_t> indexed;
  for (unsigned int i = 0; i < this->input_count(); ++i)
    {
      if (!this->is_object_entry(i) || !this->input_changed(i))
        continue;
      const uint64_t first = this->block_word(i, 2) / sym_size;
      const uint64_t count = this->block_word(i, 3);
      for (uint64_t n = first; n < first + count && n < r.elf_symtab_count(); ++n)
        indexed.push_back(elf::Sym<size, big_endian>(this->elf_symbol(n)).get_st_name());
    }
  strtab->start_from(reinterpret_cast<const char*>(r.elf_strtab()), r.elf_strtab_size(),
                     indexed, static_cast<int64_t>(r.elf_strtab() - this->file_->data()));
  // The globals' names keep their places by their keys in the name pool.
  if (!strtab->started_from_previous() || !this->global_names_.built())
    return;
  // The symbols that link made local lead its globals' range.
  std::vector<std::pair<const char*, uint32_t>> forced_locals;
  const uint64_t first = this->first_global();
  for (uint64_t j = 0; j < this->global_names_.size(); ++j)
    {
      if (elf::Sym<size, big_endian>(this->elf_symbol(first + j)).get_st_bind() != elf::STB_LOCAL)
        break;
      const Previous_global_names::Name& name = this->global_names_[j];
      forced_locals.emplace_back(name.pooled, name.previous_offset);
    }
  symtab->set_previous_name_offsets(
      this->global_names_.previous_offsets(symtab->namepool()->count()),
      std::move(forced_locals));
}

#define QUARN_PREVIOUS_STRINGS(size, big_endian)                                           \
  template void Sized_incremental_binary<size, big_endian>::start_input_strings(           \
      Incremental_input_list*) const;                                                      \
  template void Sized_incremental_binary<size, big_endian>::start_symbol_names(            \
      String_pool*, Global_symbol_table*);
QUARN_PREVIOUS_STRINGS(32, false)
QUARN_PREVIOUS_STRINGS(32, true)
QUARN_PREVIOUS_STRINGS(64, false)
QUARN_PREVIOUS_STRINGS(64, true)
#undef QUARN_PREVIOUS_STRINGS

} // namespace quarn
