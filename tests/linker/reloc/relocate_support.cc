/*
 * Builds a one-object test link for relocation tests. object_image lays out a relocatable ELF
 * image with fixed sections and symbols, which read_object parses with the real object reader.
 * Link installs the global diagnostics, options and target, places the object's sections by hand,
 * enters its globals into the symbol table, and sets final local values. Loop_target passes
 * scanning and relocating to the generic scan_relocs and relocate_section templates with Scanner
 * and Relocator, which print each call so tests can compare stdout. Link::relocate and
 * Link::context drive a relocation pass over one section and print the resulting bytes.
 */
#include "tests/linker/reloc/relocate_support.h"

#include <cstdio>

#include "elf/elf.h"
#include "linker/core/errors.h"
#include "linker/core/options.h"
#include "linker/core/parameters.h"
#include "tests/linker/input/input_support.h"

using namespace quarn;

namespace relocate_test
{

// Encodes each Rel as an 8-byte REL record: offset, then elf_r_info<32> packing the symbol and
// type; an empty list yields an empty string.
std::string
rel_bytes(const std::vector<Rel>& rels)
{
  std::string bytes(rels.size() * 8, '\0');
  for (size_t i = 0; i < rels.size(); ++i)
    {
      input_test::put32(&bytes, i * 8, rels[i].offset);
      input_test::put32(&bytes, i * 8 + 4, elf::elf_r_info<32>(rels[i].sym, rels[i].type));
    }
  return bytes;
}

// Prints each call, then writes the symbol's input value into the field: 2 bytes for r_half, 4 for
// any other type. r_opaque returns false before any write, and a null view prints "no bytes" and
// writes nothing.
bool
Relocator::relocate(const Relocate_context<32, false>*, unsigned int,
                    reloc_test::Test_target<32, false>*, Output_section*, size_t relnum,
                    const unsigned char* preloc, const Sized_symbol<32>* gsym,
                    const Local_symbol_value<32>* psymval, unsigned char* view, uint32_t address)
{
  elf::Rel<32, false> rel(preloc);
  const unsigned int type = rel.get_r_type();
  const uint32_t value = psymval->input_value();
  printf("relocate %zu %s value 0x%x at 0x%x%s\n", relnum,
         gsym != nullptr ? gsym->name() : "(local)", value, address,
         view == nullptr ? " no bytes" : "");
  if (type == r_opaque)
    return false;
  if (view != nullptr)
    {
      if (type == r_half)
        elf::Swap<16, false>::writeval(view, static_cast<uint16_t>(value));
      else
        elf::Swap<32, false>::writeval(view, value);
    }
  return true;
}

// Only prints, so a test can see which relocations scan_relocs routes to local symbols and the
// value read from their local entry.
void
Scanner::local(Global_symbol_table*, Output_layout*, reloc_test::Test_target<32, false>*,
               Sized_relobj_file<32, false>*, unsigned int data_shndx, Output_section*,
               const elf::Rel<32, false>& reloc, unsigned int r_type,
               const elf::Sym<32, false>& lsym)
{
  printf("scan local sym %u type %u in %u value 0x%x\n", reloc.get_r_sym(), r_type, data_shndx,
         lsym.get_st_value());
}

// Only prints the global's name, the type, the data section and the relocation offset.
void
Scanner::global(Global_symbol_table*, Output_layout*, reloc_test::Test_target<32, false>*,
                Sized_relobj_file<32, false>*, unsigned int data_shndx, Output_section*,
                const elf::Rel<32, false>& reloc, unsigned int r_type, Global_symbol* gsym)
{
  printf("scan global %s type %u in %u at 0x%x\n", gsym->name(), r_type, data_shndx,
         static_cast<unsigned int>(reloc.get_r_offset()));
}

namespace
{

const Target_traits*
loop_traits()
{
  // A function-local static, so the traits outlive every Loop_target built on them.
  static const Target_traits traits = reloc_test::test_traits<32, false>();
  return &traits;
}

} // namespace

Loop_target::Loop_target()
  : reloc_test::Test_target<32, false>(loop_traits())
{}

void
Loop_target::scan_section_relocs(Global_symbol_table* symtab, Output_layout* layout,
                                 Sized_relobj_file<32, false>* object, unsigned int shndx,
                                 unsigned int sh_type, const unsigned char* prelocs,
                                 size_t reloc_count, Output_section* output_section,
                                 bool offsets_need_mapping, size_t local_symbol_count,
                                 const unsigned char* plocal_symbols)
{
  // A null local-symbol pointer is flagged in the printed line before scanning goes on.
  printf("scan_section_relocs %s %u type %u count %zu locals %zu%s\n", object->name().c_str(),
         shndx, sh_type, reloc_count, local_symbol_count,
         plocal_symbols == nullptr ? " no local entries" : "");
  scan_relocs<32, false, reloc_test::Test_target<32, false>, Scanner, elf::SHT_REL>(
      symtab, layout, this, object, shndx, prelocs, reloc_count, output_section,
      offsets_need_mapping, local_symbol_count, plocal_symbols);
}

void
Loop_target::relocate_section(const Relocate_context<32, false>* context, unsigned int,
                              const unsigned char* prelocs, size_t reloc_count,
                              Output_section* output_section, bool offsets_need_mapping,
                              unsigned char* view, uint32_t view_address, uint64_t view_size,
                              const Reloc_symbol_redirects* redirects)
{
  // sh_type is ignored; the records are always read as REL.
  quarn::relocate_section<32, false, reloc_test::Test_target<32, false>, Relocator,
                          elf::SHT_REL>(context, this, prelocs, reloc_count, output_section,
                                        offsets_need_mapping, view, view_address, view_size,
                                        redirects);
}

namespace
{

std::string
object_image(const Object_shape& shape)
{
  using input_test::Section;
  using input_test::sym32;
  // The explicit length 26 keeps the embedded NULs; name offsets are lab 1, und 5, weak_und 9, hid
  // 18, def 22.
  const std::string names = std::string("\0lab\0und\0weak_und\0hid\0def\0", 26);
  std::string syms;
  syms += sym32(0, 0, 0, 0, 0);
  syms += sym32(0, 0, 0, elf::STT_SECTION, text);
  syms += sym32(1, 0, 0, elf::STT_NOTYPE, dropped);
  syms += sym32(5, 0, 0, (elf::STB_GLOBAL << 4) | elf::STT_NOTYPE, 0);
  syms += sym32(9, 0, 0, (elf::STB_WEAK << 4) | elf::STT_NOTYPE, 0);
  std::string hid = sym32(18, 0, 0, (elf::STB_GLOBAL << 4) | elf::STT_NOTYPE, 0);
  // Byte 13 of a 32-bit ELF symbol is st_other, so this makes hid a hidden global.
  hid[13] = static_cast<char>(elf::STV_HIDDEN);
  syms += hid;
  syms += sym32(22, 4, 4, (elf::STB_GLOBAL << 4) | elf::STT_FUNC, text);

  input_test::Elf_spec spec;
  spec.machine = 0x7777;
  // Sections take indexes from 1 in this order, so the index constants used for links, info and
  // symbol section numbers must agree with it; .symtab's info of local_count marks where the
  // globals begin.
  spec.sections = {
    Section{ ".text", elf::SHT_PROGBITS, elf::SHF_ALLOC | elf::SHF_EXECINSTR,
             std::string("\x11\x11\x11\x11\x22\x22\x22\x22\x33\x33\x33\x33\x44\x44\x44\x44", 16),
             0, 0, 4, 0 },
    Section{ ".data", elf::SHT_PROGBITS, elf::SHF_ALLOC | elf::SHF_WRITE, std::string(8, '\x55'),
             0, 0, 4, 0 },
    Section{ ".debug_info", elf::SHT_PROGBITS, 0, std::string(8, '\0'), 0, 0, 1, 0 },
    Section{ ".eh_frame", elf::SHT_PROGBITS, elf::SHF_ALLOC, std::string(8, '\0'), 0, 0, 4, 0 },
    Section{ ".text.dropped", elf::SHT_PROGBITS, elf::SHF_ALLOC | elf::SHF_EXECINSTR,
             std::string(4, '\0'), 0, 0, 4, 0 },
    Section{ ".rel.text", elf::SHT_REL, 0, rel_bytes(shape.text_rels), symtab, text, 4, 8 },
    Section{ ".symtab", elf::SHT_SYMTAB, 0, syms, strtab, local_count, 4, 16 },
    Section{ ".strtab", elf::SHT_STRTAB, 0, names, 0, 0, 1, 0 },
  };
  // Extra sections follow .strtab, so the first one gets index 9, as in the "relocation section 9
  // has bad info 99" errors.
  for (const Object_shape::Extra_rel& r : shape.extra_rels)
    spec.sections.push_back(
        Section{ r.name, r.type, 0, r.contents, r.link, r.info, 4, r.entsize });
  return input_test::write_elf(spec);
}

// One holder locks every object that is read, so release_file must unlock with it.
input_test::Holder_task holder;

// Writes IMAGE to NAME and reads it as a relocatable object.
Sized_relobj_file<32, false>*
read_object(const std::string& name, const std::string& image, Read_symbols_views* sd)
{
  input_test::write_file(name, image);
  Input_file* input_file = input_test::open_input(name, &holder);
  const unsigned char* p;
  int n;
  if (input_file == nullptr || !is_elf_input(input_file, 0, &p, &n))
    {
      fprintf(stderr, "cannot open %s\n", name.c_str());
      // The child exits with status 3, which tests see as a failed run.
      exit(3);
    }
  elf::Ehdr<32, false> ehdr(p);
  auto* object = new Sized_relobj_file<32, false>(name, input_file, 0, ehdr);
  object->setup();
  // Fills SD with the symbol and name views that Link passes on to add_from_relobj.
  object->read_symbols(sd);
  object->read_local_input_values();
  return object;
}

// Placement: .text (in TEXT_OS), .data, .debug_info and .eh_frame at offset
// 0 of their output sections; .text.dropped discarded.
void
place(Sized_relobj_file<32, false>* object, Output_section* text_os)
{
  // Every section starts with no output section at offset 0, so .text.dropped and the relocation
  // and symbol sections stay discarded. Each call gets its own .data, .debug_info and .eh_frame,
  // while .text goes to the shared TEXT_OS.
  const unsigned int shnum = object->shnum();
  object->output_sections().assign(shnum, nullptr);
  object->section_offsets().assign(shnum, 0);
  object->output_sections()[text] = text_os;
  object->output_sections()[data]
    = new Output_section(".data", elf::SHT_PROGBITS, elf::SHF_ALLOC | elf::SHF_WRITE);
  object->output_sections()[debug_info] = new Output_section(".debug_info", elf::SHT_PROGBITS, 0);
  object->output_sections()[eh_frame]
    = new Output_section(".eh_frame", elf::SHT_PROGBITS, elf::SHF_ALLOC);
}

// The finalised local values: .text's section symbol at 0x1000.
void
set_local_values(Sized_relobj_file<32, false>* object)
{
  // Starts at 1 to skip the null symbol; "lab" in the discarded section gets 0.
  for (unsigned int i = 1; i < local_count; ++i)
    object->local_values()[i].set_output_value(i == sym_text ? 0x1000 : 0);
}

} // namespace

Link::Link(std::vector<const char*> words, const Object_shape& shape)
{
  // Sets process-wide diagnostics, options, the static flag and the target, so each Link belongs
  // in its own process.
  set_link_errors(new Diagnostics("quarn"));
  Link_command_line* cmdline = new Link_command_line;
  // The object's name goes last on the command line, as its input file.
  words.push_back("reloc.o");
  cmdline->parse_command_line(static_cast<int>(words.size()), words.data());
  set_link_options(&cmdline->options());
  set_link_static(true);
  set_link_target(&this->target_);
  this->version_script_.prepare_lookup();
  this->symtab_ = new Global_symbol_table(1024, this->version_script_);

  this->image_ = object_image(shape);
  Read_symbols_views sd;
  this->object_ = read_object("reloc.o", this->image_, &sd);

  this->text_os_ = new Output_section(".text", elf::SHT_PROGBITS,
                                      elf::SHF_ALLOC | elf::SHF_EXECINSTR);
  place(this->object_, this->text_os_);
  // The globals, as adding the object's symbols would enter them.
  auto* globals = const_cast<std::vector<Global_symbol*>*>(this->object_->get_global_symbols());
  // Seven symbols less three locals leaves four globals: und, weak_und, hid and def.
  const size_t global_count = symbol_count - local_count;
  globals->assign(global_count, nullptr);
  size_t defined = 0;
  // The external-symbols offset skips past the local entries; add_from_relobj fills GLOBALS and
  // counts definitions in DEFINED.
  this->symtab_->add_from_relobj<32, false>(
      this->object_, sd.symbols->data() + sd.external_symbols_offset, global_count, local_count,
      reinterpret_cast<const char*>(sd.symbol_names->data()), sd.symbol_names_size, globals,
      &defined);

  // Runs after placement, so the local values are set once sections have output places.
  set_local_values(this->object_);
}

// Reads the same image under NAME into the shared .text output section. The globals vector is
// sized but left all null, because its symbols never enter the table.
Sized_relobj_file<32, false>*
Link::another(const std::string& name)
{
  Read_symbols_views sd;
  Sized_relobj_file<32, false>* object = read_object(name, this->image_, &sd);
  place(object, this->text_os_);
  auto* globals = const_cast<std::vector<Global_symbol*>*>(object->get_global_symbols());
  globals->assign(symbol_count - local_count, nullptr);
  set_local_values(object);
  return object;
}

void
release_file(Sized_relobj_file<32, false>* object)
{
  object->unlock(&holder);
}

Relocate_context<32, false>
Link::context(unsigned int data_shndx)
{
  Relocate_context<32, false> context;
  context.symtab = this->symtab_;
  context.object = this->object_;
  // The relocation section is always .rel.text, whichever data section is given.
  context.reloc_section_index = rel_text;
  context.data_section_index = data_shndx;
  return context;
}

void
Link::relocate(unsigned int data_shndx, const std::vector<Rel>& rels, uint64_t view_size)
{
  std::string bytes = rel_bytes(rels);
  // Filled with 0xee, so bytes that Relocator never wrote show as eeeeeeee at address 0x1000.
  std::vector<unsigned char> view(view_size, 0xee);
  Relocate_context<32, false> context = this->context(data_shndx);
  this->target_.relocate_section(&context, elf::SHT_REL,
                                 reinterpret_cast<const unsigned char*>(bytes.data()),
                                 rels.size(), this->object_->output_section(data_shndx), false,
                                 view.data(), 0x1000, view.size(), nullptr);
  printf("view");
  // Prints whole words only; a size of 6 prints one word and drops the last two bytes.
  for (size_t i = 0; i + 4 <= view.size(); i += 4)
    printf(" %08x", elf::Swap<32, false>::readval(view.data() + i));
  printf("\n");
}

} // namespace relocate_test
