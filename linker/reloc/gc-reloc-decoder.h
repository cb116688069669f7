// The collector's reader of relocations left for the closure: each object
// keeps its relocation data from reading to its scan, and the closure
// decodes from it the relocations of the sections it reaches.
#ifndef QUARN_LINKER_RELOC_GC_RELOC_DECODER_H
#define QUARN_LINKER_RELOC_GC_RELOC_DECODER_H

#include <memory>

#include "linker/reloc/gc.h"

namespace quarn
{

class Global_symbol_table;
class Output_layout;

// Whether this link's collector leaves relocations for the closure: it
// collects without folding (which compares every section's relocations),
// and no object records references of another's sections.
bool gc_defers_relocs();

// A decoder that runs an object's saved relocation section through the
// target's collection loop.
std::unique_ptr<Section_gc::Reloc_decoder> make_saved_reloc_decoder(Global_symbol_table* symtab,
                                                                   Output_layout* layout);

} // namespace quarn

#endif // QUARN_LINKER_RELOC_GC_RELOC_DECODER_H
