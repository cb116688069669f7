// A small link for the relocation-loop tests: a 32-bit little-endian object
// of a test machine written on the spot, read into a real relocatable
// object with its globals in a real symbol table, its sections placed by
// hand, and a backend whose scanner and relocator record what the loops
// hand them. Use only inside a forked child.
#ifndef QUARN_TESTS_LINKER_RELOC_RELOCATE_SUPPORT_H
#define QUARN_TESTS_LINKER_RELOC_RELOCATE_SUPPORT_H

#include <cstdint>
#include <string>
#include <vector>

#include "linker/input/object.h"
#include "linker/output/output.h"
#include "linker/reloc/relocate.h"
#include "linker/script/script.h"
#include "linker/symbols/symtab.h"
#include "tests/linker/reloc/test_target.h"

namespace relocate_test
{

// Section indexes of the written object.
enum : unsigned int
{
  text = 1,          // .text, 16 bytes, placed at 0x1000
  data = 2,          // .data, 8 bytes, placed at 0x2000
  debug_info = 3,    // .debug_info, 8 bytes, not allocated
  eh_frame = 4,      // .eh_frame, 8 bytes
  dropped = 5,       // .text.dropped, not placed (a discarded COMDAT member)
  rel_text = 6,      // .rel.text
  symtab = 7,
  strtab = 8,
  section_count = 10 // with the null section and .shstrtab
};

// Symbol indexes: locals, then globals.
enum : unsigned int
{
  sym_text = 1,      // section symbol of .text
  sym_lab = 2,       // local "lab" in .text.dropped
  local_count = 3,
  sym_und = 3,       // strong undefined "und"
  sym_weak = 4,      // weak undefined "weak_und"
  sym_hid = 5,       // hidden undefined "hid"
  sym_def = 6,       // "def", defined at .text + 4
  symbol_count = 7
};

// One relocation of the in-memory section the tests build.
struct Rel
{
  uint32_t offset;
  uint32_t sym;
  uint32_t type;
};

// REL entries (8 bytes each) of RELS.
std::string rel_bytes(const std::vector<Rel>& rels);

// What the recording relocator and scanner print, one line per call, to
// standard output.
// Relocation types of the test backend: 1 writes a 4-byte word, 2 a
// 2-byte one; 3 returns false (the relocator takes care of everything).
enum : unsigned int
{
  r_word = 1,
  r_half = 2,
  r_opaque = 3
};

struct Relocator
{
  static unsigned int reloc_field_size(unsigned int r_type) { return r_type == r_half ? 2 : 4; }

  bool relocate(const quarn::Relocate_context<32, false>* context, unsigned int sh_type,
                reloc_test::Test_target<32, false>* target, quarn::Output_section* os,
                size_t relnum, const unsigned char* preloc,
                const quarn::Sized_symbol<32>* gsym,
                const quarn::Local_symbol_value<32>* psymval, unsigned char* view,
                uint32_t address);
};

struct Scanner
{
  void local(quarn::Global_symbol_table*, quarn::Output_layout*,
             reloc_test::Test_target<32, false>*, quarn::Sized_relobj_file<32, false>*,
             unsigned int data_shndx, quarn::Output_section*,
             const quarn::elf::Rel<32, false>& reloc, unsigned int r_type,
             const quarn::elf::Sym<32, false>& lsym);
  void global(quarn::Global_symbol_table*, quarn::Output_layout*,
              reloc_test::Test_target<32, false>*, quarn::Sized_relobj_file<32, false>*,
              unsigned int data_shndx, quarn::Output_section*,
              const quarn::elf::Rel<32, false>& reloc, unsigned int r_type,
              quarn::Global_symbol* gsym);
};

// The backend: its scan_section_relocs and relocate_section run the
// generic loops with the recording scanner and relocator.
class Loop_target : public reloc_test::Test_target<32, false>
{
 public:
  Loop_target();

  void scan_section_relocs(quarn::Global_symbol_table* symtab, quarn::Output_layout* layout,
                           quarn::Sized_relobj_file<32, false>* object, unsigned int shndx,
                           unsigned int sh_type, const unsigned char* prelocs,
                           size_t reloc_count, quarn::Output_section* output_section,
                           bool offsets_need_mapping, size_t local_symbol_count,
                           const unsigned char* plocal_symbols) override;
  void relocate_section(const quarn::Relocate_context<32, false>* context, unsigned int sh_type,
                        const unsigned char* prelocs, size_t reloc_count,
                        quarn::Output_section* output_section, bool offsets_need_mapping,
                        unsigned char* view, uint32_t view_address, uint64_t view_size,
                        const quarn::Reloc_symbol_redirects* redirects) override;
};

// Changes to the written object, for the malformed-input cases.
struct Object_shape
{
  // Extra relocation sections: name, contents, link, info, entsize.
  struct Extra_rel
  {
    std::string name;
    std::string contents;
    uint32_t link;
    uint32_t info;
    uint64_t entsize;
    uint32_t type = quarn::elf::SHT_REL;
  };
  std::vector<Extra_rel> extra_rels;
  // The relocations of .rel.text.
  std::vector<Rel> text_rels;
};

// Ends the test's hold on OBJECT's file, so that tasks can claim it.
void release_file(quarn::Sized_relobj_file<32, false>* object);

// The link: options of WORDS, the loop target as the link's target, the
// object "reloc.o" read, its globals added and its sections placed
// (.text, .data, .debug_info and .eh_frame; .text.dropped discarded).
class Link
{
 public:
  explicit Link(std::vector<const char*> words, const Object_shape& shape = Object_shape());

  quarn::Global_symbol_table* symtab() { return this->symtab_; }
  quarn::Sized_relobj_file<32, false>* object() { return this->object_; }
  Loop_target* target() { return &this->target_; }
  quarn::Output_section* text_section() { return this->text_os_; }

  // Another object read from the same image under NAME, placed the same
  // way; its globals are left out, so its relocations should name locals.
  quarn::Sized_relobj_file<32, false>* another(const std::string& name);

  // A context for the relocations of data section DATA_SHNDX.
  quarn::Relocate_context<32, false> context(unsigned int data_shndx);

  // Runs the relocating loop over RELS against a view of VIEW_SIZE bytes at
  // 0x1000 for data section DATA_SHNDX; prints the view's words afterwards.
  void relocate(unsigned int data_shndx, const std::vector<Rel>& rels, uint64_t view_size = 16);

 private:
  quarn::Version_script version_script_;
  Loop_target target_;
  quarn::Global_symbol_table* symtab_;
  quarn::Sized_relobj_file<32, false>* object_;
  quarn::Output_section* text_os_;
  std::string image_;
};

} // namespace relocate_test

#endif // QUARN_TESTS_LINKER_RELOC_RELOCATE_SUPPORT_H
