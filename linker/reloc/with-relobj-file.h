// One choice of an object's ELF class for the relocation passes and the
// collector's decoder.
#ifndef QUARN_LINKER_RELOC_WITH_RELOBJ_FILE_H
#define QUARN_LINKER_RELOC_WITH_RELOBJ_FILE_H

#include "linker/input/object.h"

namespace quarn
{

// Calls F with OBJECT as the Sized_relobj_file of its ELF class; false when
// OBJECT is not one. Every relocatable object is read from a file but the
// stand-ins of an incremental link, which have no relocations to pass: a
// question of the object settles it, with no search of its class tree (the
// collector asks once for each section it reaches).
template<typename F>
bool
with_relobj_file(Relobj* object, F f)
{
  if (object->is_incremental_standin())
    return false;
  if (object->elfsize() == 32)
    {
      if (object->is_big_endian())
        f(static_cast<Sized_relobj_file<32, true>*>(object));
      else
        f(static_cast<Sized_relobj_file<32, false>*>(object));
    }
  else if (object->is_big_endian())
    f(static_cast<Sized_relobj_file<64, true>*>(object));
  else
    f(static_cast<Sized_relobj_file<64, false>*>(object));
  return true;
}

} // namespace quarn

#endif // QUARN_LINKER_RELOC_WITH_RELOBJ_FILE_H
