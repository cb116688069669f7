// What the ARM layer's source files share: the link's ARM state (the
// linker-made sections, GOT and indirect-PLT entries, stubs) and the
// symbol values relocations use.
#ifndef QUARN_LIBVUSK_ARM_INTERNAL_H
#define QUARN_LIBVUSK_ARM_INTERNAL_H

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "common/arm/arm-stub-code.h"
#include "common/attributes/object-attributes.h"
#include "elf/swap.h"
#include "vusk.h"

namespace quarn
{
namespace vusk_impl
{

// A symbol's identity for GOT and stub entries: a link hash entry, or a
// local symbol (file, index).
typedef std::pair<const void*, uint32_t> Arm_symbol_key;

// What a relocation's symbol stands for in the output.
struct Arm_symbol_value
{
  uint32_t address = 0;     // Thumb bit removed
  uint32_t thumb = 0;       // 1 for a Thumb branch target
  bool defined = false;
  // A fixed address: it does not move with a position-independent output.
  bool absolute = false;
  bool weak_undefined = false;
  bool ifunc = false;
  bool tls = false;
  // A shared output's own definition that a program may interpose: it is
  // reached as if it were another module's.
  bool preemptible = false;
  Arm_symbol_key key;
  vusk_link_hash_entry* entry = nullptr;
  const char* name = nullptr;
  // A section symbol of a merged section: the addend picks the piece, so
  // S + A is looked up whole (arm_value_plus_addend).
  const vusk_section* merged = nullptr;
  uint64_t merged_offset = 0;
};

// S + A of VALUE, through the merge map for a merged section symbol.
uint32_t arm_value_plus_addend(const Arm_symbol_value& value, uint32_t s, int32_t addend);

// One relocation of an input section.
struct Arm_reloc
{
  uint32_t offset;
  uint32_t type;
  uint32_t symbol;
};

enum Arm_got_kind { arm_got_address, arm_got_tls_ie, arm_got_tls_gd, arm_got_tls_ld };

struct Arm_stub
{
  Stub_kind kind;
  Arm_symbol_key key;
  int32_t addend;
  vusk_section* section;    // the stub section it lives in
  uint32_t offset;          // in that section
  uint32_t destination;     // Thumb bit in bit 0
};

struct Arm_stub_group
{
  vusk_section* output;
  vusk_section* last;       // the stub section goes after it
  uint64_t start, end;      // output offsets the group spanned when made
  vusk_section* stubs = nullptr;
  std::map<std::pair<std::pair<Stub_kind, Arm_symbol_key>, int32_t>, size_t> index;
  std::deque<Arm_stub> list;   // stubs stay put as more are added
};

struct Arm_link_state
{
  vusk_elf32_arm_params* params = nullptr;
  vusk* output = nullptr;
  vusk_link_info* info = nullptr;
  // The inputs' build attributes merged, and the input section that
  // carries them into the output.
  std::unique_ptr<Attributes_section_data> attributes;
  vusk_section* attributes_section = nullptr;
  bool flags_set = false;
  bool be8 = false;
  vusk* stub_file = nullptr;
  // The output's architecture from the inputs' build attributes.
  bool cpu_arch_known = false;
  unsigned int cpu_arch = 0;
  unsigned int cpu_arch_profile = 0;
  vusk_section* got = nullptr;
  vusk_section* iplt = nullptr;
  vusk_section* rel_iplt = nullptr;
  // GOT entries: (symbol, kind) -> byte offset; the indirect-function
  // slots follow the ordinary entries.
  std::map<std::pair<Arm_symbol_key, int>, uint32_t> got_entries;
  uint32_t got_size = 0;
  bool got_wanted = false;
  // Indirect functions: symbol -> index of its PLT entry.
  // The relocation (file, symbol index) that made each GOT entry.
  std::map<std::pair<Arm_symbol_key, int>, std::pair<vusk*, uint32_t>> got_symbols;
  std::map<Arm_symbol_key, uint32_t> iplt_entries;
  std::vector<std::pair<vusk*, uint32_t>> iplt_symbols;  // in index order
  // The PLT of calls into shared objects and its GOT slots: symbol ->
  // index of its entry.
  vusk_section* plt = nullptr;
  vusk_section* got_plt = nullptr;
  std::map<const vusk_link_hash_entry*, uint32_t> plt_entries;
  // Copies, in the program, of shared objects' data its code addresses
  // absolutely.
  vusk_section* dynbss = nullptr;
  uint32_t dynbss_size = 0;
  // Code sections in placement order, and their stub groups.
  std::vector<vusk_section*> code_sections;
  std::vector<std::unique_ptr<Arm_stub_group>> groups;
  std::map<const vusk_section*, Arm_stub_group*> group_of;
  // The unwind-table entries the link adds: EXIDX_CANTUNWIND at the start
  // (false) or end (true) of a code section.
  vusk_section* exidx = nullptr;
  std::vector<std::pair<const vusk_section*, bool>> cantunwind;
  // Each input file's REL sections by the section they apply to.
  std::map<const vusk*, std::vector<std::vector<unsigned int>>> rel_sections;
  // Whether a shared output's definition is preemptible, worked out once
  // per symbol (version scripts and dynamic lists are patterns).
  std::map<const vusk_link_hash_entry*, bool> preemptible;
  // (input section, relocation offset) -> the stub its branch goes to.
  std::map<std::pair<const vusk_section*, uint32_t>, const Arm_stub*> branch_stubs;
};

Arm_link_state& arm_state();

// Words and halfwords in the byte order BIG says.
inline uint32_t
arm_get32(const unsigned char* p, bool big)
{
  return big ? elf::Swap<32, true>::readval(p) : elf::Swap<32, false>::readval(p);
}
inline uint16_t
arm_get16(const unsigned char* p, bool big)
{
  return big ? elf::Swap<16, true>::readval(p) : elf::Swap<16, false>::readval(p);
}
inline void
arm_put32(unsigned char* p, uint32_t v, bool big)
{
  if (big)
    elf::Swap<32, true>::writeval(p, v);
  else
    elf::Swap<32, false>::writeval(p, v);
}
inline void
arm_put16(unsigned char* p, uint16_t v, bool big)
{
  if (big)
    elf::Swap<16, true>::writeval(p, v);
  else
    elf::Swap<16, false>::writeval(p, v);
}

// The relocations of input section SECTION of the relocatable FILE.
std::vector<Arm_reloc> arm_relocs(vusk* file, const vusk_section* section);
// The same into *OUT, emptied first: a caller that walks many sections
// keeps one list, whose memory is then reused.
void arm_relocs(vusk* file, const vusk_section* section, std::vector<Arm_reloc>* out);
// The output address of SECTION's first byte; 0 when it is not placed.
uint64_t arm_section_address(const vusk_section* section);
Arm_symbol_value arm_symbol_value(vusk_link_info* info, vusk* file, uint32_t symbol);
// Whether references to V are left to the dynamic loader: a shared
// object's definition, an undefined name in a dynamic output, or a shared
// output's own preemptible definition.
bool arm_binds_dynamically(const Arm_symbol_value& v);
// Whether the output is position-independent (PIE or shared).
bool arm_output_is_pic();
// The effective address of a symbol: its indirect-PLT entry for an
// indirect function.
uint32_t arm_branch_address(const Arm_symbol_value& value, uint32_t* thumb);
// The thread-local template's start and the thread pointer's distance
// below it.
void arm_tls_layout(uint32_t* start, uint32_t* tcb);
// The output address of the GOT entry of KEY and KIND.
uint32_t arm_got_entry_address(const Arm_symbol_key& key, Arm_got_kind kind);
uint32_t arm_got_origin();
// Merges INPUT's build attributes into the output's (an ARM OUTPUT's part
// of vusk_merge_private_data).
bool arm_merge_attributes(vusk* input, vusk* output);
// The header flags a program is written with.
void arm_finish_flags(vusk* output);
// Takes FILE's build attributes into the output's architecture.
void arm_note_attributes(vusk* file);
// The stub kind choice's view of the output.
Arm_stub_arch arm_stub_arch();

// The unwind-table entries the link adds, once addresses are final.
bool arm_write_exidx();
// Puts the entries of the output unwind table (SIZE bytes at VIEW, at
// output address ADDRESS) in address order.
void arm_sort_exidx(unsigned char* view, uint64_t size, uint32_t address, bool big_endian);

// The stub code: the bytes of every stub, once addresses are final.
bool arm_write_stubs(vusk_link_info* info);

}  // namespace vusk_impl
}  // namespace quarn

#endif  // QUARN_LIBVUSK_ARM_INTERNAL_H
