// SECTIONS, MEMORY and PHDRS: building the element list while parsing,
// input-section matching, symbol declaration and settling, address
// assignment over the list, memory regions and orphan placement.
#include "linker/script/script-sections.h"

#include <algorithm>
#include <cstring>

#include "elf/elf.h"
#include "linker/core/errors.h"
#include "linker/core/options.h"
#include "linker/core/parameters.h"
#include "linker/core/quarn.h"
#include "linker/input/object.h"
#include "linker/layout/layout.h"
#include "linker/output/output-file.h"
#include "linker/output/segment.h"
#include "linker/reloc/target.h"
#include "linker/script/expression.h"
#include "linker/script/script-parse.h"

namespace quarn
{

namespace
{

// Implements a linker script's SECTIONS, MEMORY and PHDRS statements. While parsing,
// Sections_clause collects a list of elements: top-level assignments and assertions, and
// Output_section_definition objects that hold their own list of assignments, data, FILL and
// input-section specifications. Only one definition is open at a time, bracketed by
// start_output_section and finish_output_section. After parsing, the list is walked in several
// passes: output sections are made, symbols are declared and settled, and then addresses are
// assigned. In the address pass a running dot and load address flow through every element, input
// sections pulled from each output section are claimed by its input-spec elements, and memory
// regions advance. Segments come from PHDRS or from default rules, and orphan sections are
// inserted into the list near definitions of the same kind.
bool
is_debug_name(const std::string& name)
{
  // A name counts as debugging data when it begins with any of these prefixes. Comparing only the
  // first strlen(p) characters makes ".debug_info" match ".debug"; a name shorter than a prefix
  // compares unequal to it.
  static const char* const prefixes[] = { ".debug", ".zdebug", ".gnu.linkonce.wi.", ".line",
                                          ".stab", ".pdr" };
  for (const char* p : prefixes)
    if (name.compare(0, strlen(p), p) == 0)
      return true;
  return false;
}

// Falls back to ORPHAN_PLACE when there are no link parameters or their options are not valid yet,
// so orphans are placed rather than warned about, discarded or rejected.
General_options::Orphan_handling
orphan_handling_mode()
{
  if (link_parameters != nullptr && link_parameters->options_valid())
    return link_parameters->options().orphan_handling_mode();
  return General_options::ORPHAN_PLACE;
}

// False when the options are not available yet, so without options the output is treated as
// executable and gets addresses and segments.
bool
relocatable_output()
{
  return link_parameters != nullptr && link_parameters->options_valid()
         && link_parameters->options().relocatable();
}

// Rounds VALUE up to a multiple of ALIGNMENT, which must be a power of two for the mask to work; 0
// and 1 mean no alignment. For example, align_up(0x1003, 0x10) gives 0x1010, and an already
// aligned 0x1010 stays 0x1010.
uint64_t
align_up(uint64_t value, uint64_t alignment)
{
  if (alignment <= 1)
    return value;
  return (value + alignment - 1) & ~(alignment - 1);
}

// The fill pattern of a value: its low 32 bits, most significant first.
std::string
fill_pattern(uint64_t value)
{
  // For example, 0x12345678 gives the bytes 12 34 56 78, and 0x1000000ab gives 00 00 00 ab because
  // bits above 31 are dropped.
  std::string fill(4, '\0');
  fill[0] = static_cast<char>((value >> 24) & 0xff);
  fill[1] = static_cast<char>((value >> 16) & 0xff);
  fill[2] = static_cast<char>((value >> 8) & 0xff);
  fill[3] = static_cast<char>(value & 0xff);
  return fill;
}

// Appends POSD to OS. Once the layout is checkpointed for relaxation, a
// pass that is redone drops what it appended, so the layout owns such data
// and deletes it with the pass.
void
append_script_data(Output_layout* layout, Output_section* os, Output_section_data* posd)
{
  os->append_section_data(posd);
  if (layout != nullptr && layout->record_pass_output_data())
    layout->add_pass_output_data(posd);
}

// Adds LENGTH bytes of FILL (zeros when empty) to OS at its current end.
void
add_fill_data(Output_layout* layout, Output_section* os, const std::string& fill,
              uint64_t length)
{
  // A zero length appends nothing, so callers can pass a difference that may be zero.
  if (length == 0)
    return;
  // With no fill pattern a zero-fill object is appended, which stores only a length and no bytes.
  if (fill.empty())
    {
      append_script_data(layout, os, new Output_data_zero_fill(length, 1));
      return;
    }
  std::string data;
  data.reserve(length);
  // The pattern repeats from the current end of the section and the last copy is cut short. A
  // 4-byte pattern over 6 bytes gives the whole pattern followed by its first 2 bytes.
  while (data.size() < length)
    data.append(fill, 0, std::min<size_t>(fill.size(), length - data.size()));
  append_script_data(layout, os, new Output_data_const(data, 1));
}

} // namespace

// Sorting.

unsigned int
script_init_priority(const char* name)
{
  // Reads the number after ".init_array.", ".fini_array.", ".ctors." or ".dtors."; 0 means the
  // name has no usable priority.
  const char* digits = nullptr;
  bool inverted = false;
  // The prefix lengths are 12 for ".init_array." and ".fini_array." and 7 for ".ctors." and
  // ".dtors.".
  if (strncmp(name, ".init_array.", 12) == 0 || strncmp(name, ".fini_array.", 12) == 0)
    digits = name + 12;
  else if (strncmp(name, ".ctors.", 7) == 0 || strncmp(name, ".dtors.", 7) == 0)
    {
      digits = name + 7;
      // .ctors and .dtors numbers count the other way: ".ctors.100" gives 65535 - 100 = 65435, so
      // a higher .ctors number sorts earlier than a lower one.
      inverted = true;
    }
  // A bare prefix such as ".init_array." or an unrelated name has no priority.
  if (digits == nullptr || *digits == '\0')
    return 0;
  unsigned long n = 0;
  for (const char* p = digits; *p != '\0'; ++p)
    {
      // Any character that is not a digit makes the whole name unprioritized; ".init_array.5a"
      // gives 0.
      if (*p < '0' || *p > '9')
        return 0;
      n = n * 10 + static_cast<unsigned long>(*p - '0');
      // Values that do not fit in 32 bits give 0 instead of wrapping.
      if (n > 0xffffffffUL)
        return 0;
    }
  if (inverted)
    return n > 65535 ? 0 : static_cast<unsigned int>(65535 - n);
  return static_cast<unsigned int>(n);
}

// A strict weak ordering for stable_sort. Equal keys return false, so sections that compare equal
// keep the order in which they were found.
bool
script_input_section_less(const Script_input_section_info& a,
                          const Script_input_section_info& b, int sort_code,
                          bool sort_by_file)
{
  int cmp = 0;
  int code = sort_code;
  // Init priority decides only when both names carry one and the two differ. Otherwise the
  // comparison falls back to plain name order. ".init_array.20" sorts before ".init_array.100"
  // here, although by name "100" < "20".
  if (code == SORT_CODE_BY_INIT_PRIORITY)
    {
      unsigned int pa = script_init_priority(a.section_name);
      unsigned int pb = script_init_priority(b.section_name);
      if (pa != 0 && pb != 0 && pa != pb)
        return pa < pb;
      code = SORT_CODE_BY_NAME;
    }
  // For SORT_BY_ALIGNMENT(SORT_BY_NAME) the smaller alignment comes first, and the name decides
  // only between equal alignments.
  if (code == SORT_CODE_BY_ALIGNMENT_NAME && a.addralign != b.addralign)
    return a.addralign < b.addralign;
  // Only the name-based codes compare names. For SORT_CODE_BY_ALIGNMENT, cmp stays 0 and the next
  // test compares alignment alone.
  if (code == SORT_CODE_BY_NAME || code == SORT_CODE_BY_NAME_ALIGNMENT || code == SORT_CODE_BY_ALIGNMENT_NAME)
    cmp = strcmp(a.section_name, b.section_name);
  // For SORT_BY_NAME(SORT_BY_ALIGNMENT), alignment breaks a tie between equal names. For plain
  // SORT_BY_ALIGNMENT it is the only key.
  if (cmp == 0 && (code == SORT_CODE_BY_ALIGNMENT || code == SORT_CODE_BY_NAME_ALIGNMENT)
      && a.addralign != b.addralign)
    return a.addralign < b.addralign;
  if (cmp != 0)
    return cmp < 0;
  // The file name is the last tie-break, used only when the file pattern was sorted and both
  // sections have a file.
  if (sort_by_file && a.file_name != nullptr && b.file_name != nullptr)
    return strcmp(a.file_name, b.file_name) < 0;
  return false;
}

// Output section elements.

class Output_section_element
{
 public:
  virtual ~Output_section_element() = default;
  // True for elements that need the output section to exist even if no input section lands in it
  // (dot assignments and data statements); make_declared_sections creates the section on this.
  virtual bool requires_output_section() const { return false; }
  virtual void declare_symbols(Global_symbol_table*) { }
  virtual void settle_symbols(Global_symbol_table*, const Output_layout*, uint64_t*,
                              Output_section**)
  { }
  // Reports through the bool* whether a matching section is to be kept; the default element
  // matches nothing.
  virtual bool matches_input(const char*, const char*, bool*) const { return false; }
  // Places what this element contributes at *DOT inside OS.
  virtual void set_section_addresses(Global_symbol_table*, Output_layout*, Output_section*,
                                     uint64_t, uint64_t*, uint64_t*, Output_section**,
                                     std::string*, std::vector<Output_section::Input_section>*)
  { }
  // Writes the element back in script syntax, indented to sit inside an output section.
  virtual void print(FILE* f) const = 0;
};

namespace
{

// A symbol assignment inside an output section. It takes part in every pass: it declares the
// symbol, evaluates it against dot and the current section while symbols are settled, and during
// address assignment passes dot and the section to set_if_absolute.
class Output_section_element_assignment : public Output_section_element
{
 public:
  explicit Output_section_element_assignment(Script_symbol_assignment* a) : assignment_(a) { }

  void declare_symbols(Global_symbol_table* symtab) override
  { this->assignment_->add_to_table(symtab); }

  void settle_symbols(Global_symbol_table* symtab, const Output_layout* layout, uint64_t* dot,
                      Output_section** dot_section) override
  { this->assignment_->finalize_with_dot(symtab, layout, *dot, *dot_section); }

  void set_section_addresses(Global_symbol_table* symtab, Output_layout* layout,
                             Output_section*, uint64_t, uint64_t* dot, uint64_t*,
                             Output_section** dot_section, std::string*,
                             std::vector<Output_section::Input_section>*) override
  { this->assignment_->set_if_absolute(symtab, layout, true, *dot, *dot_section); }

  void print(FILE* f) const override
  {
    fputs("    ", f);
    this->assignment_->print(f);
  }

 private:
  // The element owns the assignment and deletes it with itself.
  std::unique_ptr<Script_symbol_assignment> assignment_;
};

class Output_section_element_dot_assignment : public Output_section_element
{
 public:
  // The element holds a reference on the expression taken with acquire, and its destructor drops
  // it with release.
  explicit Output_section_element_dot_assignment(Expression* value) : value_(value)
  { value->acquire(); }
  ~Output_section_element_dot_assignment() override { Expression::release(this->value_); }

  // A ". =" inside a section needs an output section to count from, so the section is made even
  // when no input reaches it.
  bool requires_output_section() const override { return true; }

  // The expression may change both dot and the section dot is relative to. Both are written back,
  // so later elements in the settle pass see the moved dot.
  void settle_symbols(Global_symbol_table* symtab, const Output_layout* layout, uint64_t* dot,
                      Output_section** dot_section) override
  {
    *dot = this->value_->evaluate_at_dot(symtab, layout, true, *dot, *dot_section, dot_section,
                                         nullptr, *dot_section != nullptr);
  }

  void set_section_addresses(Global_symbol_table* symtab, Output_layout* layout,
                             Output_section* os, uint64_t, uint64_t* dot,
                             uint64_t* dot_alignment, Output_section** dot_section,
                             std::string* fill,
                             std::vector<Output_section::Input_section>*) override
  {
    // Without an output section there is no start to count from.
    uint64_t next = this->value_->evaluate_at_dot(symtab, layout, false, *dot, *dot_section,
                                                  dot_section, dot_alignment,
                                                  *dot_section != nullptr);
    // Moving dot backwards is reported, but dot still takes the new value. A forward move is
    // filled with the current fill pattern, or zeros: with dot 0x100 and a new value 0x110, 16
    // bytes are appended. With no output section, dot moves and nothing is appended.
    if (next < *dot)
      report_error("%s", "dot may not move backward");
    else if (next > *dot && os != nullptr)
      add_fill_data(layout, os, *fill, next - *dot);
    *dot = next;
  }

  void print(FILE* f) const override
  {
    fputs("    . = ", f);
    this->value_->print(f);
    fputc('\n', f);
  }

 private:
  Expression* value_;
};

// An assertion inside an output section is only checked while symbols are settled. It adds nothing
// to the section and does not move dot.
class Output_section_element_assertion : public Output_section_element
{
 public:
  explicit Output_section_element_assertion(Script_assertion* a) : assertion_(a) { }

  void settle_symbols(Global_symbol_table* symtab, const Output_layout* layout, uint64_t*,
                      Output_section**) override
  { this->assertion_->check(symtab, layout); }

  void print(FILE* f) const override
  {
    fputs("    ", f);
    this->assertion_->print(f);
  }

 private:
  std::unique_ptr<Script_assertion> assertion_;
};

// The data a BYTE, SHORT, LONG, QUAD or SQUAD statement writes.
class Output_data_expression : public Output_section_data
{
 public:
  // Keeps the dot and dot section in effect where the statement stands, so the value can be
  // computed at write time, when the symbols it uses have their final values.
  Output_data_expression(int size, bool is_signed, Expression* value,
                         const Global_symbol_table* symtab, const Output_layout* layout,
                         uint64_t dot, Output_section* dot_section)
    : Output_section_data(size, 1, true), size_(size), is_signed_(is_signed), value_(value),
      symtab_(symtab), layout_(layout), dot_(dot), dot_section_(dot_section)
  { value->acquire(); }
  ~Output_data_expression() override { Expression::release(this->value_); }

  void do_write(Mapped_output_file* file) override
  {
    // Writes exactly size_ bytes at the offset this data was given in the output file.
    unsigned char* view = file->get_output_view(this->offset(), this->size_);
    this->do_write_to_buffer(view);
  }

  void do_write_to_buffer(unsigned char* buffer) override
  {
    // The value is evaluated only now, with the dot captured at placement, so later changes to the
    // layout still reach the written bytes.
    uint64_t v = this->value_->evaluate_at_dot(this->symtab_, this->layout_, true, this->dot_,
                                               this->dot_section_, nullptr, nullptr, false);
    bool big_endian = link_parameters != nullptr && link_parameters->target_valid()
                      && link_parameters->target().is_big_endian();
    bool is_64 = link_parameters != nullptr && link_parameters->target_valid()
                 && link_parameters->target().get_size() == 64;
    // On a 32-bit target an 8-byte entry keeps only the low 32 bits. SQUAD(0x80000000) becomes
    // 0xffffffff80000000, while QUAD of the same value becomes 0x0000000080000000.
    if (this->size_ == 8 && !is_64)
      {
        // The upper word extends the low 32 bits for SQUAD, zero for QUAD.
        v &= 0xffffffffULL;
        if (this->is_signed_ && (v & 0x80000000ULL) != 0)
          v |= 0xffffffff00000000ULL;
      }
    // Stores the value in the target's byte order. LONG(0x11223344) becomes 11 22 33 44 on a
    // big-endian target and 44 33 22 11 on a little-endian one.
    for (int i = 0; i < this->size_; ++i)
      {
        int shift = big_endian ? 8 * (this->size_ - 1 - i) : 8 * i;
        buffer[i] = static_cast<unsigned char>((v >> shift) & 0xff);
      }
  }

  // Script data adds no lines of its own to the map file.
  void do_print_to_mapfile(Map_file*) const override { }

 private:
  int size_;
  bool is_signed_;
  Expression* value_;
  const Global_symbol_table* symtab_;
  const Output_layout* layout_;
  uint64_t dot_;
  Output_section* dot_section_;
};

// A BYTE, SHORT, LONG, QUAD or SQUAD statement: SIZE is 1, 2, 4 or 8 bytes, and IS_SIGNED selects
// SQUAD over QUAD.
class Output_section_element_data : public Output_section_element
{
 public:
  Output_section_element_data(int size, bool is_signed, Expression* value)
    : size_(size), is_signed_(is_signed), value_(value)
  { value->acquire(); }
  ~Output_section_element_data() override { Expression::release(this->value_); }

  bool requires_output_section() const override { return true; }

  // While settling symbols only the size matters: dot moves by the statement's size with no
  // alignment, as it does in the address pass.
  void settle_symbols(Global_symbol_table*, const Output_layout*, uint64_t* dot,
                      Output_section**) override
  { *dot += this->size_; }

  void set_section_addresses(Global_symbol_table* symtab, Output_layout* layout,
                             Output_section* os, uint64_t, uint64_t* dot, uint64_t*,
                             Output_section** dot_section, std::string*,
                             std::vector<Output_section::Input_section>*) override
  {
    // requires_output_section makes sure the section exists before addresses are assigned.
    quarn_assert(os != nullptr);
    // Each address pass appends a new data object. append_script_data lets the layout delete it
    // when a relaxation pass is redone.
    append_script_data(layout, os,
                       new Output_data_expression(this->size_, this->is_signed_, this->value_,
                                                  symtab, layout, *dot, *dot_section));
    *dot += this->size_;
  }

  void print(FILE* f) const override
  {
    const char* name = "BYTE";
    // The keyword is chosen by size, and any size other than 2, 4 or 8 prints as BYTE.
    switch (this->size_)
      {
      case 2: name = "SHORT"; break;
      case 4: name = "LONG"; break;
      case 8: name = this->is_signed_ ? "SQUAD" : "QUAD"; break;
      default: break;
      }
    fprintf(f, "    %s(", name);
    this->value_->print(f);
    fputs(")\n", f);
  }

 private:
  int size_;
  bool is_signed_;
  Expression* value_;
};

// FILL(expr) inside a section. It changes the fill string that the enclosing definition shares
// with its elements, so every later gap in the same section uses the new pattern.
class Output_section_element_fill : public Output_section_element
{
 public:
  explicit Output_section_element_fill(Expression* value) : value_(value) { value->acquire(); }
  ~Output_section_element_fill() override { Expression::release(this->value_); }

  void set_section_addresses(Global_symbol_table* symtab, Output_layout* layout,
                             Output_section*, uint64_t, uint64_t* dot, uint64_t*,
                             Output_section** dot_section, std::string* fill,
                             std::vector<Output_section::Input_section>*) override
  {
    Output_section* section = nullptr;
    uint64_t v = this->value_->evaluate_at_dot(symtab, layout, false, *dot, *dot_section,
                                               &section, nullptr, false);
    // A value relative to a section is only warned about, and its number is still used as the
    // pattern.
    if (section != nullptr)
      report_warning("%s", "fill value is not absolute");
    *fill = fill_pattern(v);
  }

  void print(FILE* f) const override
  {
    fputs("    FILL(", f);
    this->value_->print(f);
    fputs(")\n", f);
  }

 private:
  Expression* value_;
};

// An input-section specification.
class Output_section_element_input : public Output_section_element
{
 public:
  // A file pattern of exactly "*" is stored as no pattern, so it also matches sections that have
  // no file name, which a real pattern never does.
  Output_section_element_input(const Parser_input_section_spec* spec, bool keep)
    : file_pattern_(nullptr), file_sort_(spec->file_sort), keep_(keep), final_dot_(0),
      final_dot_section_(nullptr)
  {
    if (!(spec->file.length == 1 && spec->file.value[0] == '*'))
      this->file_pattern_.reset(new Script_pattern(spec->file.value, spec->file.length));
    if (spec->sections != nullptr)
      {
        // Each section pattern keeps its own sort code, and its position in patterns_ picks its
        // bucket when sorting is requested.
        for (const Parser_section_pattern& p : spec->sections->patterns)
          this->patterns_.emplace_back(p.name.value, p.name.length, p.sort);
        for (const Parser_string& e : spec->sections->exclusions)
          this->exclusions_.emplace_back(e.value, e.length);
      }
  }

  // EXCLUDE_FILE patterns are tested against the file name, after the file pattern. With no file
  // pattern and no file name, the section matches without looking at the exclusions.
  bool matches_file(const char* file_name) const
  {
    if (this->file_pattern_)
      {
        if (file_name == nullptr || !this->file_pattern_->matches(file_name))
          return false;
      }
    else if (file_name == nullptr)
      return true;
    for (const Script_pattern& e : this->exclusions_)
      if (e.matches(file_name))
        return false;
    return true;
  }

  // The index of the first pattern that matches, or -1; with no
  // patterns every section matches (index 0).
  int match_section(const char* section_name) const
  {
    if (this->patterns_.empty())
      return 0;
    for (size_t i = 0; i < this->patterns_.size(); ++i)
      if (this->patterns_[i].pattern.matches(section_name))
        return static_cast<int>(i);
    return -1;
  }

  // *KEEP is written as soon as the file matches, before the section name is tested, so callers
  // read it only after a true result.
  bool matches_input(const char* file_name, const char* section_name,
                     bool* keep) const override
  {
    if (!this->matches_file(file_name))
      return false;
    *keep = this->keep_;
    return this->match_section(section_name) >= 0;
  }

  // The settle pass cannot know the sizes of input sections. It takes the dot this element ended
  // at in the last address pass, which is 0 before any address pass has run.
  void settle_symbols(Global_symbol_table*, const Output_layout*, uint64_t* dot,
                      Output_section** dot_section) override
  {
    *dot = this->final_dot_;
    *dot_section = this->final_dot_section_;
  }

  void set_section_addresses(Global_symbol_table*, Output_layout*, Output_section* os,
                             uint64_t subalign, uint64_t* dot, uint64_t*,
                             Output_section** dot_section, std::string* fill,
                             std::vector<Output_section::Input_section>* pending) override;

  void print(FILE* f) const override;

 private:
  std::unique_ptr<Script_pattern> file_pattern_;
  bool file_sort_;
  std::vector<Script_pattern> exclusions_;
  std::vector<Script_section_pattern> patterns_;
  bool keep_;
  uint64_t final_dot_;
  Output_section* final_dot_section_;
};

// Takes from PENDING the input sections this specification matches, leaves the rest for later
// elements, and places what it took at *DOT in OS. Sorted patterns each get a bucket in pattern
// order, while without sorting one bucket keeps the order the sections arrived in.
void
Output_section_element_input::set_section_addresses(
  Global_symbol_table*, Output_layout* layout, Output_section* os, uint64_t subalign,
  uint64_t* dot, uint64_t*, Output_section** dot_section, std::string* fill,
  std::vector<Output_section::Input_section>* pending)
{
  bool any_sort = false;
  for (const Script_section_pattern& p : this->patterns_)
    any_sort |= p.sort != SORT_CODE_NONE;
  // For "*(.text SORT_BY_NAME(.text.*))" there are two buckets, so every .text comes before the
  // sorted .text.* sections. Without any SORT a single bucket keeps .text and .text.* mixed in
  // arrival order.
  size_t bucket_count = any_sort ? this->patterns_.size() : 1;

  struct Entry
  {
    Output_section::Input_section section;
    Script_input_section_info info;
    std::string name;
    // Linker-made data that follows the section (keeps_made_data_in_place).
    std::vector<Output_section::Input_section> followers;
  };
  std::vector<std::vector<Entry>> buckets(bucket_count);

  std::vector<Output_section::Input_section> rest;
  // The bucket of the member just before, when this element took it.
  std::vector<Entry>* taken_before = nullptr;
  for (const Output_section::Input_section& is : *pending)
    {
      // Data made by the linker rather than read from a file has no name to match. It stays behind
      // the section this element took just before it, and otherwise stays pending.
      if (is.is_output_section_data())
        {
          if (taken_before != nullptr)
            taken_before->back().followers.push_back(is);
          else
            rest.push_back(is);
          continue;
        }
      // Any real section ends the run of followers, whether this element takes it or not.
      taken_before = nullptr;
      // Sections for which is_coded() holds get no object unless they are relaxed or merge
      // sections, so they cannot be matched by name and remain pending.
      Relobj* relobj = is.is_coded() && !is.is_relaxed_input_section() && !is.is_merge_section()
                       ? nullptr : is.relobj();
      if (relobj == nullptr)
        {
          rest.push_back(is);
          continue;
        }
      std::string name = relobj->section_name(is.shndx());
      const char* file_name = relobj->name().c_str();
      // The first matching pattern decides the bucket, so a section matching two patterns is
      // sorted under the earlier one.
      int index = this->matches_file(file_name) ? this->match_section(name.c_str()) : -1;
      if (index < 0)
        {
          rest.push_back(is);
          continue;
        }
      Entry e{is, Script_input_section_info{relobj, is.shndx(), nullptr, file_name,
                                            is.addralign()},
              std::move(name), {}};
      taken_before = &buckets[any_sort ? static_cast<size_t>(index) : 0];
      taken_before->push_back(std::move(e));
    }
  // PENDING now holds only what this element left, in its original order, for the elements after
  // it. The definition asserts that nothing is left once all of its elements have run.
  pending->swap(rest);

  for (size_t b = 0; b < bucket_count; ++b)
    {
      std::vector<Entry>& bucket = buckets[b];
      // Without sorting the single bucket uses SORT_CODE_NONE, but a sorted file pattern can still
      // reorder it by file name.
      int code = any_sort ? this->patterns_[b].sort : SORT_CODE_NONE;
      // Entries move while they are sorted, and a short name moves with its
      // string: point at the names only while comparing.
      if (code != SORT_CODE_NONE || this->file_sort_)
        std::stable_sort(bucket.begin(), bucket.end(),
                         [code, this](const Entry& x, const Entry& y)
                         {
                           Script_input_section_info xi = x.info;
                           Script_input_section_info yi = y.info;
                           xi.section_name = x.name.c_str();
                           yi.section_name = y.name.c_str();
                           return script_input_section_less(xi, yi, code, this->file_sort_);
                         });
      for (Entry& e : bucket)
        {
          // Merged data knows its size only once it is final.
          if (!e.section.is_input_section())
            e.section.finalize_data_size();
          uint64_t alignment = e.section.addralign();
          // SUBALIGN replaces the section's own alignment, both up and down. With an input
          // alignment of 16, a SUBALIGN of 4 and dot 0x102, the section goes at 0x104.
          if (subalign > 0)
            alignment = subalign;
          uint64_t aligned = align_up(*dot, alignment);
          // The gap is filled only when a fill pattern is set. Otherwise no data is appended for
          // it here and dot simply jumps.
          if (aligned > *dot && !fill->empty())
            add_fill_data(layout, os, *fill, aligned - *dot);
          *dot = aligned;
          Output_section::Input_section placed = e.section;
          // A real input section is entered again with the SUBALIGN value as its alignment, so the
          // entry and dot agree on where it starts.
          if (subalign > 0 && e.section.is_input_section())
            placed = Output_section::Input_section(e.section.relobj(), e.section.shndx(),
                                                   e.section.data_size(), subalign);
          os->append_input_section_entry(placed);
          *dot += placed.current_data_size();
          // Followers keep their own alignment even under SUBALIGN, and they go right after the
          // section that took them.
          for (const Output_section::Input_section& data : e.followers)
            {
              aligned = align_up(*dot, data.addralign());
              if (aligned > *dot && !fill->empty())
                add_fill_data(layout, os, *fill, aligned - *dot);
              *dot = aligned;
              os->append_input_section_entry(data);
              *dot += data.current_data_size();
            }
        }
    }
  // Remembered for settle_symbols, which has no sizes of its own to compute dot from.
  this->final_dot_ = *dot;
  this->final_dot_section_ = *dot_section;
}

void
Output_section_element_input::print(FILE* f) const
{
  // Rebuilds the specification in script syntax: KEEP, the file pattern (a bare "*" prints as
  // nothing), then EXCLUDE_FILE and the section patterns in parentheses.
  fputs("    ", f);
  if (this->keep_)
    fputs("KEEP(", f);
  if (this->file_sort_)
    fputs("SORT_BY_NAME(", f);
  if (this->file_pattern_)
    fputs(this->file_pattern_->text(), f);
  if (this->file_sort_)
    fputc(')', f);
  if (!this->exclusions_.empty() || !this->patterns_.empty())
    {
      fputc('(', f);
      bool need_space = false;
      if (!this->exclusions_.empty())
        {
          fputs("EXCLUDE_FILE(", f);
          for (size_t i = 0; i < this->exclusions_.size(); ++i)
            fprintf(f, "%s%s", i == 0 ? "" : ", ", this->exclusions_[i].text());
          fputc(')', f);
          need_space = true;
        }
      for (const Script_section_pattern& p : this->patterns_)
        {
          if (need_space)
            fputc(' ', f);
          need_space = true;
          // Indexed by the pattern's sort code, so the codes are taken to run from 0 to 5 in this
          // order, with the matching close strings alongside.
          static const char* const opens[] = {
            "", "SORT_BY_NAME(", "SORT_BY_ALIGNMENT(", "SORT_BY_NAME(SORT_BY_ALIGNMENT(",
            "SORT_BY_ALIGNMENT(SORT_BY_NAME(", "SORT_BY_INIT_PRIORITY(" };
          static const char* const closes[] = { "", ")", ")", "))", "))", ")" };
          fprintf(f, "%s%s%s", opens[p.sort], p.pattern.text(), closes[p.sort]);
        }
      fputc(')', f);
    }
  if (this->keep_)
    fputc(')', f);
  fputc('\n', f);
}

// SECTIONS elements outside output sections.

class Sections_element_assignment : public Sections_element
{
 public:
  // A symbol assignment between output sections. It has no section to be relative to, so nullptr
  // goes where the section would be.
  explicit Sections_element_assignment(Script_symbol_assignment* a) : assignment_(a) { }

  void declare_symbols(Global_symbol_table* symtab) override
  { this->assignment_->add_to_table(symtab); }
  void settle_symbols(Global_symbol_table* symtab, const Output_layout* layout,
                      uint64_t* dot) override
  { this->assignment_->finalize_with_dot(symtab, layout, *dot, nullptr); }
  void set_section_addresses(Global_symbol_table* symtab, Output_layout* layout, uint64_t* dot,
                             uint64_t*, uint64_t*) override
  { this->assignment_->set_if_absolute(symtab, layout, true, *dot, nullptr); }
  void print(FILE* f) const override
  {
    fputs("  ", f);
    this->assignment_->print(f);
  }

 private:
  std::unique_ptr<Script_symbol_assignment> assignment_;
};

class Sections_element_dot_assignment : public Sections_element
{
 public:
  explicit Sections_element_dot_assignment(Expression* value) : value_(value)
  { value->acquire(); }
  ~Sections_element_dot_assignment() override { Expression::release(this->value_); }

  // In the settle pass dot moves to the value with no check, since nothing is placed.
  void settle_symbols(Global_symbol_table* symtab, const Output_layout* layout,
                      uint64_t* dot) override
  {
    *dot = this->value_->evaluate_at_dot(symtab, layout, true, *dot, nullptr, nullptr, nullptr,
                                         false);
  }
  // A top-level ". =" also sets the load address to the new dot, which drops any AT offset that
  // earlier sections carried forward.
  void set_section_addresses(Global_symbol_table* symtab, Output_layout* layout, uint64_t* dot,
                             uint64_t* dot_alignment, uint64_t* load_address) override
  {
    *dot = this->value_->evaluate_at_dot(symtab, layout, false, *dot, nullptr, nullptr,
                                         dot_alignment, false);
    *load_address = *dot;
  }
  void print(FILE* f) const override
  {
    fputs("  . = ", f);
    this->value_->print(f);
    fputc('\n', f);
  }

 private:
  Expression* value_;
};

// A top-level assertion, checked only while symbols are settled.
class Sections_element_assertion : public Sections_element
{
 public:
  explicit Sections_element_assertion(Script_assertion* a) : assertion_(a) { }

  void settle_symbols(Global_symbol_table* symtab, const Output_layout* layout,
                      uint64_t*) override
  { this->assertion_->check(symtab, layout); }
  void print(FILE* f) const override
  {
    fputs("  ", f);
    this->assertion_->print(f);
  }

 private:
  std::unique_ptr<Script_assertion> assertion_;
};

// An orphan output section's place in the list.
class Orphan_output_section : public Sections_element
{
 public:
  // REGIONS is the clause's region list. It is shared, not owned, so the orphan can push regions
  // past the room it takes.
  Orphan_output_section(Output_section* os,
                        const std::vector<std::unique_ptr<Memory_region>>* regions)
    : os_(os), regions_(regions)
  { }

  bool relro() const override { return this->os_->is_relro(); }
  // Orphan markers are inserted after orphan placement has been set up, so nothing ever asks them
  // to set it up again.
  void orphan_section_init(Orphan_placement*, size_t) override
  { quarn_unreachable(); }
  void set_section_addresses(Global_symbol_table*, Output_layout*, uint64_t* dot, uint64_t*,
                             uint64_t* load_address) override;
  // Orphans name no segments and report themselves as orphans, so segment creation gives them only
  // PT_LOAD entries of the list in effect. A non-allocated orphan returns nullptr and goes into no
  // segment.
  Output_section* segment_placement(const std::vector<std::string>** phdrs,
                                    const char** phdrs_location, bool* orphan) override
  {
    *phdrs = nullptr;
    *phdrs_location = nullptr;
    *orphan = true;
    return (this->os_->flags() & elf::SHF_ALLOC) != 0 ? this->os_ : nullptr;
  }
  Output_section* bound_output_section() const override { return this->os_; }
  void print(FILE* f) const override
  { fprintf(f, "  marker for orphaned output section %s\n", this->os_->name()); }

 private:
  void advance_regions(Global_symbol_table* symtab, Output_layout* layout, uint64_t old_dot,
                       uint64_t new_dot, uint64_t old_load, uint64_t new_load);

  Output_section* os_;
  const std::vector<std::unique_ptr<Memory_region>>* regions_;
};

// An orphan that goes on where a region's last section ended takes its
// room in that region (for its addresses, or its load image), so that the
// next section placed in the region does not overlap it.
void
Orphan_output_section::advance_regions(Global_symbol_table* symtab, Output_layout* layout,
                                       uint64_t old_dot, uint64_t new_dot,
                                       uint64_t old_load, uint64_t new_load)
{
  // A region moves only when its current end is exactly where this orphan started. For a region
  // with origin 0x8000 and offset 0x100, its end 0x8100 equals the old dot, so when dot moves to
  // 0x8180 the offset becomes 0x180 and is checked against the region's length.
  for (const auto& r : *this->regions_)
    {
      uint64_t origin = r->origin_value(symtab, layout);
      uint64_t current = origin + r->current_offset();
      uint64_t end;
      if (current == old_dot && new_dot > old_dot)
        end = new_dot;
      else if (current == old_load && new_load > old_load)
        end = new_load;
      else
        continue;
      r->set_current_offset(end - origin);
      if (r->current_offset() > r->length_value(symtab, layout))
        report_error("section %s overflows end of region %s", this->os_->name(),
                     r->name().c_str());
    }
}

// Places an orphan at the running dot with its own alignment and no fill, and carries any AT
// offset in effect on to its load address.
void
Orphan_output_section::set_section_addresses(Global_symbol_table* symtab, Output_layout* layout,
                                             uint64_t* dot, uint64_t*, uint64_t* load_address)
{
  Output_section* os = this->os_;
  if (os->must_sort_attached_input_sections())
    os->sort_attached_input_sections();
  bool relocatable = relocatable_output();
  // Relocatable output puts every orphan at address 0 and leaves dot alone, returning before dot
  // is moved.
  uint64_t address = relocatable ? 0 : align_up(*dot, os->addralign());
  // When the load address has come apart from dot, the orphan's load address is the running load
  // address aligned like its address: dot 0x2000 and load address 0x8003 with alignment 8 give a
  // load address of 0x8008.
  if (!relocatable && *load_address != *dot)
    os->set_load_address(align_up(*load_address, os->addralign()));
  bool is_alloc = (os->flags() & elf::SHF_ALLOC) != 0;
  if (is_alloc)
    os->set_address(address);

  std::vector<Output_section::Input_section> pending;
  // extract_input_sections returns the size of what stays in the section. Everything it pulls into
  // PENDING is put back at its own alignment, since an orphan has no specifications to claim it.
  uint64_t end = address + os->extract_input_sections(address, std::string(), &pending);
  for (Output_section::Input_section& is : pending)
    {
      if (!is.is_input_section())
        is.finalize_data_size();
      end = align_up(end, is.addralign());
      os->append_input_section_entry(is);
      end += is.current_data_size();
    }
  if (relocatable)
    return;
  // A section that is not loaded takes no addresses: were dot to move past
  // it, the sections after it would move by the size of, say, the debugging
  // information.
  bool is_tbss = (os->flags() & elf::SHF_TLS) != 0 && os->type() == elf::SHT_NOBITS;
  // A TLS NOBITS section gets its address but leaves dot and the load address where they were, so
  // the next section starts at the same place.
  if (is_alloc && !is_tbss)
    {
      uint64_t old_dot = *dot;
      uint64_t old_load = *load_address;
      *load_address += end - *dot;
      *dot = end;
      if (this->regions_ != nullptr)
        this->advance_regions(symtab, layout, old_dot, *dot, old_load, *load_address);
    }
}

} // namespace

// Only output section definitions can be put in a memory region, so every other element reports an
// error.
void
Sections_element::set_memory_region(Memory_region*, bool)
{
  report_error("%s", "Attempt to set a memory region for a non-output section");
}

// Memory_region.

Memory_region::Memory_region(const char* name, size_t length, unsigned int attributes,
                             Expression* origin, Expression* length_expression)
  : name_(name, length), attributes_(attributes), origin_(origin), length_(length_expression),
    current_offset_(0), last_section_(nullptr)
{
  // The region holds a reference on both expressions for as long as it lives.
  origin->acquire();
  length_expression->acquire();
}

Memory_region::~Memory_region()
{
  Expression::release(this->origin_);
  Expression::release(this->length_);
}

// Evaluated again on each call, so an origin that uses symbols follows their values in each pass.
uint64_t
Memory_region::origin_value(const Global_symbol_table* symtab,
                            const Output_layout* layout) const
{
  return this->origin_->evaluate_plain(symtab, layout, false);
}

uint64_t
Memory_region::length_value(const Global_symbol_table* symtab,
                            const Output_layout* layout) const
{
  return this->length_->evaluate_plain(symtab, layout, false);
}

// Decides whether a section can go into this region without naming it. A region with no attributes
// never matches this way. Each set bit adds a requirement: MEM_WRITEABLE rejects a section without
// SHF_WRITE, and MEM_INITIALIZED rejects a NOBITS section.
bool
Memory_region::attributes_match(uint32_t type, uint64_t flags) const
{
  unsigned int a = this->attributes_;
  if (a == 0)
    return false;
  if ((a & MEM_EXECUTABLE) != 0 && (flags & elf::SHF_EXECINSTR) == 0)
    return false;
  if ((a & MEM_WRITEABLE) != 0 && (flags & elf::SHF_WRITE) == 0)
    return false;
  if ((a & MEM_ALLOCATABLE) != 0 && (flags & elf::SHF_ALLOC) == 0)
    return false;
  if ((a & MEM_INITIALIZED) != 0 && type == elf::SHT_NOBITS)
    return false;
  return true;
}

// Records an explicit assignment: ">region" goes into the address list, "AT>region" into the load
// list.
void
Memory_region::add_section(Output_section_definition* def, bool for_addresses)
{
  (for_addresses ? this->address_sections_ : this->load_sections_).push_back(def);
}

// A linear search. The lists hold only definitions assigned to this region by name.
bool
Memory_region::holds_section(const Output_section_definition* def, bool for_addresses) const
{
  const auto& list = for_addresses ? this->address_sections_ : this->load_sections_;
  return std::find(list.begin(), list.end(), def) != list.end();
}

void
Memory_region::print(FILE* f) const
{
  fprintf(f, "  %s", this->name_.c_str());
  if (this->attributes_ != 0)
    {
      fputs(" (", f);
      // The letters follow the attribute bits from bit 0 up, one letter for each set bit.
      static const char letters[] = "xwrai";
      for (int bit = 0; bit < 5; ++bit)
        if ((this->attributes_ & (1U << bit)) != 0)
          fputc(letters[bit], f);
      fputc(')', f);
    }
  fputs(" : origin = ", f);
  this->origin_->print(f);
  fputs(", length = ", f);
  this->length_->print(f);
  fputc('\n', f);
}

// Phdrs_definition.

Phdrs_definition::Phdrs_definition(const char* name, size_t length, unsigned int type,
                                   bool includes_filehdr, bool includes_phdrs,
                                   bool is_flags_valid, unsigned int flags,
                                   Expression* load_address)
  : name_(name, length), type_(type), includes_filehdr_(includes_filehdr),
    includes_phdrs_(includes_phdrs), is_flags_valid_(is_flags_valid), flags_(flags),
    load_address_(load_address), load_address_value_(0), segment_(nullptr)
{
  // AT() is optional for a program header, so the reference is taken only when there is one.
  if (load_address != nullptr)
    load_address->acquire();
}

Phdrs_definition::~Phdrs_definition()
{
  Expression::release(this->load_address_);
}

// Runs after addresses are assigned, so an AT() that uses symbols or section addresses sees their
// final values. Without AT() the stored value stays as it was.
void
Phdrs_definition::eval_load_address(const Global_symbol_table* symtab,
                                    const Output_layout* layout)
{
  if (this->load_address_ != nullptr)
    this->load_address_value_ = this->load_address_->evaluate_plain(symtab, layout, false);
}

void
Phdrs_definition::print(FILE* f) const
{
  // The segment type is printed as a number in hex rather than as a name.
  fprintf(f, "  %s 0x%x", this->name_.c_str(), this->type_);
  if (this->includes_filehdr_)
    fputs(" FILEHDR", f);
  if (this->includes_phdrs_)
    fputs(" PHDRS", f);
  if (this->is_flags_valid_)
    fprintf(f, " FLAGS(%u)", this->flags_);
  if (this->load_address_ != nullptr)
    {
      fputs(" AT(", f);
      this->load_address_->print(f);
      fputc(')', f);
    }
  fputs(";\n", f);
}

// Output_section_definition.

Output_section_definition::Output_section_definition(const char* name, size_t length,
                                                     const Parser_section_header* header)
  : name_(name, length), address_(header->address), load_address_(header->load_address),
    align_(header->align), subalign_(header->subalign), constraint_(header->constraint),
    fill_(nullptr), phdrs_(), elements_(), output_section_(nullptr), evaluated_address_(0),
    evaluated_load_address_(0), evaluated_addralign_(0), is_relro_(false),
    section_type_(header->section_type), address_regions_(), load_regions_(), clause_(nullptr)
{
  // Takes a reference on each expression the header supplied. The fill comes later, from the
  // trailer.
  for (Expression* e : { this->address_, this->load_address_, this->align_, this->subalign_ })
    if (e != nullptr)
      e->acquire();
}

Output_section_definition::~Output_section_definition()
{
  for (Expression* e : { this->address_, this->load_address_, this->align_, this->subalign_,
                         this->fill_ })
    Expression::release(e);
}

// Takes the fill expression and the phdrs list from the trailer and clears the trailer's pointers,
// so the trailer no longer refers to them.
void
Output_section_definition::finish(Parser_section_trailer* trailer, const std::string& location)
{
  if (trailer->fill != nullptr)
    {
      this->fill_ = trailer->fill;
      this->fill_->acquire();
      trailer->fill = nullptr;
    }
  this->phdrs_.reset(trailer->phdrs);
  trailer->phdrs = nullptr;
  // The location is kept only with a phdrs list, and error messages about that list's names use
  // it.
  if (this->phdrs_)
    this->phdrs_location_ = location;
}

void
Output_section_definition::add_element(Output_section_element* element)
{
  // The definition owns its elements and keeps them in script order.
  this->elements_.emplace_back(element);
}

void
Output_section_definition::add_symbol_assignment(Script_symbol_assignment* assignment)
{
  this->add_element(new Output_section_element_assignment(assignment));
}

void
Output_section_definition::add_dot_assignment(Expression* value)
{
  this->add_element(new Output_section_element_dot_assignment(value));
}

void
Output_section_definition::add_assertion(Script_assertion* assertion)
{
  this->add_element(new Output_section_element_assertion(assertion));
}

void
Output_section_definition::add_data(int size, bool is_signed, Expression* value)
{
  this->add_element(new Output_section_element_data(size, is_signed, value));
}

void
Output_section_definition::add_fill(Expression* value)
{
  this->add_element(new Output_section_element_fill(value));
}

void
Output_section_definition::add_input_section(const Parser_input_section_spec* spec, bool keep)
{
  this->add_element(new Output_section_element_input(spec, keep));
}

// A definition that is already bound is left alone. Otherwise a section is made only if some
// element needs one without input. A definition holding only input specifications gets its section
// through the slot that section_name_for_input hands out.
void
Output_section_definition::make_declared_sections(Output_layout* layout)
{
  if (this->output_section_ != nullptr)
    return;
  for (const auto& e : this->elements_)
    if (e->requires_output_section())
      {
        this->output_section_ =
          layout->output_section_for_script(this->name_.c_str(),
                                            this->section_type_ == 1 ? 1 : 0);
        return;
      }
}

void
Output_section_definition::declare_symbols(Global_symbol_table* symtab)
{
  for (const auto& e : this->elements_)
    e->declare_symbols(symtab);
}

void
Output_section_definition::settle_symbols(Global_symbol_table* symtab,
                                          const Output_layout* layout, uint64_t* dot)
{
  // dot starts at the section's address when the section exists. Otherwise it repeats the address
  // and ALIGN rules of the address pass, without regions, since nothing has been placed yet.
  Output_section* dot_section = this->output_section_;
  if (this->output_section_ != nullptr)
    *dot = this->output_section_->address();
  else
    {
      uint64_t address = *dot;
      if (this->address_ != nullptr)
        address = this->address_->evaluate_at_dot(symtab, layout, true, *dot, nullptr, nullptr,
                                                  nullptr, false);
      if (this->align_ != nullptr)
        address = align_up(address, this->align_->evaluate_at_dot(symtab, layout, true, *dot,
                                                                  nullptr, nullptr, nullptr,
                                                                  false));
      *dot = address;
    }
  for (const auto& e : this->elements_)
    e->settle_symbols(symtab, layout, dot, &dot_section);
}

// Two ways of matching. With MATCH_INPUT_SPEC, or for "/DISCARD/", the input specifications
// decide. Otherwise the definition's name must equal the section's name, so ".data" takes only
// input sections called ".data". On a match SLOT points at this definition's output-section
// pointer, so the caller can create the section into it.
const char*
Output_section_definition::section_name_for_input(const char* file_name,
                                                  const char* section_name,
                                                  Output_section*** slot, int* section_type,
                                                  bool* keep, bool match_input_spec)
{
  if (match_input_spec || this->name_ == "/DISCARD/")
    {
      bool found = false;
      for (const auto& e : this->elements_)
        if (e->matches_input(file_name, section_name, keep))
          {
            found = true;
            break;
          }
      if (!found)
        return nullptr;
    }
  else if (this->name_ != section_name)
    return nullptr;
  *slot = &this->output_section_;
  *section_type = this->section_type_ == 1 ? 1 : 0;
  return this->name_.c_str();
}

// Returns the constraint the bound section breaks, or 0. Constraint 1 fails for a writable section
// and 2 for a read-only one. An unbound definition never fails.
int
Output_section_definition::check_constraint(Output_section_definition** def)
{
  *def = this;
  Output_section* os = this->output_section_;
  if (os == nullptr)
    return 0;
  bool writable = (os->flags() & elf::SHF_WRITE) != 0;
  if ((this->constraint_ == 1 && writable) || (this->constraint_ == 2 && !writable))
    return this->constraint_;
  if (this->constraint_ == 3)
    report_error("%s", "SPECIAL constraints are not implemented");
  return 0;
}

// Takes over DEF's section when this definition has the same name and the opposite constraint. If
// ".data" with constraint 1 fails because its section is writable, a ".data" with constraint 2
// takes the section and the first is left with none.
bool
Output_section_definition::alternate_constraint(Output_section_definition* def,
                                                int constraint)
{
  if (def->name_ != this->name_)
    return false;
  int wanted = constraint == 1 ? 2 : 1;
  if (this->constraint_ != wanted)
    return false;
  if (this->output_section_ != nullptr)
    report_error("%s", "mismatched definition for constrained sections");
  this->output_section_ = def->output_section_;
  def->output_section_ = nullptr;
  // The section's relro mark follows the definition that now holds it.
  if (this->is_relro_)
    this->output_section_->set_is_relro();
  else
    this->output_section_->clear_is_relro();
  return true;
}

// A definition is never an orphan. It gives its own phdrs list, which may be null, and no section
// when unbound or not allocated.
Output_section*
Output_section_definition::segment_placement(const std::vector<std::string>** phdrs,
                                             const char** phdrs_location, bool* orphan)
{
  *orphan = false;
  *phdrs = this->phdrs_.get();
  *phdrs_location = this->phdrs_location_.c_str();
  Output_section* os = this->output_section_;
  if (os == nullptr || (os->flags() & elf::SHF_ALLOC) == 0)
    return nullptr;
  return os;
}

// A bound definition answers from its live section, with the load address falling back to the
// address when none is set. An unbound one gives the values from its last address pass and size 0.
bool
Output_section_definition::recorded_section_info(const char* name, uint64_t* address,
                                                 uint64_t* load_address, uint64_t* alignment,
                                                 uint64_t* size)
{
  if (this->name_ != name)
    return false;
  Output_section* os = this->output_section_;
  if (os != nullptr)
    {
      *address = os->address();
      *load_address = os->load_address_is_set() ? os->load_address() : *address;
      *alignment = os->addralign();
      *size = os->current_data_size();
    }
  else
    {
      *address = this->evaluated_address_;
      *load_address = this->evaluated_load_address_;
      *alignment = this->evaluated_addralign_;
      *size = 0;
    }
  return true;
}

void
Output_section_definition::set_memory_region(Memory_region* region, bool for_addresses)
{
  // Recorded on both sides: the region uses it to find explicit members, and the definition keeps
  // its list of regions.
  region->add_section(this, for_addresses);
  (for_addresses ? this->address_regions_ : this->load_regions_).push_back(region);
}

namespace
{

// The region for DEF: an explicit assignment first, else (unless
// EXPLICIT_ONLY) the first region whose attributes match its section.
Memory_region*
find_region(const std::vector<std::unique_ptr<Memory_region>>& regions,
            Output_section_definition* def, bool for_addresses, bool explicit_only,
            Output_section_definition** previous)
{
  *previous = nullptr;
  // No MEMORY, or a section being discarded, means no region.
  if (regions.empty() || def->name() == "/DISCARD/")
    return nullptr;
  Memory_region* candidate = nullptr;
  // An explicit assignment wins. *PREVIOUS gets the section last placed in that region and the
  // region then records DEF as its last, so the next member can follow DEF.
  for (const auto& r : regions)
    if (r->holds_section(def, for_addresses))
      {
        *previous = r->last_section();
        r->set_last_section(def);
        return r.get();
      }
  Output_section* os = def->output_section();
  // Matching by attributes needs the section's type and flags, so an unbound definition never gets
  // a region this way. The matching region's last section is read but not updated.
  if (!explicit_only && os != nullptr)
    for (const auto& r : regions)
      if (r->attributes_match(os->type(), os->flags()))
        {
          candidate = r.get();
          break;
        }
  if (candidate != nullptr)
    *previous = candidate->last_section();
  return candidate;
}

} // namespace

// Places one output section: its start from the command line, its address expression, its region
// or dot; then its alignment, load address and fill. Its elements then run over the pulled input
// sections, after which regions advance and dot and the load address are left for the next
// element.
void
Output_section_definition::set_section_addresses(Global_symbol_table* symtab,
                                                 Output_layout* layout, uint64_t* dot,
                                                 uint64_t* dot_alignment,
                                                 uint64_t* load_address)
{
  // The clause is set when the definition is created in start_output_section, so it is always
  // there.
  const auto& regions = this->clause_->memory_regions();
  Output_section* os = this->output_section_;
  // Kept so a NOLOAD section can give back the room it took.
  uint64_t old_dot = *dot;
  uint64_t old_load_address = *load_address;
  if (os != nullptr && os->must_sort_attached_input_sections())
    os->sort_attached_input_sections();

  // Start address.
  uint64_t address;
  Memory_region* address_region = nullptr;
  Output_section_definition* previous = nullptr;
  uint64_t section_start = 0;
  // A start address given on the command line for this section wins over both the script's address
  // and its regions, but it applies only to a bound section.
  const bool has_section_start =
    os != nullptr && link_parameters != nullptr && link_parameters->options_valid()
    && link_parameters->options().find_section_start(this->name_, &section_start);
  if (has_section_start)
    address = section_start;
  else if (this->address_ != nullptr)
    {
      address = this->address_->evaluate_at_dot(symtab, layout, true, *dot, nullptr, nullptr,
                                                dot_alignment, false);
      // With an explicit address only an explicit region counts. With origin 0x1000 and length
      // 0x1000, address 0x2000 is outside the region; with offset 0x200, address 0x1100 moves
      // back. The offset is set to the address either way.
      address_region = find_region(regions, this, true, true, &previous);
      if (address_region != nullptr)
        {
          uint64_t origin = address_region->origin_value(symtab, layout);
          uint64_t length = address_region->length_value(symtab, layout);
          if (address < origin || address >= origin + length)
            report_error("address 0x%llx is not within region %s",
                         static_cast<unsigned long long>(address),
                         address_region->name().c_str());
          else if (address < origin + address_region->current_offset())
            report_error("address 0x%llx moves dot backwards in region %s",
                         static_cast<unsigned long long>(address),
                         address_region->name().c_str());
          address_region->set_current_offset(address - origin);
        }
    }
  else
    {
      // Without an address the section starts at its region's current end, or at dot when it has
      // no region.
      address_region = find_region(regions, this, true, false, &previous);
      if (address_region != nullptr)
        address = address_region->origin_value(symtab, layout)
                  + address_region->current_offset();
      else
        address = *dot;
    }

  // Alignment.
  uint64_t align;
  // ALIGN sets the section's alignment even when it is lower than what its input sections asked
  // for.
  if (this->align_ != nullptr)
    {
      Output_section* section = nullptr;
      align = this->align_->evaluate_at_dot(symtab, layout, true, *dot, nullptr, &section,
                                            nullptr, false);
      if (section != nullptr)
        report_error("alignment of section %s is not absolute", this->name_.c_str());
      if (os != nullptr)
        os->set_addralign(align);
    }
  else
    align = os != nullptr ? os->addralign() : 0;
  uint64_t subalign = 0;
  if (this->subalign_ != nullptr)
    {
      Output_section* section = nullptr;
      subalign = this->subalign_->evaluate_at_dot(symtab, layout, true, *dot, nullptr,
                                                  &section, nullptr, false);
      if (section != nullptr)
        report_error("subalign of section %s is not absolute", this->name_.c_str());
      // SUBALIGN(0) is taken as 1, which means no extra alignment.
      if (subalign == 0)
        subalign = 1;
      // A SUBALIGN that is not a power of two cannot align input sections:
      // round it up to one.
      if ((subalign & (subalign - 1)) != 0)
        {
          // Rounds up to the next power of two: 12 becomes 16. If the shift overflows to 0, for
          // values above 2^63, the result is 1.
          uint64_t p = 1;
          while (p < subalign && p != 0)
            p <<= 1;
          subalign = p == 0 ? 1 : p;
        }
      // SUBALIGN raises the section's alignment when there is no ALIGN or ALIGN is smaller:
      // ALIGN(4) with SUBALIGN(16) gives 16.
      if (this->align_ == nullptr || align < subalign)
        {
          align = subalign;
          if (os != nullptr)
            os->set_addralign(align);
        }
    }
  // A command-line start address is aligned too, so it can move up.
  address = align_up(address, align);

  *dot = address;
  // Only allocated or NOLOAD sections take the address. Other non-allocated sections keep the
  // address they had.
  if (os != nullptr && ((os->flags() & elf::SHF_ALLOC) != 0 || os->is_noload()))
    os->set_address(address);
  // Kept for recorded_section_info and for the sections after this one, which may follow its load
  // offset.
  this->evaluated_address_ = address;
  this->evaluated_addralign_ = align;

  // Load address.
  Memory_region* load_region = nullptr;
  uint64_t laddr;
  bool load_applied = false;
  bool load_offset_kept = false;
  if (this->load_address_ != nullptr)
    {
      // AT() is evaluated with this section as dot's section.
      laddr = this->load_address_->evaluate_at_dot(symtab, layout, true, *dot, os, nullptr,
                                                   nullptr, false);
      load_applied = true;
    }
  else
    {
      // LAST is the section that was in this region before this one, if any.
      Output_section_definition* last = nullptr;
      load_region = find_region(regions, this, false, false, &last);
      if (load_region != nullptr)
        {
          load_applied = true;
          // A section that lives in another region and is only loaded
          // here follows what was placed here by address, not that
          // section's own address: its load image goes at the region's
          // current address.
          if (last != nullptr && last != this && load_region != address_region
              && !load_region->holds_section(last, false))
            last = nullptr;
          // Follows the previous section with the same load-minus-address offset. If it had
          // address 0x20000000 and load address 0x08001000, this section at 0x20000100 with no
          // address of its own is loaded at 0x08001100.
          if (last != nullptr)
            {
              laddr = address;
              if (this->address_ == nullptr && last != this)
                laddr += last->evaluated_load_address_ - last->evaluated_address_;
            }
          else
            laddr = load_region->origin_value(symtab, layout) + load_region->current_offset();
        }
      else
        {
          laddr = address;
          // Without MEMORY the whole address space is one region: a section
          // that follows an AT() section without an address of its own is
          // loaded behind it, not at its address. Loaded at its address, a
          // .bss after an AT() .data would get a segment of its own whose
          // order in the file has nothing to do with its address.
          const Output_section_definition* last = this->clause_->last_loaded_definition();
          // For example, a .data at 0x1000 loaded at 0x5000 gives a following .bss at 0x1200 the
          // load address 0x5200.
          if (regions.empty() && this->address_ == nullptr && !has_section_start
              && last != nullptr && last->evaluated_load_address_ != last->evaluated_address_)
            {
              laddr += last->evaluated_load_address_ - last->evaluated_address_;
              load_applied = true;
              load_offset_kept = true;
            }
        }
    }
  // When nothing set a load address the section's stays unset, and readers fall back to its
  // address.
  if (os != nullptr && load_applied)
    os->set_load_address(laddr);
  this->evaluated_load_address_ = laddr;

  // Fill.
  std::string fill;
  if (this->fill_ != nullptr)
    {
      Output_section* section = nullptr;
      uint64_t v = this->fill_->evaluate_at_dot(symtab, layout, true, *dot, nullptr, &section,
                                                nullptr, false);
      if (section != nullptr)
        report_error("fill of section %s is not absolute", this->name_.c_str());
      // Only the low 32 bits of the fill value are used, most significant byte first.
      fill = fill_pattern(v);
    }

  std::vector<Output_section::Input_section> pending;
  // Pulls the input sections attached to the section into PENDING for the elements to claim. The
  // returned size is what stays in the section, and dot skips over it.
  if (os != nullptr)
    *dot += os->extract_input_sections(*dot, fill, &pending);

  Output_section* dot_section = os;
  // The elements run in script order and share dot, the fill string and PENDING, so a FILL or a
  // dot assignment affects the elements after it.
  for (const auto& e : this->elements_)
    e->set_section_addresses(symtab, layout, os, subalign, dot, dot_alignment, &dot_section,
                             &fill, &pending);
  // Every input section pulled out must have been claimed by one of this definition's elements.
  quarn_assert(pending.empty());

  // Regions.
  if (address_region != nullptr)
    {
      uint64_t origin = address_region->origin_value(symtab, layout);
      // The region's end moves to where the section ended. With origin 0x1000 and length 0x100, a
      // dot of 0x1180 gives offset 0x180 and an overflow error.
      address_region->set_current_offset(*dot - origin);
      if (address_region->current_offset() > address_region->length_value(symtab, layout))
        report_error("section %s overflows end of region %s", this->name_.c_str(),
                     address_region->name().c_str());
    }
  if (load_region != nullptr && load_region != address_region)
    {
      // A separate load region grows by the section's size in addresses, dot minus the start
      // address, padding included.
      load_region->set_current_offset(load_region->current_offset() + (*dot - address));
      if (load_region->current_offset() > load_region->length_value(symtab, layout))
        report_error("section %s overflows end of region %s", this->name_.c_str(),
                     load_region->name().c_str());
    }

  // Sets the running load address for the next element. With AT, or a kept offset, the offset
  // carries on: AT(0x8000) for a section from 0x1000 to 0x1200 leaves 0x8200. With a load region
  // it is that region's end, and otherwise it is dot.
  if (this->load_address_ != nullptr || load_offset_kept)
    *load_address = *dot + (laddr - address);
  else if (load_region != nullptr)
    *load_address = load_region->origin_value(symtab, layout) + load_region->current_offset();
  else
    *load_address = *dot;

  if (os != nullptr)
    {
      if (this->is_relro_)
        os->set_is_relro();
      else
        os->clear_is_relro();
      // A NOLOAD section keeps its address but gives back dot and the load address, so the next
      // section starts where it started.
      if (os->is_noload())
        {
          *dot = old_dot;
          *load_address = old_load_address;
        }
      else if ((os->flags() & elf::SHF_ALLOC) != 0)
        this->clause_->set_last_loaded_definition(this);
    }
}

void
Output_section_definition::orphan_section_init(Orphan_placement* placement, size_t)
{
  (void)placement;
}

void
Output_section_definition::print(FILE* f) const
{
  fprintf(f, "  %s ", this->name_.c_str());
  if (this->address_ != nullptr)
    {
      this->address_->print(f);
      fputc(' ', f);
    }
  // Indexed by section type; 0 prints nothing, and values above 5 print nothing either.
  static const char* const types[] = { "", "NOLOAD", "DSECT", "COPY", "INFO", "OVERLAY" };
  if (this->section_type_ > 0 && this->section_type_ <= 5)
    fprintf(f, "(%s) ", types[this->section_type_]);
  fputs(": ", f);
  if (this->load_address_ != nullptr)
    {
      fputs("AT(", f);
      this->load_address_->print(f);
      fputs(") ", f);
    }
  if (this->align_ != nullptr)
    {
      fputs("ALIGN(", f);
      this->align_->print(f);
      fputs(") ", f);
    }
  if (this->subalign_ != nullptr)
    {
      fputs("SUBALIGN(", f);
      this->subalign_->print(f);
      fputs(") ", f);
    }
  fputs("{\n", f);
  for (const auto& e : this->elements_)
    e->print(f);
  fputs("  }", f);
  if (this->fill_ != nullptr)
    {
      fputs(" = ", f);
      this->fill_->print(f);
    }
  if (this->phdrs_)
    for (const std::string& p : *this->phdrs_)
      fprintf(f, " :%s", p.c_str());
  fputc('\n', f);
}

// Sections_clause.

Sections_clause::Sections_clause()
  : orphans_(), saw_sections_clause_(false), in_sections_clause_(false), elements_(),
    output_section_(nullptr), memory_regions_(), phdrs_(), saw_data_segment_align_(false),
    saw_relro_end_(false), data_segment_align_position_(), saw_segment_start_expression_(false),
    segments_created_(false)
{ }

Sections_clause::~Sections_clause() = default;

void
Sections_clause::start_sections()
{
  // SECTIONS cannot nest, and no output section may still be open when it starts.
  quarn_assert(!this->in_sections_clause_ && this->output_section_ == nullptr);
  this->saw_sections_clause_ = true;
  this->in_sections_clause_ = true;
}

void
Sections_clause::finish_sections()
{
  quarn_assert(this->in_sections_clause_ && this->output_section_ == nullptr);
  this->in_sections_clause_ = false;
}

void
Sections_clause::add_symbol_assignment(Script_symbol_assignment* assignment)
{
  // Statements go to the open output section when there is one, and otherwise become top-level
  // elements.
  if (this->output_section_ != nullptr)
    this->output_section_->add_symbol_assignment(assignment);
  else
    this->elements_.emplace_back(new Sections_element_assignment(assignment));
}

void
Sections_clause::add_dot_assignment(Expression* value)
{
  if (this->output_section_ != nullptr)
    this->output_section_->add_dot_assignment(value);
  else
    {
      // A top-level dot assignment also sets saw_sections_clause_, so print writes a SECTIONS
      // block for it.
      this->saw_sections_clause_ = true;
      this->elements_.emplace_back(new Sections_element_dot_assignment(value));
    }
}

void
Sections_clause::add_assertion(Script_assertion* assertion)
{
  if (this->output_section_ != nullptr)
    this->output_section_->add_assertion(assertion);
  else
    this->elements_.emplace_back(new Sections_element_assertion(assertion));
}

void
Sections_clause::start_output_section(const char* name, size_t length,
                                      const Parser_section_header* header)
{
  // A new definition can change which element matches a name, so cached answers are dropped.
  this->match_cache_.clear();
  quarn_assert(this->output_section_ == nullptr);
  // The list owns the definition. output_section_ only marks it as the open one until
  // finish_output_section.
  Output_section_definition* def = new Output_section_definition(name, length, header);
  def->set_clause(this);
  this->elements_.emplace_back(def);
  this->output_section_ = def;
}

void
Sections_clause::finish_output_section(Parser_section_trailer* trailer,
                                       const std::string& location)
{
  quarn_assert(this->output_section_ != nullptr);
  this->output_section_->finish(trailer, location);
  this->output_section_ = nullptr;
}

void
Sections_clause::add_data(int size, bool is_signed, Expression* value)
{
  // Data statements exist only inside an output section.
  quarn_assert(this->output_section_ != nullptr);
  this->output_section_->add_data(size, is_signed, value);
}

void
Sections_clause::add_fill(Expression* value)
{
  quarn_assert(this->output_section_ != nullptr);
  this->output_section_->add_fill(value);
}

void
Sections_clause::add_input_section(const Parser_input_section_spec* spec, bool keep)
{
  // A new specification can change which element matches a name, so cached answers are dropped.
  this->match_cache_.clear();
  quarn_assert(this->output_section_ != nullptr);
  this->output_section_->add_input_section(spec, keep);
}

void
Sections_clause::define_memory_region(const char* name, size_t length, unsigned int attributes,
                                      Expression* origin, Expression* length_expression)
{
  this->memory_regions_.emplace_back(
    new Memory_region(name, length, attributes, origin, length_expression));
}

Memory_region*
Sections_clause::find_memory_region(const char* name, size_t length) const
{
  // Exact name match; a region name that is a prefix of NAME does not match.
  for (const auto& r : this->memory_regions_)
    if (r->name().size() == length && memcmp(r->name().data(), name, length) == 0)
      return r.get();
  return nullptr;
}

void
Sections_clause::set_memory_region(Memory_region* region, bool for_addresses)
{
  quarn_assert(this->output_section_ != nullptr);
  this->output_section_->set_memory_region(region, for_addresses);
}

void
Sections_clause::define_segment(const char* name, size_t length, unsigned int type,
                                bool filehdr, bool phdrs, bool is_flags_valid,
                                unsigned int flags, Expression* load_address)
{
  this->phdrs_.emplace_back(new Phdrs_definition(name, length, type, filehdr, phdrs,
                                                 is_flags_valid, flags, load_address));
}

// Returns an error message, or nullptr on success. Records the element that was last when
// DATA_SEGMENT_ALIGN appeared, so that relro starts after it.
const char*
Sections_clause::data_segment_align()
{
  if (this->saw_data_segment_align_)
    return "DATA_SEGMENT_ALIGN may only appear once in a linker script";
  // At the head of SECTIONS no element precedes it: every later one counts.
  this->data_segment_align_at_start_ = this->elements_.empty();
  // With elements A and B already in the list, B is recorded, and a later DATA_SEGMENT_RELRO_END
  // marks whatever was added after B.
  if (!this->data_segment_align_at_start_)
    this->data_segment_align_position_ = std::prev(this->elements_.end());
  this->saw_data_segment_align_ = true;
  return nullptr;
}

const char*
Sections_clause::data_segment_relro_end()
{
  if (this->saw_relro_end_)
    return "DATA_SEGMENT_RELRO_END may only appear once in a linker script";
  if (!this->saw_data_segment_align_)
    return "DATA_SEGMENT_RELRO_END must follow DATA_SEGMENT_ALIGN";
  this->saw_relro_end_ = true;
  // Marks every element added since DATA_SEGMENT_ALIGN up to now. Elements added after
  // DATA_SEGMENT_RELRO_END are not marked.
  auto first = this->data_segment_align_at_start_ ? this->elements_.begin()
                                                  : std::next(this->data_segment_align_position_);
  for (auto p = first; p != this->elements_.end(); ++p)
    (*p)->mark_relro();
  return nullptr;
}

const char*
Sections_clause::section_name_for_input(const char* file_name, const char* section_name,
                                        Output_section*** slot, int* section_type, bool* keep,
                                        bool match_input_spec)
{
  // The answer depends only on the two names, and every object asks for
  // the same section names again and again: remember it per pair. The
  // key buffer is reused so a lookup allocates nothing once it has grown.
  Match_cache_entry* cached = nullptr;
  if (match_input_spec)
    {
      // The key is the file name, a separator byte, then the section name. The separator is '\1'
      // when there is a file and '\0' when there is none, so a missing file and an empty file name
      // get different keys: "a.o" and ".text" give "a.o\1.text".
      this->match_key_.assign(file_name != nullptr ? file_name : "");
      this->match_key_.push_back(file_name != nullptr ? '\1' : '\0');
      this->match_key_.append(section_name);
      auto p = this->match_cache_.find(this->match_key_);
      if (p != this->match_cache_.end())
        cached = &p->second;
    }
  if (cached == nullptr)
    {
      Match_cache_entry entry{ nullptr, false };
      // The first element in script order that matches wins, even if a later one would match as
      // well.
      for (const auto& e : this->elements_)
        {
          bool k = false;
          Output_section** s = nullptr;
          int t = 0;
          if (e->section_name_for_input(file_name, section_name, &s, &t, &k,
                                        match_input_spec) != nullptr)
            {
              entry.element = e.get();
              entry.keep = k;
              break;
            }
        }
      // Name-only lookups are not cached. The match is asked again to fill in the caller's slot,
      // type and keep flag.
      if (!match_input_spec)
        {
          if (entry.element != nullptr)
            {
              const char* name = entry.element->section_name_for_input(
                  file_name, section_name, slot, section_type, keep, false);
              // A section matched by "/DISCARD/" returns nullptr with no slot, which looks to the
              // caller the same as a discarded orphan.
              if (strcmp(name, "/DISCARD/") == 0)
                {
                  *slot = nullptr;
                  *section_type = 0;
                  return nullptr;
                }
              return name;
            }
        }
      else
        cached = &this->match_cache_.emplace(this->match_key_, entry).first->second;
    }
  if (cached != nullptr && cached->element != nullptr)
    {
      bool k = false;
      const char* name = cached->element->section_name_for_input(file_name, section_name, slot,
                                                                 section_type, &k, true);
      *keep = cached->keep;
      if (strcmp(name, "/DISCARD/") == 0)
        {
          *slot = nullptr;
          *section_type = 0;
          return nullptr;
        }
      return name;
    }

  *slot = nullptr;
  *section_type = 0;
  *keep = false;
  // An unmatched section is an orphan. The option decides whether it is discarded, reported as an
  // error, or placed in an output section of its own name, with or without a warning.
  switch (orphan_handling_mode())
    {
    case General_options::ORPHAN_DISCARD:
      return nullptr;
    case General_options::ORPHAN_WARN:
      if (file_name != nullptr)
        report_warning("orphan section '%s' from '%s' is being placed in section '%s'",
                       section_name, file_name, section_name);
      else
        report_warning("orphan section '%s' is being placed in section '%s'", section_name,
                       section_name);
      return section_name;
    case General_options::ORPHAN_ERROR:
      if (file_name != nullptr)
        report_error("unplaced orphan section '%s' from '%s'", section_name, file_name);
      else
        report_error("unplaced orphan section '%s'", section_name);
      return nullptr;
    case General_options::ORPHAN_PLACE:
    default:
      return section_name;
    }
}

void
Sections_clause::make_declared_sections(Output_layout* layout)
{
  for (const auto& e : this->elements_)
    e->make_declared_sections(layout);
}

void
Sections_clause::declare_symbols(Global_symbol_table* symtab)
{
  for (const auto& e : this->elements_)
    e->declare_symbols(symtab);
}

void
Sections_clause::settle_symbols(Global_symbol_table* symtab, const Output_layout* layout)
{
  // Settling starts at dot 0 each time, independent of any earlier address pass.
  uint64_t dot = 0;
  for (const auto& e : this->elements_)
    e->settle_symbols(symtab, layout, &dot);
}

bool
Sections_clause::recorded_section_info(const char* name, uint64_t* address,
                                       uint64_t* load_address, uint64_t* alignment,
                                       uint64_t* size) const
{
  for (const auto& e : this->elements_)
    if (e->recorded_section_info(name, address, load_address, alignment, size))
      return true;
  return false;
}

unsigned int
Sections_clause::count_needed_segments(const std::vector<Output_section*>& alloc_sections) const
{
  // Once segments exist none are asked for again, until forget_segments clears the mark.
  if (this->segments_created_)
    return 0;
  if (!this->phdrs_.empty())
    return static_cast<unsigned int>(this->phdrs_.size());
  // Without PHDRS the count is 2 plus one for any note section, one for any TLS section and one
  // for .interp. Sections with a note and .interp give 4.
  unsigned int count = 2;
  bool note = false, tls = false, interp = false;
  for (const Output_section* os : alloc_sections)
    {
      note |= os->type() == elf::SHT_NOTE;
      tls |= (os->flags() & elf::SHF_TLS) != 0;
      interp |= strcmp(os->name(), ".interp") == 0;
    }
  return count + (note ? 1 : 0) + (tls ? 1 : 0) + (interp ? 1 : 0);
}

void
Sections_clause::forget_segments()
{
  // Drops the segment pointers so the next pass makes its segments again.
  for (const auto& p : this->phdrs_)
    p->set_segment(nullptr);
  this->segments_created_ = false;
}

void
Sections_clause::print(FILE* f) const
{
  // Writes PHDRS, then MEMORY, then SECTIONS. SECTIONS is written only if the script had one.
  if (!this->phdrs_.empty())
    {
      fputs("PHDRS {\n", f);
      for (const auto& p : this->phdrs_)
        p->print(f);
      fputs("}\n", f);
    }
  if (!this->memory_regions_.empty())
    {
      fputs("MEMORY {\n", f);
      for (const auto& r : this->memory_regions_)
        r->print(f);
      fputs("}\n", f);
    }
  if (!this->saw_sections_clause_)
    return;
  fputs("SECTIONS {\n", f);
  for (const auto& e : this->elements_)
    e->print(f);
  fputs("}\n", f);
}

// Address assignment and segments.

namespace
{

uint64_t
max_page_size()
{
  const Expression_environment* env = expression_environment();
  uint64_t size = env != nullptr ? env->max_page_size() : 0;
  // Falls back to 0x1000 when the environment gives no page size.
  return size != 0 ? size : 0x1000;
}

bool
is_64bit_output()
{
  return link_parameters != nullptr && link_parameters->target_valid()
         && link_parameters->target().get_size() == 64;
}

uint64_t
headers_size(unsigned int segment_count)
{
  // The ELF header plus one program header per segment: 64 + 56 each for 64-bit, 52 + 32 each for
  // 32-bit. Four segments on a 64-bit target need 64 + 224 = 288 bytes.
  return is_64bit_output() ? 64 + 56 * uint64_t(segment_count)
                           : 52 + 32 * uint64_t(segment_count);
}

// How far below load address PADDR the headers of SIZE bytes start: down to
// the page boundary at or below PADDR - SIZE, so that they keep the file
// offset 0 that the loader expects of them.
uint64_t
headers_gap(uint64_t paddr, uint64_t size, uint64_t page)
{
  // PAGE must be a power of two. For paddr 0x400100, size 0x120 and page 0x1000: 0x3fffe0 rounds
  // down to 0x3ff000, so the gap is 0x1100. For paddr 0x400200 the gap is 0x200.
  return paddr - ((paddr - size) & ~(page - 1));
}

uint32_t
segment_flags_for(const Output_section* os)
{
  // Every segment is readable; writable and executable follow the section's flags.
  uint32_t flags = elf::PF_R;
  if ((os->flags() & elf::SHF_WRITE) != 0)
    flags |= elf::PF_W;
  if ((os->flags() & elf::SHF_EXECINSTR) != 0)
    flags |= elf::PF_X;
  return flags;
}

uint64_t
section_load_address(const Output_section* os)
{
  return os->load_address_is_set() ? os->load_address() : os->address();
}

bool
is_nobits(const Output_section* os)
{
  return os->type() == elf::SHT_NOBITS;
}

bool
is_tls(const Output_section* os)
{
  return (os->flags() & elf::SHF_TLS) != 0;
}

} // namespace

Program_segment*
Sections_clause::set_section_addresses(Global_symbol_table* symtab, Output_layout* layout)
{
  // Relaxation runs this once per pass: every region fills up from its
  // origin again, or a later pass would start where the previous one ended.
  for (const auto& r : this->memory_regions_)
    {
      r->set_current_offset(0);
      r->set_last_section(nullptr);
    }
  // The section to follow for a load offset without MEMORY is also forgotten, so each pass builds
  // it again.
  this->last_loaded_definition_ = nullptr;

  // Constraints that the sections break hand the section over.
  for (auto p = this->elements_.begin(); p != this->elements_.end(); ++p)
    {
      Output_section_definition* def = nullptr;
      // A failed constraint is offered to every other element, and the first definition that takes
      // the section ends the search.
      int failed = (*p)->check_constraint(&def);
      if (failed == 0)
        continue;
      bool found = false;
      for (auto q = this->elements_.begin(); q != this->elements_.end(); ++q)
        if (q != p && (*q)->alternate_constraint(def, failed))
          {
            found = true;
            break;
          }
      if (!found)
        report_error("%s", "no matching section constraint");
    }

  // The first TLS section carries the alignment of the whole TLS block.
  Output_section* first_tls = nullptr;
  uint64_t tls_align = 0;
  for (const auto& e : this->elements_)
    {
      Output_section* os = e->bound_output_section();
      if (os == nullptr || !is_tls(os))
        continue;
      if (first_tls == nullptr)
        first_tls = os;
      // The alignment is the largest over all bound TLS sections in script order. A .tdata aligned
      // to 8 followed by a .tbss aligned to 32 makes .tdata 32-aligned.
      tls_align = std::max(tls_align, os->addralign());
    }
  if (first_tls != nullptr)
    first_tls->set_addralign(tls_align);

  const General_options* options = link_parameters != nullptr && link_parameters->options_valid()
                                   ? &link_parameters->options() : nullptr;
  uint64_t dot = 0;
  uint64_t dot_alignment = 0;
  uint64_t load_address = 0;
  for (const auto& e : this->elements_)
    {
      Output_section* os = e->bound_output_section();
      // -Ttext, -Tdata and -Tbss apply only when the script has no segment start expression, and
      // only to allocated sections of exactly those names. A value below dot is an error that
      // leaves dot as it was. A value above it moves dot and resets the load address to the same
      // value, dropping any AT offset.
      if (options != nullptr && !this->saw_segment_start_expression_ && os != nullptr
          && (os->flags() & elf::SHF_ALLOC) != 0)
        {
          bool given = false;
          uint64_t address = 0;
          if (strcmp(os->name(), ".text") == 0 && options->user_set_Ttext())
            given = true, address = options->Ttext();
          else if (strcmp(os->name(), ".data") == 0 && options->user_set_Tdata())
            given = true, address = options->Tdata();
          else if (strcmp(os->name(), ".bss") == 0 && options->user_set_Tbss())
            given = true, address = options->Tbss();
          if (given)
            {
              if (address < dot)
                report_error("%s", "dot may not move backward");
              else if (address != dot)
                {
                  dot = address;
                  load_address = address;
                }
            }
        }
      e->set_section_addresses(symtab, layout, &dot, &dot_alignment, &load_address);
    }

  // Segment AT() values are evaluated only after every section has its address.
  for (const auto& p : this->phdrs_)
    p->eval_load_address(symtab, layout);

  // dot_alignment, built up by the dot expressions, becomes the smallest alignment of the load
  // segments.
  return this->create_segments(layout, dot_alignment);
}

Program_segment*
Sections_clause::create_segments(Output_layout* layout, uint64_t dot_alignment)
{
  // Relocatable output has no program headers.
  if (relocatable_output())
    return nullptr;
  if (!this->phdrs_.empty())
    return this->create_phdrs_segments(layout, dot_alignment);
  return this->create_default_segments(layout, dot_alignment);
}

Program_segment*
Sections_clause::create_phdrs_segments(Output_layout* layout, uint64_t dot_alignment)
{
  std::unordered_map<std::string, Phdrs_definition*> by_name;
  // For each segment, the first section added to it. emplace never replaces an entry, so the first
  // one stays.
  std::unordered_map<Program_segment*, Output_section*> first_section;
  for (const auto& p : this->phdrs_)
    {
      // One segment per PHDRS entry, in script order. Without FLAGS the segment starts with no
      // flags, and each section added later contributes its own.
      Program_segment* segment =
        layout->make_output_segment(p->type(), p->is_flags_valid() ? p->flags() : 0);
      p->set_segment(segment);
      by_name[p->name()] = p.get();
    }

  // The first PT_LOAD of the PHDRS list. A section that belongs to no
  // PT_LOAD goes there; when the list has none, after an error, into a
  // segment of its own, so that every allocated section has an address and
  // the layout can finish.
  Phdrs_definition* first_load = nullptr;
  for (const auto& p : this->phdrs_)
    if (p->type() == elf::PT_LOAD)
      {
        first_load = p.get();
        break;
      }
  Program_segment* stand_in_load = nullptr;
  // Puts OS into the first PT_LOAD, or into a single extra read-only PT_LOAD made the first time
  // it is needed. With FLAGS given on the first PT_LOAD the section adds no flags.
  auto load_anywhere = [&](Output_section* os) {
    if (first_load != nullptr)
      {
        Program_segment* seg = first_load->segment();
        seg->add_output_section_to_load(layout, os,
                                        first_load->is_flags_valid() ? 0 : segment_flags_for(os));
        first_section.emplace(seg, os);
        return;
      }
    if (stand_in_load == nullptr)
      {
        report_error("no PT_LOAD segment in PHDRS for allocated section %s", os->name());
        stand_in_load = layout->make_output_segment(elf::PT_LOAD, elf::PF_R);
      }
    stand_in_load->add_output_section_to_load(layout, os, segment_flags_for(os));
    first_section.emplace(stand_in_load, os);
  };

  const std::vector<std::string>* current = nullptr;
  const char* current_location = nullptr;
  bool orphan_mode = false;
  for (const auto& e : this->elements_)
    {
      const std::vector<std::string>* phdrs = nullptr;
      const char* phdrs_location = nullptr;
      bool is_orphan = false;
      Output_section* os = e->segment_placement(&phdrs, &phdrs_location, &is_orphan);
      if (os == nullptr)
        continue;
      // A section without its own ":phdr" list uses the list of the section before it. Orphans use
      // it too, but only its PT_LOAD entries: after ".text : { } :text :note" an orphan goes into
      // text only.
      if (is_orphan)
        orphan_mode = true;
      else if (phdrs != nullptr)
        {
          orphan_mode = false;
          current = phdrs;
          current_location = phdrs_location;
        }
      else
        orphan_mode = false;

      // Before any list has been seen every section goes to the first PT_LOAD, and an orphan that
      // has contents is reported as well.
      if (current == nullptr)
        {
          if (is_orphan && os->current_data_size() != 0)
            report_error("allocated section %s not in any segment", os->name());
          load_anywhere(os);
          continue;
        }

      bool in_load = false;
      for (const std::string& name : *current)
        {
          auto found = by_name.find(name);
          if (found == by_name.end())
            {
              report_error("%s: no segment %s for section %s", current_location, name.c_str(),
                           os->name());
              continue;
            }
          Phdrs_definition* p = found->second;
          if (orphan_mode && p->type() != elf::PT_LOAD)
            continue;
          uint32_t flags = p->is_flags_valid() ? 0 : segment_flags_for(os);
          Program_segment* seg = p->segment();
          if (p->type() == elf::PT_LOAD)
            {
              // Being in two PT_LOAD segments is reported, yet the section is added to both.
              if (in_load)
                report_error("%s", "section in two PT_LOAD segments");
              seg->add_output_section_to_load(layout, os, flags);
              in_load = true;
            }
          else
            seg->add_output_section_to_nonload(os, flags);
          first_section.emplace(seg, os);
        }
      // A section that ended up in no PT_LOAD is reported and then put into one anyway, so that it
      // gets addresses.
      if (!in_load)
        {
          report_error("%s: allocated section %s not in any PT_LOAD segment", current_location,
                       os->name());
          load_anywhere(os);
        }
    }

  this->segments_created_ = true;

  Program_segment* header_segment = nullptr;
  for (const auto& p : this->phdrs_)
    {
      Program_segment* seg = p->segment();
      // Only PT_LOAD segments get addresses here, and an AT() on any other type is an error.
      if (p->type() != elf::PT_LOAD)
        {
          if (p->load_address() != nullptr)
            report_error("%s", "may only specify load address for PT_LOAD segment");
          continue;
        }
      seg->raise_minimum_alignment(dot_alignment);
      auto first = first_section.find(seg);
      uint64_t vaddr = 0, paddr = 0;
      // A PT_LOAD that got no sections keeps the addresses 0 and 0.
      if (first != first_section.end())
        {
          vaddr = first->second->address();
          paddr = section_load_address(first->second);
          // The segment's AT() replaces the load address of its first section, with a warning when
          // that section had one of its own.
          if (p->load_address() != nullptr)
            {
              if (first->second->load_address_is_set())
                report_warning("PHDRS load address overrides section %s load address",
                               first->second->name());
              paddr = p->load_address_value();
            }
        }
      if (p->includes_filehdr() != p->includes_phdrs())
        report_error("%s", "using only one of FILEHDR and PHDRS is not currently supported");
      else if (p->includes_filehdr())
        {
          // The size counts every segment the layout has at this point.
          uint64_t size = headers_size(static_cast<unsigned int>(layout->segment_list().size()));
          uint64_t gap = headers_gap(paddr, size, max_page_size());
          // The headers need room below both the address and the load address. Without it the
          // error is reported and the segment starts at its first section.
          if (std::min(vaddr, paddr) < gap)
            report_error("%s", "sections loaded on first page without room for file and "
                               "program headers are not supported");
          else
            {
              vaddr -= gap;
              paddr -= gap;
              if (header_segment != nullptr)
                report_error("%s", "using FILEHDR and PHDRS on more than one PT_LOAD segment "
                                   "is not currently supported");
              header_segment = seg;
            }
        }
      seg->set_addresses(vaddr, paddr);
    }
  // Returns the PT_LOAD that holds the file and program headers, or nullptr when none does.
  return header_segment;
}

Program_segment*
Sections_clause::create_default_segments(Output_layout* layout, uint64_t dot_alignment)
{
  std::vector<Output_section*> sections;
  layout->collect_alloc_sections(&sections);

  // Each bound section gets the position of its element in the list. Sections the script does not
  // place sort after all of them.
  std::unordered_map<const Output_section*, size_t> script_order;
  size_t index = 0;
  for (const auto& e : this->elements_)
    {
      Output_section* os = e->bound_output_section();
      if (os != nullptr)
        script_order.emplace(os, index);
      ++index;
    }
  auto order_of = [&script_order](const Output_section* os) {
    auto p = script_order.find(os);
    return p == script_order.end() ? ~size_t(0) : p->second;
  };
  // Sorted by load address, then address, then script order, then PROGBITS before NOBITS. For a
  // TLS tie, a non-TLS section comes first among PROGBITS and a TLS one first among NOBITS, so
  // .tbss precedes .bss at the same address. After that a loaded section comes before a NOLOAD
  // one, and the name decides last.
  std::stable_sort(sections.begin(), sections.end(),
                   [&order_of](const Output_section* a, const Output_section* b) {
                     if (section_load_address(a) != section_load_address(b))
                       return section_load_address(a) < section_load_address(b);
                     if (a->address() != b->address())
                       return a->address() < b->address();
                     if (order_of(a) != order_of(b))
                       return order_of(a) < order_of(b);
                     if (is_nobits(a) != is_nobits(b))
                       return !is_nobits(a);
                     if (is_tls(a) != is_tls(b))
                       return is_nobits(a) ? is_tls(a) : !is_tls(a);
                     if (a->is_noload() != b->is_noload())
                       return !a->is_noload();
                     return strcmp(a->name(), b->name()) < 0;
                   });

  // PT_NOTE per run of notes, one PT_TLS, PT_INTERP.
  Program_segment* note = nullptr;
  Program_segment* tls = nullptr;
  bool tls_ended = false;
  for (size_t i = 0; i < sections.size(); ++i)
    {
      Output_section* os = sections[i];
      uint32_t flags = segment_flags_for(os);
      if (os->type() == elf::SHT_NOTE)
        {
          // A new PT_NOTE starts whenever the section before was not a note. At i == 0, note is
          // still null, so sections[i - 1] is never read.
          if (note == nullptr || sections[i - 1]->type() != elf::SHT_NOTE)
            note = layout->make_output_segment(elf::PT_NOTE, flags);
          note->add_output_section_to_nonload(os, flags);
        }
      if (is_tls(os))
        {
          // One PT_TLS for all TLS sections. A TLS section that comes after the TLS run has ended
          // is reported and still added.
          if (tls == nullptr)
            tls = layout->make_output_segment(elf::PT_TLS, flags);
          else if (tls_ended)
            report_error("%s", "TLS sections are not adjacent");
          tls->add_output_section_to_nonload(os, flags);
        }
      else if (tls != nullptr)
        tls_ended = true;
      // Every section named .interp gets a PT_INTERP of its own.
      if (strcmp(os->name(), ".interp") == 0)
        layout->make_output_segment(elf::PT_INTERP, flags)
          ->add_output_section_to_nonload(os, flags);
    }

  bool omagic = link_parameters != nullptr && link_parameters->options_valid()
                && link_parameters->options().omagic();
  bool nmagic = link_parameters != nullptr && link_parameters->options_valid()
                && link_parameters->options().nmagic();
  uint64_t page = max_page_size();
  Program_segment* first_load = nullptr;
  Program_segment* load = nullptr;
  Output_section* previous = nullptr;
  bool has_nobits = false;
  bool has_writable = false;
  for (Output_section* os : sections)
    {
      bool new_segment = load == nullptr;
      if (!new_segment)
        {
          // A new PT_LOAD starts when the load-minus-address offset changes, or when this section
          // starts beyond the page where the previous one ended. With the previous section ending
          // at 0x1500, a section at 0x1800 stays, since both round to 0x2000, while one at 0x2010
          // starts a new segment.
          uint64_t prev_offset = section_load_address(previous) - previous->address();
          uint64_t this_offset = section_load_address(os) - os->address();
          uint64_t prev_end = align_up(section_load_address(previous)
                                       + previous->current_data_size(), page);
          bool this_nobits = is_nobits(os) && !is_tls(os);
          // Also new: a real section after NOBITS that takes room, and the first writable section
          // after read-only ones unless omagic.
          if (prev_offset != this_offset
              || prev_end < align_up(section_load_address(os), page)
              || (has_nobits && !this_nobits)
              || ((os->flags() & elf::SHF_WRITE) != 0 && !has_writable && !omagic))
            new_segment = true;
        }
      if (new_segment)
        {
          // The segment starts at its first section, with no flags of its own; each section adds
          // its flags.
          load = layout->make_output_segment(elf::PT_LOAD, 0);
          load->set_addresses(os->address(), section_load_address(os));
          load->raise_minimum_alignment(dot_alignment);
          if (first_load == nullptr)
            first_load = load;
          has_nobits = false;
          has_writable = false;
        }
      load->add_output_section_to_load(layout, os, segment_flags_for(os));
      // Only non-TLS NOBITS with a size counts, so an empty .bss does not force a new segment.
      if (is_nobits(os) && !is_tls(os) && os->current_data_size() != 0)
        has_nobits = true;
      if ((os->flags() & elf::SHF_WRITE) != 0)
        has_writable = true;
      previous = os;
    }
  this->segments_created_ = true;

  // With omagic, with nmagic or with no PT_LOAD, no segment takes the headers.
  if (first_load == nullptr || omagic || nmagic)
    return nullptr;
  uint64_t size = headers_size(static_cast<unsigned int>(layout->segment_list().size()));
  uint64_t vaddr = first_load->vaddr();
  uint64_t paddr = first_load->paddr();
  // When the headers fit between the page boundary and the first load address, that segment
  // extends down to the boundary. paddr 0x400400 with 0x120 bytes of headers starts the segment at
  // 0x400000.
  if (paddr % page >= size)
    {
      uint64_t down = paddr % page;
      first_load->set_addresses(vaddr - down, paddr - down);
      return first_load;
    }
  // Otherwise a read-only PT_LOAD of its own goes below. paddr 0x400010 gives a gap of 0x1010, so
  // the headers segment starts at 0x3ff000 when the address and load address are both at least
  // 0x1010.
  uint64_t gap = headers_gap(paddr, size, page);
  if (std::min(vaddr, paddr) >= gap)
    {
      if (!this->memory_regions_.empty())
        report_warning("%s", "creating a segment to contain the file and program headers "
                             "outside of any MEMORY region");
      Program_segment* headers = layout->make_output_segment(elf::PT_LOAD, elf::PF_R);
      headers->set_addresses(vaddr - gap, paddr - gap);
      return headers;
    }
  // With no room below the first section the headers are not loaded, and nullptr is returned.
  return nullptr;
}

void
Sections_clause::put_headers_in_phdrs(Output_data* file_header, Output_data* segment_headers)
{
  // Called only for scripts with PHDRS. It puts the headers into the non-PT_LOAD entries that name
  // PHDRS or FILEHDR and skips PT_LOAD entries and entries without a segment.
  quarn_assert(this->saw_sections_clause_ && !this->phdrs_.empty());
  for (const auto& p : this->phdrs_)
    {
      if (p->type() == elf::PT_LOAD || p->segment() == nullptr)
        continue;
      if (p->includes_phdrs())
        p->segment()->add_initial_output_data(segment_headers);
      if (p->includes_filehdr())
        p->segment()->add_initial_output_data(file_header);
    }
}

// Orphans.

Orphan_placement::Orphan_placement(Sections_clause::Element_list* elements)
  : last_place_(elements->end()), first_init_(true)
{
  // One entry per place. The ones with a name are found by a definition of that name; the others
  // are found by section flags in output_section_init, or only through fallbacks in find_place.
  static const char* const names[PLACE_MAX] = { ".text", ".rodata", ".data", nullptr, nullptr,
                                                ".bss", nullptr, nullptr, ".interp", nullptr,
                                                nullptr };
  for (int i = 0; i < PLACE_MAX; ++i)
    {
      this->places_[i].name = names[i];
      this->places_[i].have_location = false;
      this->places_[i].location = elements->end();
    }
}

void
Orphan_placement::output_section_init(const std::string& name, Output_section* os,
                                      Position where)
{
  // Remembers whether this is the first definition, since a place "before" the first one does not
  // exist.
  bool first = this->first_init_;
  this->first_init_ = false;

  // Each allocated definition moves this place, so it ends at the last allocated one.
  if (os != nullptr && (os->flags() & elf::SHF_ALLOC) != 0)
    {
      this->places_[PLACE_LAST_ALLOC].location = where;
      this->places_[PLACE_LAST_ALLOC].have_location = true;
    }

  // The first definition of each name fixes its place. A named definition skips the relocation and
  // non-allocated checks below.
  for (int i = 0; i < PLACE_MAX; ++i)
    if (this->places_[i].name != nullptr && name == this->places_[i].name)
      {
        if (!this->places_[i].have_location)
          {
            this->places_[i].location = where;
            this->places_[i].have_location = true;
            // After .bss any non-allocated place found so far is forgotten, so it is found again
            // among definitions after .bss.
            if (i == PLACE_BSS)
              this->places_[PLACE_NONALLOC].have_location = false;
          }
        return;
      }

  // The first allocated relocation section fixes the place for relocation orphans.
  if (!this->places_[PLACE_REL].have_location && os != nullptr
      && (os->flags() & elf::SHF_ALLOC) != 0
      && (os->type() == elf::SHT_RELA || os->type() == elf::SHT_REL))
    {
      this->places_[PLACE_REL].location = where;
      this->places_[PLACE_REL].have_location = true;
    }

  if (!this->places_[PLACE_NONALLOC].have_location && (name == ".comment" || is_debug_name(name))
      && !first)
    {
      // The place is the element just before the first .comment or debugging definition, so
      // orphans go in front of it.
      this->places_[PLACE_NONALLOC].location = std::prev(where);
      this->places_[PLACE_NONALLOC].have_location = true;
    }
}

// Chooses the place for an orphan by its flags and type, trying up to two fallbacks. Returns
// whether a place was known. The place is marked as known either way, and the caller stores the
// inserted orphan through *WHERE, so the next orphan of the same kind follows it.
bool
Orphan_placement::find_place(Output_section* os, Position** where)
{
  uint64_t flags = os->flags();
  uint32_t type = os->type();
  int index;
  int fallback1 = -1, fallback2 = -1;
  if ((flags & elf::SHF_ALLOC) == 0)
    index = is_debug_name(os->name()) ? PLACE_DEBUG : PLACE_NONALLOC;
  else if (type == elf::SHT_NOTE)
    {
      index = PLACE_INTERP;
      fallback1 = PLACE_TEXT;
    }
  else if ((flags & elf::SHF_TLS) != 0)
    {
      if (type == elf::SHT_NOBITS)
        {
          index = PLACE_TLS_BSS;
          fallback1 = PLACE_TLS;
          fallback2 = PLACE_DATA;
        }
      else
        {
          index = PLACE_TLS;
          fallback1 = PLACE_DATA;
        }
    }
  else if (type == elf::SHT_NOBITS)
    {
      index = PLACE_BSS;
      fallback1 = PLACE_LAST_ALLOC;
    }
  else if ((flags & elf::SHF_WRITE) != 0)
    {
      index = PLACE_DATA;
      // A writable orphan with no data place goes after .rodata when there is one, and otherwise
      // after .text.
      fallback1 = this->places_[PLACE_RODATA].have_location ? PLACE_RODATA : PLACE_TEXT;
    }
  else if (type == elf::SHT_RELA || type == elf::SHT_REL)
    {
      index = PLACE_REL;
      fallback1 = PLACE_TEXT;
    }
  else if ((flags & elf::SHF_EXECINSTR) != 0)
    index = PLACE_TEXT;
  else
    {
      index = PLACE_RODATA;
      fallback1 = PLACE_TEXT;
    }

  Entry& place = this->places_[index];
  // Fallbacks are tried in order, and the first known one is copied into this place.
  for (int fb : { fallback1, fallback2 })
    if (!place.have_location && fb >= 0 && this->places_[fb].have_location)
      {
        place.location = this->places_[fb].location;
        place.have_location = true;
      }
  bool found = place.have_location;
  // When not found, the location is not meaningful yet; place_orphan writes the inserted element
  // through *WHERE before it is used again.
  place.have_location = true;
  *where = &place.location;
  return found;
}

void
Orphan_placement::update_last_alloc(Position old_location, Position new_location)
{
  // If an orphan was inserted right after the last allocated element, the orphan becomes the last
  // allocated one, so the next allocated orphan goes after it.
  Entry& last = this->places_[PLACE_LAST_ALLOC];
  if (last.have_location && last.location == old_location)
    last.location = new_location;
}

void
Sections_clause::place_orphan(Output_section* os)
{
  // Placement is set up on the first orphan, by scanning the definitions that exist at that point.
  if (!this->orphans_)
    {
      if (this->elements_.empty())
        {
          // Nothing to anchor on: the orphan simply goes first.
          this->elements_.emplace_back(new Orphan_output_section(os, &this->memory_regions_));
          return;
        }
      this->orphans_.reset(new Orphan_placement(&this->elements_));
      for (auto p = this->elements_.begin(); p != this->elements_.end(); ++p)
        {
          // Only output section definitions anchor places; other elements are skipped.
          Output_section_definition* def = dynamic_cast<Output_section_definition*>(p->get());
          if (def != nullptr)
            this->orphans_->output_section_init(def->name(), def->output_section(), p);
        }
      this->orphans_->last_init(std::prev(this->elements_.end()));
    }

  Orphan_placement::Position* where = nullptr;
  bool found = this->orphans_->find_place(os, &where);
  Orphan_placement::Position inserted;
  if (found)
    {
      // The orphan goes right after its place and takes that element's relro mark.
      Orphan_placement::Position after = std::next(*where);
      if ((**where)->relro())
        os->set_is_relro();
      else
        os->clear_is_relro();
      inserted = this->elements_.emplace(
          after, new Orphan_output_section(os, &this->memory_regions_));
    }
  else
    {
      os->clear_is_relro();
      // Going before the last element puts an orphan at the end of the
      // allocated part of the script, unless that element is the script's
      // last allocated section itself: then the orphan follows it, or it
      // would lie in front of it at address 0, outside its memory region
      // and before its segment list.
      Orphan_placement::Position before = this->orphans_->last_place();
      // Decides where an orphan goes when no place of its kind is known.
      Output_section* last_os = (*before)->bound_output_section();
      Orphan_placement::Position* last_alloc =
        this->orphans_->place_location(Orphan_placement::PLACE_LAST_ALLOC);
      if ((os->flags() & elf::SHF_ALLOC) != 0 && last_os != nullptr
          && (last_os->flags() & elf::SHF_ALLOC) != 0 && last_alloc != nullptr)
        before = std::next(*last_alloc);
      inserted = this->elements_.emplace(before,
                                         new Orphan_output_section(os, &this->memory_regions_));
    }
  // The element just before the orphan, or end() when the orphan went first.
  Orphan_placement::Position before = inserted == this->elements_.begin()
                                      ? this->elements_.end() : std::prev(inserted);
  *where = inserted;
  // Only an allocated orphan can become the new last allocated element.
  if ((os->flags() & elf::SHF_ALLOC) != 0 && before != this->elements_.end())
    this->orphans_->update_last_alloc(before, inserted);
}

} // namespace quarn
