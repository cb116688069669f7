// What the dynamic-output source files share: the state of one output's
// dynamic sections, from their making through sizing to the final link.
#ifndef QUARN_LIBVUSK_DYN_INTERNAL_H
#define QUARN_LIBVUSK_DYN_INTERNAL_H

#include <cstdint>
#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

#include "libvusk/strtab.h"
#include "vusk.h"

namespace quarn
{
namespace vusk_impl
{

struct Dyn_reloc
{
  vusk_section* section;        // input section holding the place
  uint64_t offset;
  unsigned int type;
  vusk_link_hash_entry* entry;  // null: no symbol
  int64_t addend;
};

// A version an output symbol needs from a shared library.
struct Needed_version
{
  std::string file;     // the library's DT_NEEDED name
  std::string name;
  uint16_t index;       // in .gnu.version
};

// One .dynamic entry; its value is a number, or an address taken from a
// section at the final link.
struct Dyn_entry
{
  int64_t tag;
  uint64_t value;
  const vusk_section* at;       // address of this input section's place
  bool size_of;                 // the size of AT's output section instead
  bool start_of_output;         // the address of AT's output section
};

struct Dyn_state
{
  vusk* home = nullptr;         // the input file holding the sections
  bool dynamic = false;         // the link has dynamic sections
  vusk_section* interp = nullptr;
  vusk_section* dynsym = nullptr;
  vusk_section* dynstr = nullptr;
  vusk_section* hash = nullptr;
  vusk_section* gnu_hash = nullptr;
  vusk_section* versym = nullptr;
  vusk_section* verdef = nullptr;
  vusk_section* verneed = nullptr;
  vusk_section* dynamic_section = nullptr;
  vusk_section* reldyn = nullptr;
  vusk_section* relplt = nullptr;
  const vusk_section* pltgot = nullptr;
  // The output reaches thread-local data at fixed distances from the
  // thread pointer, so the loader must place it in the static block.
  bool static_tls = false;
  vusk_section* eh_frame_hdr = nullptr;

  bool rela = false;
  unsigned int relative_type = 0;
  std::vector<Dyn_reloc> relocs;
  std::vector<Dyn_reloc> plt_relocs;
  std::unordered_map<const vusk_link_hash_entry*, uint64_t> got, plt;
  std::vector<vusk_link_hash_entry*> reloc_symbols;   // must be dynamic
  // Shared objects' functions whose address the program takes as that of
  // its own PLT entry: the entry's place.
  std::unordered_map<const vusk_link_hash_entry*, std::pair<const vusk_section*, uint64_t>>
      plt_addresses;

  std::string soname, rpath, filter, audit, depaudit;
  std::vector<std::string> aux_filters;
  std::vector<std::string> needed;

  // The dynamic symbols in .dynsym order (index = position + 1), their
  // versions (.gnu.version, by index) and names.
  std::vector<vusk_link_hash_entry*> symbols;
  std::unordered_map<const vusk_link_hash_entry*, uint32_t> index;
  std::vector<uint16_t> versions;
  std::vector<Needed_version> needed_versions;
  uint32_t verdef_count = 0, verneed_files = 0;
  String_table strings;
  std::vector<Dyn_entry> entries;
  size_t fde_count = 0;
};

// OUTPUT's dynamic state, made on first use.
Dyn_state& dyn_state(vusk* output);
// Null when OUTPUT has none.
const Dyn_state* find_dyn_state(const vusk* output);

// The name a DT_NEEDED entry (and a version need) gives the shared FILE.
const char* needed_name(vusk* file);
// The final address of ENTRY's definition (0 when it has none here).
uint64_t symbol_address(const vusk_link_hash_entry* entry);
// The address of offset 0 of the input SECTION in the output.
inline uint64_t
section_address(const vusk_section* section)
{
  return section->output_section == nullptr ? 0
                                             : section->output_section->vma + section->output_offset;
}

// Whether the shared library being linked exports H's definition in a way
// that lets a program loaded with it interpose its own.
bool symbol_preemptible(const vusk_link_info* info, const vusk_link_hash_entry* h);

// Sizing steps, in the order vusk_elf_size_dynsym_hash_dynstr runs them.
void choose_dynamic_symbols(vusk* output, vusk_link_info* info, Dyn_state& dyn);
void size_versions(vusk* output, vusk_link_info* info, Dyn_state& dyn);
void size_symbol_tables(vusk* output, vusk_link_info* info, Dyn_state& dyn);
size_t count_eh_frame_fdes(vusk_link_info* info);

// The final link: every dynamic section's contents.  OUTPUT_INDEX gives
// the output section index of an input section.
typedef std::function<uint32_t(const vusk_section*)> Output_index;
bool write_symbol_tables(vusk* output, vusk_link_info* info, Dyn_state& dyn,
                         const Output_index& output_index);
bool write_dynamic_relocs(vusk* output, Dyn_state& dyn);
bool finish_dynamic_sections(vusk* output, vusk_link_info* info,
                             const Output_index& output_index);
// Fills .eh_frame_hdr from the written .eh_frame (EH_FRAME at address
// EH_FRAME_ADDR) into HDR, at HDR_ADDR.
bool build_eh_frame_hdr(const unsigned char* eh_frame, uint64_t eh_frame_size,
                        uint64_t eh_frame_addr, unsigned char* hdr, uint64_t hdr_size,
                        uint64_t hdr_addr, bool big_endian, int elf_size);

// The output sections the dynamic segments cover (null when absent), and
// whether a PT_GNU_RELRO segment is asked for.
struct Dyn_segments
{
  const vusk_section* interp = nullptr;
  const vusk_section* dynamic = nullptr;
  const vusk_section* eh_frame_hdr = nullptr;
  bool relro = false;
  bool got_is_relro = false;    // bound at load time: .got never changes later
  // Program headers beyond the loadable ones, the stack's and the
  // processor's: PT_PHDR and PT_INTERP, PT_DYNAMIC, PT_GNU_EH_FRAME and
  // PT_GNU_RELRO.
  unsigned int extra() const
  {
    return (interp != nullptr ? 2 : 0) + (dynamic != nullptr) + (eh_frame_hdr != nullptr) + relro;
  }
};
Dyn_segments dynamic_segments(const vusk* output, const vusk_link_info* info);
// The number of those program headers, known once the dynamic sections are
// sized (before the sections are placed).
unsigned int dynamic_segment_count(const vusk* output, const vusk_link_info* info);
// Whether an output section of NAME belongs to the part of the data that
// is made read-only once the loader has relocated it.
bool is_relro_section(const char* name, bool got_is_relro);

// The sh_link and sh_info the writer gives the output section of OF.
struct Link_fix
{
  const vusk_section* of;
  const vusk_section* link;
  uint32_t info;
};
std::vector<Link_fix> dynamic_section_links(const vusk* output);

}  // namespace vusk_impl
}  // namespace quarn

#endif  // QUARN_LIBVUSK_DYN_INTERNAL_H
