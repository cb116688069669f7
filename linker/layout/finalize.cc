// Layout finalisation: the fixed order of the last layout steps, the
// relaxation passes with their checkpoints, file offsets of the sections
// outside segments, and the section header table.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "elf/constants.h"
#include "linker/core/errors.h"
#include "linker/core/options.h"
#include "linker/core/parallel.h"
#include "linker/core/parameters.h"
#include "linker/core/quarn.h"
#include "linker/input/object-units.h"
#include "linker/input/object.h"
#include "linker/input/version-sections.h"
#include "linker/layout/class-limits.h"
#include "linker/incremental/binary.h"
#include "linker/incremental/incremental.h"
#include "linker/layout/layout.h"
#include "linker/layout/mapfile.h"
#include "linker/output/headers.h"
#include "linker/output/output-file.h"
#include "linker/script/expression.h"
#include "linker/script/script.h"
#include "linker/reloc/target.h"
#include "linker/symbols/symbol.h"
#include "linker/symbols/symtab.h"

namespace quarn
{

// With --debug=relaxation: the place of every output section after the
// first pass, which the second pass must reproduce.
class Relaxation_check
{
 public:
  void record_sections(const Output_layout::Section_list& sections)
  {
    this->records_.clear();
    for (const Output_section* os : sections)
      this->records_.push_back(Record{os, os->is_address_valid() ? os->address() : 0,
                                      os->is_data_size_valid() ? os->data_size() : -1ULL,
                                      os->is_offset_valid() ? os->offset() : -1});
  }

  // Walks the sections in the same order as record_sections and stops the link at the first
  // difference. That can be a section with no record, a different section at the same position, or
  // a changed address, data size or offset.
  void verify_sections(const Output_layout::Section_list& sections) const
  {
    size_t i = 0;
    for (const Output_section* os : sections)
      {
        // The second pass produced more sections than the first pass recorded.
        if (i >= this->records_.size())
          report_fatal(_("Section_info of %s missing.\n"), os->name());
        const Record& r = this->records_[i++];
        if (r.section != os)
          report_fatal(_("Section order changed.  Expecting %s but see %s\n"), r.section->name(),
                       os->name());
        uint64_t address = os->is_address_valid() ? os->address() : 0;
        uint64_t data_size = os->is_data_size_valid() ? os->data_size() : -1ULL;
        int64_t offset = os->is_offset_valid() ? os->offset() : -1;
        if (address != r.address || data_size != r.data_size || offset != r.offset)
          report_fatal(_("Section %s changed.\n"), os->name());
      }
  }

 private:
  // One section's place as seen at the end of the first pass.
  struct Record
  {
    const Output_section* section;
    uint64_t address;
    uint64_t data_size;
    int64_t offset;
  };
  // Indexed by position in the section list at recording time.
  std::vector<Record> records_;
};

// What script expressions learn from the layout: output sections by name,
// what the SECTIONS clause recorded, page sizes, header counts and symbol
// values.
class Layout_expression_environment : public Expression_environment
{
 public:
  explicit Layout_expression_environment(const Output_layout* layout) : layout_(layout) { }

  // Returns false when no output section has this name. An unset address reads as 0, and with no
  // load address set the load address equals the address. The size is the final data size once
  // valid, otherwise the size reached so far.
  bool output_section_facts(const char* name, Section_facts* facts) const override
  {
    Output_section* os = this->layout_->lookup_section_by_name(name);
    if (os == nullptr)
      return false;
    facts->section = os;
    facts->address_valid = os->is_address_valid();
    facts->address = facts->address_valid ? os->address() : 0;
    facts->load_address_set = os->load_address_is_set();
    facts->load_address = facts->load_address_set ? os->load_address() : facts->address;
    facts->alignment = os->addralign();
    facts->size = os->is_data_size_valid() ? os->data_size() : os->current_data_size();
    return true;
  }

  // Answers only when a script with a SECTIONS clause was seen. There is no output section to
  // point to, both addresses count as set, and whether the clause recorded this name decides the
  // result.
  bool sections_clause_facts(const char* name, Section_facts* facts) const override
  {
    const Script_settings* settings = this->layout_->script_settings();
    if (settings == nullptr || !settings->saw_sections_clause())
      return false;
    facts->section = nullptr;
    facts->address_valid = true;
    facts->load_address_set = true;
    return settings->sections_clause().recorded_section_info(
        name, &facts->address, &facts->load_address, &facts->alignment, &facts->size);
  }

  uint64_t section_address(const Output_section* section) const override
  { return section->address(); }

  // Checks options_valid first, so an expression evaluated before options exist sees a
  // non-relocatable link.
  bool is_relocatable() const override
  { return link_parameters->options_valid() && link_parameters->options().relocatable(); }

  bool is_64bit() const override
  { return link_parameters->target_valid() && link_parameters->target().get_size() == 64; }

  // Reports 0 while no target is known.
  uint64_t max_page_size() const override
  {
    if (!link_parameters->target_valid())
      return 0;
    return this->layout_->abi_page_size(&link_parameters->target());
  }

  uint64_t common_page_size() const override
  {
    if (!link_parameters->target_valid())
      return 0;
    return this->layout_->common_page_size(&link_parameters->target());
  }

  unsigned int segment_count() const override
  { return static_cast<unsigned int>(this->layout_->program_header_count()); }

  // Only .text, .data and .bss have a start here, and only when the matching -T option was given
  // by the user. Any other name returns false and leaves *address untouched.
  bool segment_start(const char* name, uint64_t* address) const override
  {
    if (!link_parameters->options_valid())
      return false;
    const General_options& options = link_parameters->options();
    if (strcmp(name, ".text") == 0 && options.user_set_Ttext())
      *address = options.Ttext();
    else if (strcmp(name, ".data") == 0 && options.user_set_Tdata())
      *address = options.Tdata();
    else if (strcmp(name, ".bss") == 0 && options.user_set_Tbss())
      *address = options.Tbss();
    else
      return false;
    return true;
  }

  // Picks the sized symbol view from the target's word size. With no target, is_64bit is false and
  // the 32-bit view is used.
  uint64_t symbol_value(const Global_symbol* symbol) const override
  {
    if (this->is_64bit())
      return static_cast<const Sized_symbol<64>*>(symbol)->value();
    return static_cast<const Sized_symbol<32>*>(symbol)->value();
  }

 private:
  const Output_layout* layout_;
};

// Creates the environment once and keeps it for later calls, but makes it the global one again on
// every call.
void
Output_layout::install_expression_environment()
{
  if (this->expression_environment_ == nullptr)
    this->expression_environment_ = new Layout_expression_environment(this);
  set_expression_environment(this->expression_environment_);
}

// Clears the global environment only if it is still this layout's, so one installed since stays in
// place; the layout's own object is then freed.
void
Output_layout::uninstall_expression_environment()
{
  if (this->expression_environment_ == nullptr)
    return;
  if (expression_environment() == this->expression_environment_)
    set_expression_environment(nullptr);
  delete this->expression_environment_;
  this->expression_environment_ = nullptr;
}

// Runs the last layout steps in a fixed order and returns the output file size. The steps are:
// target sections, local symbol counts, dynamic sections, headers, orphans, then the relaxation
// passes. After those come __ehdr_start, offsets for sections outside segments, the symbol tables,
// script values, the section name table, and finally the section header table.
int64_t
Output_layout::finalize_layout(const Input_object_list* input_objects,
                               Global_symbol_table* symtab, Target* target, const Task* task)
{
  const General_options& options = link_parameters->options();
  const bool relocatable = options.relocatable();

  this->install_expression_environment();

  // The target adds its sections before any symbols are counted or any sizes fixed.
  target->finalize_sections(this, input_objects, symtab);

  // An update's .strtab starts from the previous one, before any name.
  if (this->incremental_base_ != nullptr)
    this->incremental_base_->start_symbol_names(&this->sympool_, symtab);
  this->count_local_symbols(task, input_objects);

  this->link_stab_string_sections();

  Program_segment* phdr_seg = nullptr;
  Output_segment_headers* segment_headers = nullptr;
  unsigned int local_dynamic_count = 0;
  // A relocatable output gets neither program headers nor dynamic sections.
  if (!relocatable)
    {
      // A static link gets program headers but no PT_PHDR segment and no dynamic sections.
      if (link_parameters->doing_static_link())
        segment_headers = new Output_segment_headers(this->segment_list_);
      else
        {
          // Dynamic output: .dynsym, .dynstr, the hash, version and
          // .dynamic contents.
          if (!this->has_phdrs_clause())
            phdr_seg = this->make_output_segment(elf::PT_PHDR, elf::PF_R);
          // The local count filled here is passed on to create_symtab_sections below.
          this->finalize_dynamic_sections(input_objects, symtab, target, &local_dynamic_count);
          segment_headers = new Output_segment_headers(this->segment_list_);
        }
    }

  // Both headers join special_output_list_, whose layout values are cleared between relaxation
  // passes.
  Output_file_header* file_header = new Output_file_header(target, symtab, segment_headers);
  this->special_output_list_.push_back(file_header);
  if (segment_headers != nullptr)
    this->special_output_list_.push_back(segment_headers);

  // Orphans are placed once, before the passes, so every pass assigns addresses from the same
  // clause.
  if (this->has_sections_clause())
    this->place_orphan_sections_in_script();

  const bool debug_relaxation = link_parameters->is_debugging_enabled(DEBUG_RELAXATION);
  // The debug check runs the checkpoint and pass machinery even for targets that cannot relax.
  const bool may_relax = debug_relaxation || target->can_relax_sections();
  if (may_relax)
    this->checkpoint_for_relaxation();

  Program_segment* load_seg = nullptr;
  unsigned int shndx = 0;
  int64_t off = 0;
  int pass = 0;
  bool again;
  // Pass 0 always runs. Without relaxation it is the only pass, and the debug check runs exactly
  // two: pass 0 records and pass 1 verifies. Otherwise the target's relax, given the new pass
  // count, decides whether to lay out again.
  do
    {
      off = this->relaxation_loop_body(pass, target, symtab, &load_seg, phdr_seg,
                                       segment_headers, file_header, &shndx);
      ++pass;
      if (!may_relax)
        again = false;
      else if (debug_relaxation)
        again = pass < 2;
      else
        again = target->relax(pass, input_objects, symtab, this, task);
    }
  while (again);

  // Only a linker-defined __ehdr_start that no object supplied is touched. It points at the start
  // of the segment that took the file header in the last pass, and becomes undefined if no segment
  // did.
  Global_symbol* ehdr_start = symtab->find_symbol("__ehdr_start", nullptr);
  if (ehdr_start != nullptr && ehdr_start->is_linker_defined()
      && ehdr_start->origin() != origin_object)
    {
      if (load_seg != nullptr)
        ehdr_start->set_output_segment(load_seg, anchor_segment_start);
      else
        ehdr_start->make_undefined();
    }

  // Set 0 places only the sections outside segments that do not come after input sections. Their
  // indexes follow those given during the pass.
  off = this->set_section_offsets(off, 0);
  shndx = this->set_section_indexes(shndx);

  // Receives the next free index and the current end offset, which it advances past the symbol
  // tables.
  this->create_symtab_sections(input_objects, symtab, shndx, &off, local_dynamic_count);

  // Local dynamic symbol offsets exist only in dynamic output.
  if (!relocatable && !link_parameters->doing_static_link())
    this->set_local_dynsym_offsets(input_objects);

  // Symbol values are final now, so script assignments that copy them can
  // settle; their assertions are checked here too.
  if (this->script_settings_ != nullptr)
    this->script_settings_->settle_symbol_values(symtab, this);

  if (this->incremental_inputs_ != nullptr)
    {
      this->incremental_inputs_->finalize_string_offsets();
      this->create_incremental_info_sections(symtab, off);
    }

  // Created after sets 0 and 1 of offset assignment have added the names of the sections placed so
  // far.
  Output_section* shstrtab = this->create_section_name_table();

  // The second calls skip any section whose offset and size are already valid, so they place only
  // what was added since: the name table and the incremental sections.
  off = this->set_section_offsets(off, 0);
  shndx = this->set_section_indexes(shndx);

  // Placed after every other section so its entries cover them all; the end offset can only grow.
  this->create_shdrs(shstrtab, &off);

  // Sets 1 and 2 place the sections that come after input sections, string tables last. While any
  // section needs postprocessing, this function leaves them unplaced.
  if (!this->any_postprocessing_sections_)
    {
      off = this->set_section_offsets(off, 1);
      off = this->set_section_offsets(off, 2);
    }

  // The file header is given the section header table and the name table built above.
  file_header->attach_section_tables(this->section_headers_, shstrtab);

  check_output_fits_class(this, off);

  this->output_file_size_ = off;
  // output_file_size_ is stored before the layout is declared complete.
  Output_data::set_layout_complete();
  return off;
}

// Builds the dynamic symbol table, .interp and .dynamic contents, then fixes .dynstr offsets. The
// version sections come after that, since they take dynstr and the full local count. The symbol
// size is set last.
void
Output_layout::finalize_dynamic_sections(const Input_object_list* input_objects,
                                         Global_symbol_table* symtab, Target* target,
                                         unsigned int* plocal_dynamic_count)
{
  Output_versions versions(this->script_settings_->version_script(), &this->dynpool_);
  Output_section* dynstr = nullptr;
  unsigned int local_dynamic_count = 0;
  unsigned int forced_local_dynamic_count = 0;
  std::vector<Global_symbol*> dynamic_symbols;
  this->create_dynamic_symtab(input_objects, symtab, &dynstr, &local_dynamic_count,
                              &forced_local_dynamic_count, &dynamic_symbols, &versions);
  const General_options& options = link_parameters->options();
  // Executables get an interpreter, and so do shared objects with an explicit dynamic linker,
  // unless an interpreter segment already exists.
  if ((!options.shared() || options.dynamic_linker() != nullptr)
      && this->interp_segment_ == nullptr)
    this->create_interp(target);
  this->fill_dynamic_section(input_objects, symtab);
  // Runs after the dynamic symbols and .dynamic are made and before the version sections are
  // created.
  this->dynpool_.assign_offsets();
  this->create_version_sections(&versions, symtab,
                                local_dynamic_count + forced_local_dynamic_count,
                                dynamic_symbols, dynstr);
  this->set_dynamic_symbol_size(symtab);
  *plocal_dynamic_count = local_dynamic_count;
}

// True only for static links whose user-set start is not page aligned; the start is
// -Trodata-segment with a separate code segment, -Ttext without. With a 0x1000 page, 0x401234 &
// 0xfff is 0x234, so this gives true; 0x400000 gives false.
bool
Output_layout::fixed_start_unloads_headers(const Target* target) const
{
  // The dynamic loader finds a program through its loaded headers (PT_PHDR);
  // without them it cannot even relocate a PIE. Such outputs keep their
  // headers in a page of their own below the fixed start instead.
  if (!link_parameters->doing_static_link())
    return false;
  const General_options& options = link_parameters->options();
  const uint64_t page_mask = this->abi_page_size(target) - 1;
  if (target->separate_code_segment())
    return options.user_set_Trodata_segment() && (options.Trodata_segment() & page_mask) != 0;
  return options.user_set_Ttext() && (options.Ttext() & page_mask) != 0;
}

// Runs one layout pass and returns the file offset past the segment contents. It chooses the
// segment that takes the headers, lowers that segment so the headers fit in front, attaches the
// headers and assigns offsets. Under --debug=relaxation it also records or verifies the result.
int64_t
Output_layout::relaxation_loop_body(int pass, Target* target, Global_symbol_table* symtab,
                                    Program_segment** pload_seg, Program_segment* phdr_seg,
                                    Output_segment_headers* segment_headers,
                                    Output_file_header* file_header, unsigned int* pshndx)
{
  const General_options& options = link_parameters->options();
  const bool relocatable = options.relocatable();
  const bool sections_clause = this->has_sections_clause();

  // Later passes start from the checkpoint, not from the previous pass's results.
  if (pass != 0)
    this->reset_after_relaxation_pass();

  Program_segment* load_seg;
  if (sections_clause)
    load_seg = this->set_section_addresses_from_script(symtab);
  else if (relocatable)
    load_seg = nullptr;
  else
    load_seg = this->find_first_load_seg(target);

  // Non-ELF output formats never load the headers.
  if (options.output_object_format() != OBJECT_FORMAT_ELF)
    load_seg = nullptr;

  const uint64_t abi_pagesize = this->abi_page_size(target);
  if (this->fixed_start_unloads_headers(target))
    {
      load_seg = nullptr;
      phdr_seg = nullptr;
    }

  // Without isolated code the headers must open the first PT_LOAD segment;
  // when a segment with a fixed address (--section-start of a writable
  // section, say) goes before it, the headers stay unloaded instead of
  // stopping the link. A script that asked for them in a segment above
  // another gets an error.
  if (load_seg != nullptr && !target->separate_code_segment())
    for (const Program_segment* seg : this->segment_list_)
      if (seg->type() == elf::PT_LOAD && seg != load_seg && !seg->is_empty()
          && this->segment_precedes(seg, load_seg))
        {
          // Errors come only in pass 0 so later passes do not repeat them. Without a script and
          // without PT_PHDR, the headers are dropped silently.
          if (pass == 0 && sections_clause)
            report_error(_("cannot load the file and program headers: the load segment at "
                           "0x%llx comes before the one that holds them"),
                         static_cast<unsigned long long>(seg->vaddr()));
          // The dynamic loader finds the program through its headers.
          else if (phdr_seg != nullptr && pass == 0)
            report_error(_("cannot load the program headers: the segment at 0x%llx that "
                           "--section-start places comes before them"),
                         static_cast<unsigned long long>(seg->vaddr()));
          load_seg = nullptr;
          phdr_seg = nullptr;
          break;
        }

  // A PT_PHDR segment with no load segment is allowed only when a script places the headers.
  if (phdr_seg != nullptr && load_seg == nullptr && !sections_clause)
    quarn_unreachable();

  // Lowers the load segment start to a page boundary below its contents so the headers fit. With a
  // 0x1000 page, paddr 0x400000 and 0x200 bytes of headers: 0x3ffe00 & ~0xfff = 0x3ff000. The
  // shift is 0x1000, the segment starts at 0x3ff000, and the gap is 0xe00.
  uint64_t header_gap = 0;
  if (load_seg != nullptr && load_seg->are_addresses_set() && !sections_clause && !relocatable)
    {
      file_header->finalize_data_size();
      segment_headers->finalize_data_size();
      const uint64_t h = file_header->data_size() + segment_headers->data_size();
      const uint64_t paddr = load_seg->paddr();
      const uint64_t vaddr = load_seg->vaddr();
      // Headers larger than the address leave nothing to move down to.
      if (paddr < h)
        load_seg = nullptr;
      else
        {
          const uint64_t hp = (paddr - h) & ~(abi_pagesize - 1);
          const uint64_t sub = paddr - hp;
          // A shift larger than either address would wrap around, so the headers stay unloaded.
          if (paddr < sub || vaddr < sub)
            load_seg = nullptr;
          else
            {
              load_seg->set_addresses(vaddr - sub, paddr - sub);
              header_gap = sub - h;
            }
        }
    }

  if (!relocatable)
    {
      if (segment_headers == nullptr)
        quarn_unreachable();
      if (load_seg != nullptr)
        {
          if (header_gap != 0)
            {
              // The zero fill pads from the end of the headers to the old start of the contents.
              // Recorded as pass data, it is deleted by reset_after_relaxation_pass before the
              // next pass.
              Output_data_zero_fill* gap = new Output_data_zero_fill(header_gap, 1);
              load_seg->add_initial_output_data(gap);
              if (this->record_pass_output_data_)
                this->add_pass_output_data(gap);
            }
          load_seg->add_initial_output_data(segment_headers);
        }
      // PT_PHDR covers the program headers as well as the load segment.
      if (phdr_seg != nullptr)
        phdr_seg->add_initial_output_data(segment_headers);
    }

  if (load_seg != nullptr)
    load_seg->add_initial_output_data(file_header);

  // With a PHDRS clause, the script decides which segments take the headers.
  if (this->has_sections_clause() && this->has_phdrs_clause() && !relocatable)
    this->script_settings_->sections_clause().put_headers_in_phdrs(file_header,
                                                                   segment_headers);

  *pshndx = 1;
  int64_t off;
  if (relocatable)
    off = this->set_relocatable_offsets(file_header, pshndx);
  else
    off = this->set_segment_offsets(target, load_seg, pshndx);

  // Exists only under --debug=relaxation: pass 0 records and every later pass must match it.
  if (this->relaxation_debug_check_ != nullptr)
    {
      if (pass == 0)
        this->relaxation_debug_check_->record_sections(this->section_list_);
      else
        this->relaxation_debug_check_->verify_sections(this->section_list_);
    }

  *pload_seg = load_seg;
  return off;
}

// Saves segments and sections so each later pass can restart from here. Under debugging it checks
// that nothing has been laid out yet and that no relaxation output exists. It then starts
// recording per-pass data for deletion.
void
Output_layout::checkpoint_for_relaxation()
{
  const bool debug_relaxation = link_parameters->is_debugging_enabled(DEBUG_RELAXATION);
  if (debug_relaxation)
    this->relaxation_debug_check_ = new Relaxation_check();

  this->segment_states_ = new std::unordered_map<const Program_segment*, Program_segment*>();
  this->snapshot_segments();

  for (Output_section* os : this->section_list_)
    os->save_states();

  if (debug_relaxation)
    {
      for (const Output_section* os : this->section_list_)
        if (!os->layout_values_are_clear())
          quarn_unreachable();
      for (const Output_data* od : this->special_output_list_)
        if (!od->layout_values_are_clear())
          quarn_unreachable();
      if (!this->relax_output_list_.empty())
        quarn_unreachable();
    }

  this->record_pass_output_data_ = true;
}

// Keys a copy of each segment by its address; an earlier copy is freed, so a repeated snapshot
// replaces it.
void
Output_layout::snapshot_segments()
{
  for (Program_segment* seg : this->segment_list_)
    {
      Program_segment*& copy = (*this->segment_states_)[seg];
      delete copy;
      copy = new Program_segment(*seg);
    }
}

// Deletes segments that the snapshot does not know, since they were made during the pass. Every
// other segment is overwritten from its copy, and the TLS and RELRO pointers are found again by
// type. If several segments share a type, the last one wins.
void
Output_layout::restore_segments()
{
  this->tls_segment_ = nullptr;
  this->relro_segment_ = nullptr;
  Segment_list kept;
  kept.reserve(this->segment_list_.size());
  for (Program_segment* seg : this->segment_list_)
    {
      auto p = this->segment_states_->find(seg);
      if (p == this->segment_states_->end())
        {
          // Made during the pass.
          if (seg == this->interp_segment_)
            this->interp_segment_ = nullptr;
          delete seg;
          continue;
        }
      *seg = *p->second;
      if (seg->type() == elf::PT_TLS)
        this->tls_segment_ = seg;
      else if (seg->type() == elf::PT_GNU_RELRO)
        this->relro_segment_ = seg;
      kept.push_back(seg);
    }
  this->segment_list_.swap(kept);
}

// The script forgets its segments before they are restored. Sections then go back to their saved
// state and lose their layout values, the headers are cleared, and this pass's zero fills and
// relaxation outputs are freed.
void
Output_layout::reset_after_relaxation_pass()
{
  if (this->has_sections_clause())
    this->script_settings_->sections_clause().forget_segments();
  this->restore_segments();

  for (Output_section* os : this->section_list_)
    {
      os->restore_states();
      // Input offsets are recorded again from the restored state, before the layout values are
      // cleared.
      if (os->section_offsets_need_adjustment())
        os->record_input_section_offsets();
      os->clear_layout_values();
    }

  for (Output_data* od : this->special_output_list_)
    od->clear_layout_values();

  for (Output_section_data* posd : this->pass_output_data_list_)
    delete posd;
  this->pass_output_data_list_.clear();

  this->discard_relax_outputs();
}

void
Output_layout::discard_relax_outputs()
{
  for (Output_data* od : this->relax_output_list_)
    delete od;
  this->relax_output_list_.clear();
}

// Places the file header at 0, then each allocated or group section in list order, aligned, with
// an index in the same order. NOBITS takes no file space. With a 64-byte header and a 16-aligned
// 10-byte section, the section sits at 64 and the next 8-aligned one at 80.
int64_t
Output_layout::set_relocatable_offsets(Output_data* file_header, unsigned int* pshndx)
{
  file_header->set_address(0);
  file_header->set_file_offset(0);
  file_header->finalize_data_size();
  int64_t off = static_cast<int64_t>(file_header->data_size());

  for (Output_section* os : this->section_list_)
    {
      if ((os->flags() & elf::SHF_ALLOC) == 0 && os->type() != elf::SHT_GROUP)
        continue;
      off = static_cast<int64_t>(align_address(static_cast<uint64_t>(off), os->addralign()));
      if (!os->is_address_valid())
        os->set_address(0);
      os->set_file_offset(off);
      os->finalize_data_size();
      if (os->type() != elf::SHT_NOBITS)
        off += static_cast<int64_t>(os->data_size());
      os->set_out_shndx(*pshndx);
      ++*pshndx;
    }
  return off;
}

// Set 0 places sections not after input sections, set 1 those after them except string tables, and
// set 2 the string tables after them. The symbol table and any section with a valid offset and
// size are skipped. Returns the largest end offset seen.
int64_t
Output_layout::set_section_offsets(int64_t off, int pass)
{
  int64_t max_off = off;
  for (Output_section* os : this->unattached_section_list_)
    {
      if (os == this->symtab_section_)
        continue;
      if (os->is_offset_valid() && os->is_data_size_valid())
        continue;

      // Buffers are made in set 0, before the after-input test, so sections placed later get them
      // too.
      if (pass == 0 && os->requires_postprocessing())
        {
          os->create_postprocessing_buffer();
          this->any_postprocessing_sections_ = true;
        }

      const bool after = os->after_input_sections();
      const bool is_strtab = os->type() == elf::SHT_STRTAB;
      if (pass == 0 && after)
        continue;
      if (pass == 1 && (!after || is_strtab))
        continue;
      if (pass == 2 && (!after || !is_strtab))
        continue;

      // An update places the section in free space rather than after the previous one; a section
      // larger than the free space can offer fails the update.
      if (link_parameters->incremental_update_requested())
        {
          // An update puts the section into free space of the file, which
          // may grow at its end.
          if (!os->is_address_valid())
            os->set_address(0);
          if (!os->is_data_size_valid())
            os->refresh_current_size();
          const uint64_t want = os->current_data_size_for_child();
          int64_t found = this->free_list_.allocate(static_cast<int64_t>(want), os->addralign(),
                                                    0);
          if (found == -1)
            {
              if (link_parameters->is_debugging_enabled(DEBUG_INCREMENTAL))
                this->free_list_.dump();
              report_update_failure(_("out of patch space for section %s; "
                                      "relink with --incremental-full"),
                                    os->name());
            }
          os->set_file_offset(found);
          os->finalize_data_size();
          if (os->data_size() > want)
            report_update_failure(_("%s: section changed size; relink with --incremental-full"),
                                  os->name());
          off = found + static_cast<int64_t>(os->data_size());
          max_off = std::max(max_off, off);
          // Set 2 adds no names: in finalize_layout it runs after the section name table is
          // created.
          if (pass != 2)
            {
              String_pool::Key key;
              this->namepool_.add_with_length(os->name(), strlen(os->name()), false, &key);
            }
          continue;
        }

      // Aligns the end of the previous section up: 0x1234 with alignment 8 becomes 0x1238.
      off = static_cast<int64_t>(align_address(static_cast<uint64_t>(off), os->addralign()));
      // Sections outside segments have no address; their headers say 0.
      if (!os->is_address_valid())
        os->set_address(0);
      os->set_file_offset(off);
      os->finalize_data_size();

      off = os->offset() + static_cast<int64_t>(os->data_size());
      max_off = std::max(max_off, off);

      if (pass != 2)
        {
          String_pool::Key key;
          this->namepool_.add_with_length(os->name(), strlen(os->name()), false, &key);
        }
    }
  return max_off;
}

// Numbers only sections without an index yet, in list order, and returns the next free index.
unsigned int
Output_layout::set_section_indexes(unsigned int shndx)
{
  for (Output_section* os : this->unattached_section_list_)
    if (!os->has_out_shndx())
      {
        os->set_out_shndx(shndx);
        ++shndx;
      }
  return shndx;
}

// Builds the section header table, aligned to 4 bytes for 32-bit targets and 8 otherwise. An
// update takes it from free space; *poff only ever grows.
void
Output_layout::create_shdrs(const Output_section* shstrtab_section, int64_t* poff)
{
  Output_section_headers* oshdrs = new Output_section_headers(
      this, &this->segment_list_, &this->section_list_, &this->unattached_section_list_,
      &this->namepool_, shstrtab_section);
  const uint64_t align = link_parameters->target().get_size() == 32 ? 4 : 8;
  int64_t off = static_cast<int64_t>(align_address(static_cast<uint64_t>(*poff), align));
  if (link_parameters->incremental_update_requested())
    {
      oshdrs->finalize_data_size();
      off = this->free_list_.allocate(static_cast<int64_t>(oshdrs->data_size()), align, 0);
      if (off == -1)
        report_update_failure(_("out of patch space for section header table; "
                                "relink with --incremental-full"));
    }
  oshdrs->assign_address_and_offset(0, off);
  off += static_cast<int64_t>(oshdrs->data_size());
  *poff = std::max(*poff, off);
  this->section_headers_ = oshdrs;
}

// Reserves pool room for an eighth of all locals. When helper threads are used, per-object
// preparation runs in parallel by file. The pools are then filled in input order by one thread, so
// string order does not depend on threads.
void
Output_layout::count_local_symbols(const Task* task, const Input_object_list* input_objects)
{
  size_t local_symbol_count = 0;
  for (auto p = input_objects->relobj_begin(); p != input_objects->relobj_end(); ++p)
    local_symbol_count += (*p)->count_of_locals();
  // Most locals share their names or are left out; the dynamic table takes
  // few of them. The pools grow when the guess is short.
  this->sympool_.reserve(local_symbol_count / 8);

  // What each object keeps is its own business: with helper threads it is
  // decided for all objects at once, and only the pools are filled below,
  // in input order. The objects of one file share a thread.
  const std::vector<Relobj*> objects(input_objects->relobj_begin(), input_objects->relobj_end());
  const std::vector<std::vector<size_t>> units = objects_by_file(objects);
  const int threads = middle_phase_helper_threads(units.size());
  if (threads > 1)
    for_each_index(units.size(), threads, [&](size_t u) {
      for (size_t i : units[u])
        {
          Relobj* relobj = objects[i];
          const bool hold = task != nullptr && relobj->has_input_file();
          // Each file is locked once per unit: taken at its first object and released at its last.
          if (hold && i == units[u].front())
            relobj->lock(task);
          relobj->prepare_local_symbol_count();
          if (hold && i == units[u].back())
            relobj->unlock(task);
        }
    });

  // Filling stays serial because every object adds to the same two pools.
  for (auto p = input_objects->relobj_begin(); p != input_objects->relobj_end(); ++p)
    {
      Relobj* relobj = *p;
      // An object rebuilt from a previous output has no file to hold.
      const bool hold = task != nullptr && relobj->has_input_file();
      if (hold)
        relobj->lock(task);
      relobj->count_local_symbols(&this->sympool_, &this->dynpool_);
      if (hold)
        relobj->unlock(task);
    }
}

// Links each SHT_STRTAB section named .stab…str of at least eight characters to the section named
// without the "str". So .stabstr links to .stab and .stab.indexstr to .stab.index.
void
Output_layout::link_stab_string_sections()
{
  if (!this->have_stabstr_section_)
    return;
  for (Output_section* os : this->section_list_)
    {
      if (os->type() != elf::SHT_STRTAB)
        continue;
      const char* name = os->name();
      size_t len = strlen(name);
      if (strncmp(name, ".stab", 5) != 0 || len < 8 || strcmp(name + len - 3, "str") != 0)
        continue;
      std::string base(name, len - 3);
      Output_section* stab = this->lookup_section_by_name(base.c_str());
      if (stab != nullptr)
        stab->set_link_section(os);
    }
}

// The script assigns the addresses and returns the segment that takes the headers.
Program_segment*
Output_layout::set_section_addresses_from_script(Global_symbol_table* symtab)
{
  if (!this->has_sections_clause())
    quarn_unreachable();
  return this->script_settings_->assign_section_addresses(symtab, this);
}

// Every output section the SECTIONS clause did not name is handed to it as an orphan.
void
Output_layout::place_orphan_sections_in_script()
{
  if (!this->has_sections_clause())
    quarn_unreachable();
  Sections_clause& clause = this->script_settings_->sections_clause();
  for (Output_section* os : this->section_list_)
    if (!os->found_in_sections_clause())
      clause.place_orphan(os);
}

// Writes only sections that do not come after input sections.
void
Output_layout::write_ordinary_sections(Mapped_output_file* file) const
{
  for (Output_section* os : this->section_list_)
    if (!os->after_input_sections())
      os->write(file);
}

// Prints the sections of PT_LOAD segments first, then those outside segments.
void
Output_layout::print_layout_to_map(Map_file* map_file) const
{
  for (const Program_segment* seg : this->segment_list_)
    if (seg->type() == elf::PT_LOAD)
      seg->write_sections_to_map(map_file);
  for (const Output_section* os : this->unattached_section_list_)
    os->print_to_mapfile(map_file);
}

// Gives 0 when no symbol table section exists.
int64_t
Output_layout::symtab_file_offset() const
{
  return this->symtab_section_ != nullptr ? this->symtab_section_->offset() : 0;
}

unsigned int
Output_layout::symtab_output_index() const
{
  return this->symtab_section_ != nullptr ? this->symtab_section_->out_shndx() : 0;
}

// Valid only after finalize_layout has stored the size; a negative value is treated as
// unreachable.
uint64_t
Output_layout::output_file_size() const
{
  if (this->output_file_size_ < 0)
    quarn_unreachable();
  return static_cast<uint64_t>(this->output_file_size_);
}

} // namespace quarn
