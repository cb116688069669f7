// The identical-code-folding state.
#ifndef QUARN_LINKER_RELOC_ICF_H
#define QUARN_LINKER_RELOC_ICF_H

namespace quarn
{

class Global_symbol_table;
class Input_object_list;

class Identical_code_folding
{
 public:
  Identical_code_folding() = default;

  // Folds identical sections of the input objects.
  void fold_identical_sections(const Input_object_list* input_objects,
                               Global_symbol_table* symtab);
};

} // namespace quarn

#endif // QUARN_LINKER_RELOC_ICF_H
