// The collector's reader of relocations left for the closure.
#include "linker/reloc/gc-reloc-decoder.h"

#include "linker/core/fileread.h"
#include "linker/core/options.h"
#include "linker/core/parameters.h"
#include "linker/core/quarn.h"
#include "linker/input/object.h"
#include "linker/reloc/relocate.h"
#include "linker/reloc/target.h"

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

class Saved_reloc_decoder : public Section_gc::Reloc_decoder
{
 public:
  Saved_reloc_decoder(Global_symbol_table* symtab, Output_layout* layout)
    : symtab_(symtab), layout_(layout)
  {}

  // Only objects read from files defer their relocations.
  void decode(Object* object, unsigned int entry) const override
  {
    Relobj* relobj = static_cast<Relobj*>(object);
    if (relobj->elfsize() == 32)
      {
        if (relobj->is_big_endian())
          this->decode_sized<32, true>(relobj, entry);
        else
          this->decode_sized<32, false>(relobj, entry);
      }
    else if (relobj->is_big_endian())
      this->decode_sized<64, true>(relobj, entry);
    else
      this->decode_sized<64, false>(relobj, entry);
  }

 private:
  template<int size, bool big_endian>
  void decode_sized(Relobj* relobj, unsigned int entry) const
  {
    auto* object = static_cast<Sized_relobj_file<size, big_endian>*>(relobj);
    const Object_relocs_data* rd = object->saved_relocs_data();
    quarn_assert(rd != nullptr && entry < rd->relocs.size());
    const Section_relocs_entry& relocs = rd->relocs[entry];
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
  return std::unique_ptr<Section_gc::Reloc_decoder>(new Saved_reloc_decoder(symtab, layout));
}

} // namespace quarn
