// The collector's reader of relocations left for the closure.
#include "linker/reloc/gc-reloc-decoder.h"

#include <vector>

#include "linker/core/fileread.h"
#include "linker/core/options.h"
#include "linker/core/parameters.h"
#include "linker/core/quarn.h"
#include "linker/input/object.h"
#include "linker/reloc/gc-search.h"
#include "linker/reloc/relocate.h"
#include "linker/reloc/target.h"
#include "linker/reloc/with-relobj-file.h"

namespace quarn
{

bool
gc_defers_relocs()
{
  const General_options& options = link_parameters->options();
  return options.gc_sections() && !options.icf_enabled() && !options.relocatable()
         && !link_parameters->target().gc_references_cross_objects();
}

namespace
{

// Decodes, on demand, the relocations an object saved in its Object_relocs_data. Each saved entry
// goes to the sized target's process_gc_relocs, with the symtab and layout given at construction.
class Saved_reloc_decoder : public Section_gc::Reloc_decoder
{
 public:
  Saved_reloc_decoder(Global_symbol_table* symtab, Output_layout* layout)
    : symtab_(symtab), layout_(layout)
  {}

  // Only objects read from files defer their relocations.
  void decode(Object* object, unsigned int entry) const override
  {
    // with_relobj_file calls the lambda with the object as its sized Sized_relobj_file type, so
    // decode_entry is instantiated for that size and endianness.
    with_relobj_file(static_cast<Relobj*>(object), [this, entry](auto* relobj) {
      const Object_relocs_data* rd = relobj->saved_relocs_data();
      // ENTRY indexes the object's saved relocs list; an object without saved data, or an index
      // past the list's end, fails the assertion.
      quarn_assert(rd != nullptr && entry < rd->relocs.size());
      this->decode_entry(relobj, rd, rd->relocs[entry]);
    });
  }

  void decode_section(Object* object, unsigned int shndx) const override
  {
    with_relobj_file(static_cast<Relobj*>(object), [this, shndx](auto* relobj) {
      const Object_relocs_data* rd = relobj->saved_relocs_data();
      quarn_assert(rd != nullptr);
      const std::vector<Section_relocs_entry>& relocs = rd->relocs;
      const auto data_section = [](const Section_relocs_entry& e) {
        return e.data_section_index;
      };
      // The saved entries must be ordered by data section index: first_from_section finds the
      // first one for SHNDX, and the loop stops at the first entry of a later section. Entries for
      // unallocated sections or without contents are skipped.
      for (size_t n = first_from_section(relocs.data(), relocs.size(), shndx, data_section);
           n < relocs.size() && relocs[n].data_section_index == shndx; ++n)
        if (relocs[n].data_section_allocated && relocs[n].contents != nullptr)
          this->decode_entry(relobj, rd, relocs[n]);
    });
  }

 private:
  template<int size, bool big_endian>
  void decode_entry(Sized_relobj_file<size, big_endian>* object, const Object_relocs_data* rd,
                    const Section_relocs_entry& relocs) const
  {
    // Objects without saved local symbols pass a null local symbol view.
    const unsigned char* local_syms = rd->local_symbols != nullptr ? rd->local_symbols->data()
                                                                   : nullptr;
    link_parameters->sized_target<size, big_endian>()->process_gc_relocs(
        this->symtab_, this->layout_, object, relocs.data_section_index, relocs.sh_type,
        relocs.contents, relocs.reloc_count, relocs.output_section, relocs.offsets_need_mapping,
        object->local_symbol_count(), local_syms);
  }

  Global_symbol_table* symtab_;
  Output_layout* layout_;
};

} // namespace

std::unique_ptr<Section_gc::Reloc_decoder>
make_saved_reloc_decoder(Global_symbol_table* symtab, Output_layout* layout)
{
  // The caller owns the returned decoder.
  return std::unique_ptr<Section_gc::Reloc_decoder>(new Saved_reloc_decoder(symtab, layout));
}

} // namespace quarn
