// Garbage-collection and folding services that the symbol table needs and
// that the relocation framework does not offer yet; each ends in an
// internal error until it does.
#ifndef QUARN_LINKER_SYMBOLS_PENDING_RELOC_H
#define QUARN_LINKER_SYMBOLS_PENDING_RELOC_H

namespace quarn
{

class Object;
class Section_gc;
class Identical_code_folding;

// Section_gc: appends (OBJECT, SHNDX) to the work list of roots.
void pending_gc_worklist_push(Section_gc* gc, Object* object, unsigned int shndx);

// Identical_code_folding::is_section_folded (OBJECT, SHNDX).
bool pending_icf_is_section_folded(const Identical_code_folding* icf, Object* object,
                                   unsigned int shndx);

} // namespace quarn

#endif // QUARN_LINKER_SYMBOLS_PENDING_RELOC_H
