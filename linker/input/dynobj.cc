#include "linker/input/dynobj.h"

#include "linker/driver/quarn.h"

namespace quarn
{

Dynobj::Dynobj(const std::string& name, Input_file* input_file, off_t offset)
  : Object(name, input_file, true, offset), soname_(name)
{}

int
Dynobj::elfsize() const
{
  report_internal_error("dynobj", __LINE__, "elfsize");
}

bool
Dynobj::is_big_endian() const
{
  report_internal_error("dynobj", __LINE__, "is_big_endian");
}

template<int size, bool big_endian>
Sized_dynobj<size, big_endian>::Sized_dynobj(const std::string& name, Input_file* input_file,
                                             off_t offset,
                                             const elf::Ehdr<size, big_endian>& ehdr)
  : Dynobj(name, input_file, offset), elf_file_(this, ehdr)
{}

template<int size, bool big_endian>
void
Sized_dynobj<size, big_endian>::initial_setup()
{
  this->elf_file_.read_section_counts();
  this->set_shnum(this->elf_file_.shnum());
}

template<int size, bool big_endian>
const unsigned char*
Sized_dynobj<size, big_endian>::do_section_contents(unsigned int shndx, uint64_t* plen,
                                                    bool cache)
{
  static const unsigned char empty[1] = { 0 };
  uint64_t offset;
  uint64_t length;
  this->elf_file_.section_contents(shndx, &offset, &length);
  if (length > 0xffffffffU)
    report_internal_error("quarn", __LINE__, "convert_types");
  *plen = length;
  if (length == 0)
    return empty;
  return this->get_view(offset, length, true, cache);
}

template<int size, bool big_endian>
uint64_t
Sized_dynobj<size, big_endian>::do_section_entsize(unsigned int)
{
  report_internal_error("dynobj", __LINE__, "do_section_entsize");
}

// Reading, layout and symbols of shared objects are built with
// shared-object support; until then they are internal errors.

template<int size, bool big_endian>
void
Sized_dynobj<size, big_endian>::do_read_symbols(Read_symbols_views*)
{
  report_internal_error(__FILE__, __LINE__, __func__);
}

template<int size, bool big_endian>
void
Sized_dynobj<size, big_endian>::do_layout(Global_symbol_table*, Output_layout*,
                                          Read_symbols_views*)
{
  report_internal_error(__FILE__, __LINE__, __func__);
}

template<int size, bool big_endian>
void
Sized_dynobj<size, big_endian>::do_add_symbols(Global_symbol_table*, Read_symbols_views*,
                                               Output_layout*)
{
  report_internal_error(__FILE__, __LINE__, __func__);
}

template<int size, bool big_endian>
Member_need
Sized_dynobj<size, big_endian>::do_should_include_member(Global_symbol_table*, Output_layout*,
                                                         Read_symbols_views*, std::string*)
{
  report_internal_error(__FILE__, __LINE__, __func__);
}

template<int size, bool big_endian>
void
Sized_dynobj<size, big_endian>::do_visit_defined_globals(Read_symbols_views*,
                                                         Library_base::Symbol_visitor_base*)
{
  report_internal_error(__FILE__, __LINE__, __func__);
}

template<int size, bool big_endian>
Symtab_xindex*
Sized_dynobj<size, big_endian>::do_initialize_xindex()
{
  report_internal_error(__FILE__, __LINE__, __func__);
}

template<int size, bool big_endian>
void
Sized_dynobj<size, big_endian>::do_tally_global_symbols(size_t*, size_t*) const
{
  report_internal_error(__FILE__, __LINE__, __func__);
}

template<int size, bool big_endian>
const std::vector<Global_symbol*>*
Sized_dynobj<size, big_endian>::do_get_global_symbols() const
{
  report_internal_error(__FILE__, __LINE__, __func__);
}

template class Sized_dynobj<32, false>;
template class Sized_dynobj<32, true>;
template class Sized_dynobj<64, false>;
template class Sized_dynobj<64, true>;

} // namespace quarn
