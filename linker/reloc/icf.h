// The identical-code-folding state. Folding is not built yet: each
// operation below ends in an internal error until it is.
#ifndef QUARN_LINKER_RELOC_ICF_H
#define QUARN_LINKER_RELOC_ICF_H

namespace quarn
{

class Global_symbol_table;
class Input_object_list;
class Object;
class Relobj;

class Identical_code_folding
{
 public:
  Identical_code_folding() = default;

  // Folds identical sections of the input objects.
  void fold_identical_sections(const Input_object_list* input_objects,
                               Global_symbol_table* symtab);

  // Whether fold_identical_sections has finished.
  bool folding_done() const;

  // Whether section SHNDX of OBJECT was folded into another section.
  bool was_folded(Object* object, unsigned int shndx) const;

  // The section that section SHNDX of OBJECT was folded into (the section
  // itself when it stays); an internal error for a section folding did not
  // consider.
  void get_folded_section(Object* object, unsigned int shndx, Relobj** kept_object,
                          unsigned int* kept_shndx) const;
};

} // namespace quarn

#endif // QUARN_LINKER_RELOC_ICF_H
