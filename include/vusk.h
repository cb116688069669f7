// libvusk: the object-file access library.  Plain records and functions:
// open an ELF object, shared object, executable, core file or archive,
// walk its sections, symbols and relocations, look up source lines, and the
// utility functions (allocation, file names, demangling, hash tables) that
// the programs built on it share.
//
// One error code is kept per process: every failing call sets it and
// vusk_errmsg turns it into text.  The library is not thread-safe.

#ifndef QUARN_VUSK_H
#define QUARN_VUSK_H

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdio>

// The interface version vusk_init returns; callers check it.
#define VUSK_INIT_MAGIC 200

typedef uint64_t vusk_vma;
typedef int64_t vusk_signed_vma;
typedef uint64_t vusk_size_type;

// ---------------------------------------------------------------- errors

enum vusk_error_type
{
  vusk_error_no_error = 0,
  vusk_error_system_call = 1,
  vusk_error_invalid_target = 2,
  vusk_error_wrong_format,
  vusk_error_wrong_object_format,
  vusk_error_invalid_operation,
  vusk_error_no_memory,
  vusk_error_no_symbols,
  vusk_error_no_armap,
  vusk_error_no_more_archived_files,
  vusk_error_malformed_archive,
  vusk_error_file_not_recognized,
  vusk_error_file_ambiguously_recognized,
  vusk_error_no_contents,
  vusk_error_bad_value,
  vusk_error_file_truncated,
  vusk_error_file_too_big,
  vusk_error_no_debug_section,
  vusk_error_invalid_error_code
};

vusk_error_type vusk_get_error();
void vusk_set_error(vusk_error_type error);
// The text of ERROR; for vusk_error_system_call the system's text of errno.
const char* vusk_errmsg(vusk_error_type error);

typedef void (*vusk_error_handler_type)(const char* format, va_list args);
typedef void (*vusk_assert_handler_type)(const char* message, const char* file,
                                         int line);
// Each returns the handler it replaces.  The default error handler writes
// "PROGRAM: " and the message to standard error.
vusk_error_handler_type vusk_set_error_handler(vusk_error_handler_type handler);
vusk_assert_handler_type vusk_set_assert_handler(vusk_assert_handler_type handler);
void vusk_set_error_program_name(const char* name);

// ---------------------------------------------------------------- targets

enum vusk_flavour { vusk_target_unknown_flavour = 0, vusk_target_elf_flavour = 5 };

struct vusk_target
{
  const char* name;
  vusk_flavour flavour;
  bool big_endian;
  int arch_size;          // 32 or 64
  unsigned int machine;   // ELF e_machine; 0 for the generic targets
  bool sign_extend_vma;   // addresses are sign-extended to 64 bits
  char leading_char;      // prefix of C names, 0 when none
};

// Returns VUSK_INIT_MAGIC.
int vusk_init();
// Makes NAME (a target or a configuration triple) the default target.
bool vusk_set_default_target(const char* name);
// The names of all targets, null-terminated; the caller frees the array.
const char** vusk_target_list();
const vusk_target* vusk_find_target(const char* name);

// The plugin-backed recogniser: no plugin is loaded by this library, so
// the name is kept for messages only and "plugin" opens with the ordinary
// targets.
void vusk_plugin_set_program_name(const char* name);
void vusk_plugin_set_plugin(const char* path);

// ---------------------------------------------------------------- files

enum vusk_format { vusk_unknown = 0, vusk_object, vusk_archive, vusk_core };

// vusk.flags
enum : unsigned int
{
  VUSK_HAS_RELOC = 0x1,
  VUSK_EXEC_P = 0x2,
  VUSK_HAS_LINENO = 0x4,
  VUSK_HAS_DEBUG = 0x8,
  VUSK_HAS_SYMS = 0x10,
  VUSK_HAS_LOCALS = 0x20,
  VUSK_DYNAMIC = 0x40,
  VUSK_D_PAGED = 0x100,
  VUSK_WP_TEXT = 0x200,          // the code is read-only, apart from the data
  VUSK_LINKER_CREATED = 0x1000,  // made by the link (vusk_create), not read
  VUSK_DECOMPRESS = 0x10000,
  VUSK_PLUGIN_ONLY = 0x20000   // an LTO object without real code
};

struct vusk_section;
struct vusk_file_data;

struct vusk
{
  const char* filename;
  unsigned int flags;
  const vusk_target* target;
  vusk_format format;
  vusk* my_archive;           // the archive this member came from, or null
  vusk_section* sections;     // first section; chained through next
  unsigned int section_count;
  uint64_t start_address;
  void* usrdata;              // the caller's word
  vusk* link_next;            // the next input file of a link
  vusk_file_data* data;       // the library's own
};

vusk* vusk_openr(const char* filename, const char* target);
bool vusk_close(vusk* file);
// Whether FILE is of FORMAT.  On ambiguity *MATCHING (when not null) gets a
// null-terminated list of candidate names for the caller to free.
bool vusk_check_format(vusk* file, vusk_format format);
bool vusk_check_format_matches(vusk* file, vusk_format format, char*** matching);
// The member after PREVIOUS (the first for null); null with
// vusk_error_no_more_archived_files after the last.
vusk* vusk_openr_next_archived_file(vusk* archive, vusk* previous);
// Address size in bits, or -1.
int vusk_get_arch_size(vusk* file);
// The command a core file was made from, or null.
const char* vusk_core_file_failing_command(vusk* file);

// Archive index.  Entries are walked from -1; -1 again after the last.
typedef long symindex;
struct vusk_armap_entry
{
  const char* name;
  uint64_t file_offset;  // of the member's header
};
symindex vusk_get_next_mapent(vusk* archive, symindex previous,
                              vusk_armap_entry** entry);
vusk* vusk_get_elt_at_index(vusk* archive, symindex index);

// ---------------------------------------------------------------- sections

enum : unsigned int
{
  SEC_NO_FLAGS = 0,
  SEC_ALLOC = 0x1,
  SEC_LOAD = 0x2,
  SEC_RELOC = 0x4,
  SEC_READONLY = 0x8,
  SEC_CODE = 0x10,
  SEC_DATA = 0x20,
  SEC_HAS_CONTENTS = 0x100,
  SEC_THREAD_LOCAL = 0x400,
  SEC_IS_COMMON = 0x1000,
  SEC_DEBUGGING = 0x2000,
  SEC_IN_MEMORY = 0x4000,       // contents made by the link, kept in memory
  SEC_EXCLUDE = 0x8000,
  SEC_MERGE = 0x10000,
  SEC_STRINGS = 0x20000,
  SEC_GROUP = 0x40000,
  SEC_NEVER_LOAD = 0x200,
  SEC_KEEP = 0x100000,          // never removed by garbage collection
  SEC_LINKER_CREATED = 0x200000,
  SEC_FIXED_SIZE = 0x400000
};

struct vusk_link_order;

struct vusk_section
{
  const char* name;
  unsigned int index;         // ELF section index (0 for the special ones)
  unsigned int flags;
  uint64_t vma;
  uint64_t lma;
  uint64_t size;
  unsigned int alignment_power;
  vusk* owner;
  vusk_section* output_section;
  uint64_t output_offset;
  uint64_t filepos;           // offset of the contents in the file
  unsigned int reloc_count;
  vusk_section* next;
  void* userdata;
  // ELF view.
  uint32_t elf_type;
  uint64_t elf_flags;
  uint32_t elf_link;
  uint32_t elf_info;
  uint64_t elf_entsize;
  // An output section's pieces, in the order they were added.
  vusk_link_order* map_head;
  vusk_link_order* map_tail;
  unsigned int gc_mark : 1;
  unsigned int merged : 1;    // the library's: its bytes went to a merged copy
};

// The special sections, compared by identity.
extern vusk_section vusk_abs_section;
extern vusk_section vusk_und_section;
extern vusk_section vusk_com_section;
extern vusk_section vusk_ind_section;
inline bool vusk_is_abs_section(const vusk_section* s) { return s == &vusk_abs_section; }
inline bool vusk_is_und_section(const vusk_section* s) { return s == &vusk_und_section; }
inline bool vusk_is_com_section(const vusk_section* s)
{ return s != nullptr && (s->flags & SEC_IS_COMMON) != 0; }

vusk_section* vusk_get_section_by_name(vusk* file, const char* name);
void vusk_map_over_sections(vusk* file,
                            void (*fn)(vusk* file, vusk_section* section, void* arg),
                            void* arg);
// Copies COUNT bytes at OFFSET of SECTION's contents into LOCATION.
bool vusk_get_section_contents(vusk* file, vusk_section* section, void* location,
                               uint64_t offset, uint64_t count);
// The whole contents in a new block (*BUFFER, to free()); sections
// without contents give a block of zeros.
bool vusk_malloc_and_get_section(vusk* file, vusk_section* section,
                                 unsigned char** buffer);

// ---------------------------------------------------------------- symbols

enum : unsigned int
{
  VSYM_NO_FLAGS = 0,
  VSYM_LOCAL = 0x1,
  VSYM_GLOBAL = 0x2,
  VSYM_DEBUGGING = 0x4,
  VSYM_FUNCTION = 0x8,
  VSYM_WEAK = 0x80,
  VSYM_SECTION_SYM = 0x100,
  VSYM_FILE = 0x4000,
  VSYM_DYNAMIC = 0x8000,
  VSYM_OBJECT = 0x10000,
  VSYM_THREAD_LOCAL = 0x40000,
  VSYM_SYNTHETIC = 0x200000,
  VSYM_INDIRECT_FUNCTION = 0x400000,
  VSYM_UNIQUE_GLOBAL = 0x800000
};

// What an ELF symbol table entry said.
struct vusk_elf_symbol
{
  uint64_t size;
  unsigned char info;       // type in the low four bits
  unsigned char other;
  uint32_t shndx;
  uint16_t versym;          // 0 when the table has no versions
};

struct vusk_symbol
{
  vusk* owner;
  const char* name;
  uint64_t value;           // relative to the section
  unsigned int flags;
  vusk_section* section;
  void* udata;
  bool is_elf;              // elf below is meaningful
  vusk_elf_symbol elf;
};

// The ELF record of SYMBOL, or null (section and synthetic symbols).
const vusk_elf_symbol* vusk_elf_symbol_record(const vusk_symbol* symbol);

// Bounds are in bytes for a table of pointers plus a null; read_* fill
// TABLE and return the number of symbols; negative means failure.
long vusk_symbol_table_bound(vusk* file);
long vusk_read_symbol_table(vusk* file, vusk_symbol** table);
long vusk_dynamic_table_bound(vusk* file);
long vusk_read_dynamic_table(vusk* file, vusk_symbol** table);

// The symbol table as a block of *SIZE-byte entries (here always pointers
// to vusk_symbol), for the caller to free(); the count, or negative.
long vusk_read_compact_symbols(vusk* file, bool dynamic, void** entries,
                               unsigned int* size);
vusk_symbol* vusk_new_symbol(vusk* file);
vusk_symbol* vusk_compact_to_symbol(vusk* file, bool dynamic, const void* entry,
                                    vusk_symbol* scratch);

// Synthetic symbols ("name@plt"): a count, with *RESULT a block of that
// many vusk_symbol for the caller to free().
long vusk_make_synthetic_symbols(vusk* file, long static_count,
                                 vusk_symbol** static_symbols, long dynamic_count,
                                 vusk_symbol** dynamic_symbols, vusk_symbol** result);

struct vusk_symbol_info
{
  uint64_t value;
  char type;                // class letter
  const char* name;
  unsigned char stab_type;
  char stab_other;
  short stab_desc;
  const char* stab_name;
};
void vusk_describe_symbol(vusk* file, const vusk_symbol* symbol, vusk_symbol_info* info);
char vusk_symbol_class(vusk* file, const vusk_symbol* symbol);
bool vusk_is_undefined_symclass(char symclass);
// Symbols that only mark things for the tools (ARM mapping symbols).
bool vusk_is_special_symbol(vusk* file, const vusk_symbol* symbol);
// The version of a dynamic symbol ("" when none); *HIDDEN for a hidden or
// non-default version.
const char* vusk_symbol_version_text(vusk* file, const vusk_symbol* symbol,
                                     bool* hidden);

// ---------------------------------------------------------------- relocations

struct vusk_howto
{
  unsigned int type;
  const char* name;
  unsigned int size;        // bytes changed
  bool pc_relative;
};

struct vusk_reloc
{
  vusk_symbol** sym_ptr_ptr;  // into the table given to canonicalize
  uint64_t address;           // offset in the section
  int64_t addend;
  const vusk_howto* howto;
};

long vusk_get_reloc_upper_bound(vusk* file, vusk_section* section);
// Fills RELOCS (pointers into a block the library owns until close) and a
// trailing null; the count, or negative.
long vusk_canonicalize_reloc(vusk* file, vusk_section* section, vusk_reloc** relocs,
                             vusk_symbol** symbols);

// ---------------------------------------------------------------- source lines

// The source position of OFFSET in SECTION.  The texts live until the file
// is closed.  DISCRIMINATOR may be null.
bool vusk_nearest_source_line(vusk* file, vusk_section* section, vusk_symbol** symbols,
                              uint64_t offset, const char** filename,
                              const char** function, unsigned int* line,
                              unsigned int* discriminator);
// The declaration position of SYMBOL.
bool vusk_symbol_source_line(vusk* file, vusk_symbol** symbols, const vusk_symbol* symbol,
                             const char** filename, unsigned int* line);
// After a successful nearest look-up: the next caller of the inlined
// function found, replacing the three values; false when there is none.
bool vusk_inlining_caller(vusk* file, const char** filename, const char** function,
                          unsigned int* line);

// ---------------------------------------------------------------- text

// Demangles NAME for FILE's target (its leading character removed first);
// null when it is no mangled name.
char* vusk_demangle(vusk* file, const char* name, int options);
// A number in BASE (0: by prefix); *END gets the first character not used.
uint64_t vusk_scan_vma(const char* text, const char** end, int base);
// FILE's address width in hexadecimal, zero-padded.
void vusk_fprintf_vma(vusk* file, FILE* stream, uint64_t value);

// ---------------------------------------------------------------- utilities

// The strings up to a null pointer, joined, in a new block.
char* concat(const char* first, ...);
// PROGNAME's directory with BIN_PREFIX replaced by PREFIX's relative path.
char* make_relative_prefix(const char* progname, const char* bin_prefix,
                           const char* prefix);

// Hash tables of pointers, open addressing.
typedef unsigned int hashval_t;
typedef hashval_t (*htab_hash)(const void* entry);
typedef int (*htab_eq)(const void* entry, const void* key);
typedef void (*htab_del)(void* entry);
typedef int (*htab_trav)(void** slot, void* arg);
enum insert_option { NO_INSERT, INSERT };
struct htab;
typedef htab* htab_t;

htab_t htab_create(size_t size, htab_hash hash, htab_eq eq, htab_del del);
void htab_delete(htab_t table);
void htab_empty(htab_t table);
void* htab_find(htab_t table, const void* key);
void* htab_find_with_hash(htab_t table, const void* key, hashval_t hash);
void** htab_find_slot(htab_t table, const void* key, insert_option insert);
void** htab_find_slot_with_hash(htab_t table, const void* key, hashval_t hash,
                                insert_option insert);
void htab_remove_elt(htab_t table, const void* key);
void htab_clear_slot(htab_t table, void** slot);
void htab_traverse(htab_t table, htab_trav callback, void* arg);
size_t htab_elements(htab_t table);
size_t htab_size(htab_t table);
hashval_t htab_hash_string(const void* string);

// ---------------------------------------------------------------- linking

// The link hash table: one entry per global name of the link, resolved as
// inputs are added.  Entries live until the table is freed.
enum vusk_link_hash_type
{
  vusk_link_hash_new = 0,
  vusk_link_hash_undefined,
  vusk_link_hash_undefweak,
  vusk_link_hash_defined,
  vusk_link_hash_defweak,
  vusk_link_hash_common,
  vusk_link_hash_indirect,
  vusk_link_hash_warning
};

struct vusk_link_hash_entry
{
  const char* name;
  vusk_link_hash_type type;
  unsigned int ref_regular : 1;   // referenced from a regular object
  unsigned int ref_dynamic : 1;   // referenced from a shared object
  unsigned int def_dynamic : 1;   // the definition is a shared object's
  unsigned int gc_root : 1;
  unsigned int on_undefs : 1;     // already on the undefined list
  unsigned int elf_type : 4;      // STT_* of the definition
  unsigned int start_stop : 1;    // defined by vusk_define_start_stop
  unsigned int script_def : 1;    // defined by a linker script
  unsigned char elf_other;        // st_other of the definition
  uint64_t elf_size;              // st_size of the definition
  vusk_link_hash_entry* und_next;
  union
  {
    struct { vusk* abfd; } undef;                        // the first referrer
    struct { vusk_section* section; uint64_t value; } def;
    struct { vusk_link_hash_entry* link; const char* warning; } i;
    struct { uint64_t size; unsigned int alignment_power; vusk* owner; } c;
  } u;
};

struct vusk_link_hash_table;
struct vusk_link_info;

// What the library reports back to the program that drives the link; the
// slots are called by position.  Each bool result says whether to go on.
struct vusk_link_callbacks
{
  bool (*archive_member_included)(vusk_link_info* info, vusk* member, const char* name,
                                  vusk** replacement);
  void (*multiple_definition)(vusk_link_info* info, vusk_link_hash_entry* entry, vusk* file,
                              vusk_section* section, uint64_t value);
  void (*multiple_common)(vusk_link_info* info, vusk_link_hash_entry* entry, vusk* file,
                          vusk_link_hash_type kind, uint64_t size);
  void (*add_to_set)(vusk_link_info* info, vusk_link_hash_entry* entry, int reloc_kind,
                     vusk* file, vusk_section* section, uint64_t value);
  void (*constructor_seen)(vusk_link_info* info, bool relocatable, const char* name,
                           vusk* file, vusk_section* section, uint64_t value);
  void (*warning_seen)(vusk_link_info* info, const char* text, const char* symbol, vusk* file,
                       vusk_section* section, uint64_t address);
  void (*undefined_symbol)(vusk_link_info* info, const char* name, vusk* file,
                           vusk_section* section, uint64_t address, bool is_error);
  void (*reloc_overflow)(vusk_link_info* info, vusk_link_hash_entry* entry, const char* name,
                         const char* reloc_name, int64_t addend, vusk* file,
                         vusk_section* section, uint64_t address);
  void (*reloc_dangerous)(vusk_link_info* info, const char* message, vusk* file,
                          vusk_section* section, uint64_t address);
  void (*unattached_reloc)(vusk_link_info* info, const char* name, vusk* file,
                           vusk_section* section, uint64_t address);
  bool (*notice)(vusk_link_info* info, vusk_link_hash_entry* entry,
                 vusk_link_hash_entry* real_entry, vusk* file, vusk_section* section,
                 uint64_t value, unsigned int flags);
  void (*msg_error)(const char* format, ...);
  void (*msg_info)(const char* format, ...);
  void (*msg_map)(const char* format, ...);
  bool (*segment_assignment)(vusk_link_info* info, vusk_section* current,
                             vusk_section* previous, bool new_segment);
  void (*examine_strtab)(void* strtab);
  void (*emit_ctf)();
};

struct vusk_link_info
{
  const vusk_link_callbacks* callbacks;
  vusk_link_hash_table* hash;
  vusk* output_bfd;
  bool relocatable;
  bool shared;
  bool allow_multiple_definition;
  bool notice_all;              // every symbol goes through the notice callback
  bool plugin_active;
  bool all_symbols_read;
  // How an object's reference that nothing defines is reported: 1 not at
  // all (a shared output leaves it to the loader), 2 as a warning, 0 or 3
  // as an error.
  unsigned char unresolved_in_objects;
  // Null-terminated name lists: --wrap symbols and names to trace (-y).
  const char* const* wrap_symbols;
  const char* const* notice_symbols;
  // Input files added to the link, in order; chained through link_next.
  vusk* input_bfds;
  vusk** input_bfds_tail;
  // Output settings read by the final link.
  bool strip_all;                // no symbol table at all
  bool strip_debug;
  // Which local symbols the symbol table drops: 0 or 1 none, 2 the
  // assembler's temporaries (".L" names), 3 all but section symbols.
  unsigned char discard_locals;
  // When set, the symbol table holds only these names (null-terminated);
  // section symbols and those relocations need stay.
  const char* const* keep_symbols;
  uint64_t max_page_size;
  // The part of the data that is read-only once relocated, as the script
  // placed it (its end on a page boundary); both 0 when there is none.
  uint64_t relro_start;
  uint64_t relro_end;
  // Names garbage collection starts from (null-terminated), besides the
  // entries marked gc_root.
  const char* const* gc_roots;
  // What a dynamic output carries; null for a link that makes none.
  const struct vusk_elf_dynamic_settings* dynamic;
};

// Makes INFO's table (for OUTPUT, which may be null).
bool vusk_link_hash_table_create(vusk_link_info* info, vusk* output);
void vusk_link_hash_table_free(vusk_link_info* info);
// Finds NAME; CREATE makes a new entry (COPY: the table keeps its own copy
// of the name); FOLLOW goes through indirect and warning entries.
vusk_link_hash_entry* vusk_link_hash_lookup(vusk_link_hash_table* table, const char* name,
                                            bool create, bool copy, bool follow);
// The same for an undefined reference from FILE: a wrapped NAME gives
// "__wrap_NAME", and "__real_NAME" of a wrapped NAME gives NAME.
vusk_link_hash_entry* vusk_wrapped_link_hash_lookup(vusk* file, vusk_link_info* info,
                                                    const char* name, bool create, bool copy,
                                                    bool follow);
// Traverses the entries in the order they were made.
void vusk_link_hash_traverse(vusk_link_hash_table* table,
                             bool (*fn)(vusk_link_hash_entry* entry, void* arg), void* arg);
// The undefined list: entries that were ever undefined, in the order they
// became so (an entry defined later stays on it; look at its type).
void vusk_link_add_undef(vusk_link_hash_table* table, vusk_link_hash_entry* entry);
vusk_link_hash_entry* vusk_link_undefs(vusk_link_hash_table* table);
// The last entry of the undefined list, to tell whether a pass added any.
vusk_link_hash_entry* vusk_link_undefs_tail(vusk_link_hash_table* table);

// Appends FILE to INFO's input files.
void vusk_link_add_input_file(vusk_link_info* info, vusk* file);
// Enters FILE's global symbols; for an archive, adds every member that
// defines a symbol still undefined, until no member does, through the
// archive_member_included callback.
bool vusk_link_add_symbols(vusk* file, vusk_link_info* info);

// COMDAT groups: the first group of a signature is kept; later groups of
// the same signature and their member sections are excluded.
bool vusk_section_already_linked_table_init();
void vusk_section_already_linked_table_free();
bool vusk_section_already_linked(vusk* file, vusk_section* section, vusk_link_info* info);
// The signature of a group section, or null.
const char* vusk_group_signature(vusk* file, vusk_section* section);

// Walks the relocations of every input object and reports, through the
// undefined_symbol callback, each one against a symbol nobody defines.
bool vusk_link_check_undefined(vusk_link_info* info);

// Shared libraries in a link: what each one needs (DT_NEEDED), where it
// says to look (DT_RUNPATH, else DT_RPATH), its own name (DT_SONAME), and
// its classes: 1 as-needed, 2 named in DT_NEEDED, 4 no DT_NEEDED entries
// for its own needs, 8 no DT_NEEDED entry for it.
struct vusk_link_needed_list
{
  vusk_link_needed_list* next;
  vusk* by;                 // the library that needs it
  const char* name;
};
enum : int
{
  DYN_AS_NEEDED = 1,
  DYN_DT_NEEDED = 2,
  DYN_NO_ADD_NEEDED = 4,
  DYN_NO_NEEDED = 8
};
// The needs of every shared library added so far, in the order they were
// added; the list grows as more libraries come in.
vusk_link_needed_list* vusk_elf_get_needed_list(vusk* output, vusk_link_info* info);
vusk_link_needed_list* vusk_elf_get_runpath_list(vusk* output, vusk_link_info* info);
// FILE's own needs, read without adding it.
bool vusk_elf_get_vusk_needed_list(vusk* file, vusk_link_needed_list** list);
const char* vusk_elf_get_dt_soname(vusk* file);
// FILE's DT_AUDIT string, or null.
const char* vusk_elf_get_dt_audit(vusk* file);
void vusk_elf_set_dt_needed_name(vusk* file, const char* name);
const char* vusk_elf_get_dt_needed_name(vusk* file);
int vusk_elf_get_dyn_lib_class(vusk* file);
void vusk_elf_set_dyn_lib_class(vusk* file, int dyn_class);
// Whether a regular object's reference was resolved by the shared library.
bool vusk_elf_dyn_lib_used(vusk* file);
// Device and inode of the file behind FILE.
bool vusk_stat(vusk* file, uint64_t* device, uint64_t* inode);

// ---------------------------------------------------------------- output

// Opens FILENAME for writing an ELF file of TARGET; nothing is written
// before vusk_final_link.  Null with vusk_error_invalid_target for an
// unknown target.
vusk* vusk_openw(const char* filename, const char* target);
// A new section of OUTPUT at the end of its section list, even when one of
// that name exists.
vusk_section* vusk_make_section_anyway_with_flags(vusk* output, const char* name,
                                                  unsigned int flags);
// The section list of OUTPUT is rebuilt by the caller: cleared, then the
// sections appended in their final order.
void vusk_section_list_clear(vusk* output);
void vusk_section_list_append(vusk* output, vusk_section* section);

// The pieces of an output section: an input section's contents, or bytes.
enum vusk_link_order_type
{
  vusk_indirect_link_order = 1,
  vusk_data_link_order = 2
};
struct vusk_link_order
{
  vusk_link_order* next;
  vusk_link_order_type type;
  uint64_t offset;              // in the output section
  uint64_t size;
  vusk_section* indirect;
  const unsigned char* contents;  // data: SIZE bytes, kept by the caller
  // data: when not 0, CONTENTS holds this many bytes, repeated over SIZE
  // (a fill, which costs nothing in proportion to its size until written).
  uint64_t pattern_size;
};
vusk_link_order* vusk_new_link_order(vusk* output, vusk_section* section);

// Declares a program header of OUTPUT (after those declared before) that
// maps COUNT output SECTIONS; FLAGS and AT when given override the flags
// and the physical address, FILEHDR and PHDRS map those headers too.
// Once one is declared, the output has exactly the declared headers.
bool vusk_record_phdr(vusk* output, unsigned int type, bool flags_given, unsigned int flags,
                      bool at_given, uint64_t at, bool filehdr, bool phdrs, unsigned int count,
                      vusk_section** sections);

// Bytes before the first section for the file and program headers.
uint64_t vusk_sizeof_headers(vusk* output, vusk_link_info* info);
// Allocates the common ENTRY in a "COMMON" section of the file that gave
// its largest size; ENTRY becomes defined there.
bool vusk_define_common_symbol(vusk* output, vusk_link_info* info,
                               vusk_link_hash_entry* entry);
// Defines NAME at the start of SECTION when something refers to it and
// nothing defines it; the entry, or null.
vusk_link_hash_entry* vusk_define_start_stop(vusk_link_info* info, const char* name,
                                             vusk_section* section);
// The target-specific data of INPUT joins OUTPUT's: the first input's
// attributes section stands for all, later ones are excluded.
bool vusk_merge_private_data(vusk* input, vusk* output);
// Removes every allocated section of the link's objects that nothing
// reaches from the roots through relocations (SEC_EXCLUDE is set).
bool vusk_gc_sections(vusk* output, vusk_link_info* info);
// Keeps one copy of each distinct string or constant of the mergeable
// input sections of every output section; sizes, symbols and relocations
// follow. For final links, after inputs are mapped and before sizing.
bool vusk_merge_sections(vusk* output, vusk_link_info* info);
// Writes OUTPUT: headers, sections, program headers for a program, the
// symbol table, and relocations for a relocatable output; then runs the
// after-write function set with vusk_elf_set_build_id.  Each output
// section's filepos is its offset in the file.
bool vusk_final_link(vusk* output, vusk_link_info* info);

// A section the link makes in the input FILE, at the end of its list; with
// SEC_IN_MEMORY its contents are zeros until vusk_set_section_contents.
vusk_section* vusk_make_section_with_flags(vusk* file, const char* name, unsigned int flags);
bool vusk_set_section_contents(vusk* file, vusk_section* section, const void* data,
                               uint64_t offset, uint64_t count);

// The build-id note of OUTPUT: STYLE, the NOTE section and the function
// vusk_final_link calls once the contents are written (false fails it).
typedef bool (*vusk_after_write_fn)(vusk* output);
void vusk_elf_set_build_id(vusk* output, const char* style, vusk_section* note,
                           vusk_after_write_fn after_write);
const char* vusk_elf_build_id_style(const vusk* output);
vusk_section* vusk_elf_build_id_section(const vusk* output);
// Hands every byte of the written OUTPUT file to ADD, in file order; false
// with the error set when the file cannot be read whole.
typedef void (*vusk_checksum_add_fn)(const void* bytes, size_t size, void* context);
bool vusk_elf_checksum_contents(vusk* output, vusk_checksum_add_fn add, void* context);
// Writing into the written OUTPUT file: the position from its start, then
// SIZE bytes there; vusk_bwrite returns the count written.
bool vusk_seek(vusk* output, uint64_t position);
size_t vusk_bwrite(const void* data, size_t size, vusk* output);

// ---------------------------------------------------------------- plugin inputs

// Files made in memory for what a linker plugin claims: named NAME, of
// the shape (target, class, byte order) of LIKE, an ET_REL object with no
// bytes of its own.  Its symbols are those given to vusk_set_symtab.
vusk* vusk_create_dummy(const char* name, const vusk* like);
// The section NAME of a dummy file, made with FLAGS when it has none.
vusk_section* vusk_dummy_section(vusk* file, const char* name, unsigned int flags);
// SIZE bytes that live as long as FILE; null when there is no memory.
void* vusk_alloc(vusk* file, size_t size);
// COUNT symbols become FILE's symbol table (copied); their names must
// live as long as FILE.
bool vusk_set_symtab(vusk* file, const vusk_symbol* symbols, unsigned int count);
// Where FILE's bytes lie for a plugin to read them: the file to open (an
// archive member's archive unless the archive is thin), the offset there
// and the size.  False for a file without bytes.
bool vusk_plugin_input_place(const vusk* file, const char** path, uint64_t* offset,
                             uint64_t* size);

// ---------------------------------------------------------------- dynamic output

// A version definition of the output, from a version script: the node at
// position I of the list gets version index I + 2.
struct vusk_elf_version_def
{
  const char* name;
  const char* const* parents;   // null-terminated names it depends on, or null
};

// How the driver wants a dynamic output made; INFO->dynamic points here
// from before vusk_elf_create_dynamic_sections until the final link.
struct vusk_elf_dynamic_settings
{
  bool pie;
  bool export_dynamic;
  bool sysv_hash;                 // .hash
  bool gnu_hash;                  // .gnu.hash
  bool new_dtags;                 // DT_RUNPATH rather than DT_RPATH
  bool relro;                     // a PT_GNU_RELRO segment
  bool eh_frame_hdr;              // an .eh_frame_hdr section and segment
  bool no_dynamic_linker;         // an executable without .interp
  unsigned int spare_dynamic_tags; // extra DT_NULL slots for later editing
  // Which of a shared library's exported definitions a program may
  // interpose: none with SYMBOLIC; with DYNAMIC_LIST_ONLY only the names
  // the dynamic list gives, and data objects too with DYNAMIC_LIST_DATA.
  bool symbolic;
  bool dynamic_list_only;
  bool dynamic_list_data;
  uint64_t dt_flags;
  uint64_t dt_flags_1;
  const char* init_function;      // DT_INIT when defined
  const char* fini_function;      // DT_FINI when defined
  const vusk_elf_version_def* version_defs;
  unsigned int version_def_count;
  // The version index the version scripts give the global NAME: 2 and up
  // for a node, 1 for none, 0 when they make it local.  Null: always 1.
  unsigned int (*symbol_version)(void* arg, const char* name);
  // Whether the dynamic list names NAME.  Null: none does.
  bool (*in_dynamic_list)(void* arg, const char* name);
  void* arg;
};

// Makes the dynamic sections (.interp, .dynsym, .dynstr, .hash, .gnu.hash,
// the version sections, .dynamic, the dynamic relocations and
// .eh_frame_hdr) in the first object of the link, for the script to place;
// nothing when the link is static.  Call after the inputs are loaded.
bool vusk_elf_create_dynamic_sections(vusk* output, vusk_link_info* info);
// Fixes what .dynamic holds: SONAME, the run path (RPATH), the filter names,
// the audit lists.  *INTERP gets the interpreter section, when there is
// one, for the caller to fill.
bool vusk_elf_size_dynamic_sections(vusk* output, const char* soname, const char* rpath,
                                    const char* filter, const char* audit,
                                    const char* depaudit, const char* const* aux_filters,
                                    vusk_link_info* info, vusk_section** interp);
// Chooses the dynamic symbols and sizes .dynsym, .dynstr, the hash tables,
// the version sections and .dynamic.
bool vusk_elf_size_dynsym_hash_dynstr(vusk* output, vusk_link_info* info);
// A script assigns NAME: a hidden assignment (HIDDEN) keeps a name the link
// knows out of the dynamic symbols; a PROVIDE counts only for a name
// something refers to.
bool vusk_elf_record_link_assignment(vusk* output, vusk_link_info* info, const char* name,
                                     bool provide, bool hidden);
// The thread-local output sections: the first one, or null.
vusk_section* vusk_elf_tls_setup(vusk* output, vusk_link_info* info);

// Dynamic relocations a target backend asks for while it scans, before the
// dynamic sizing.  RELATIVE_TYPE is the target's relative type; a
// relocation with no symbol and that type counts in DT_RELCOUNT.
void vusk_elf_set_dynamic_reloc_format(vusk* output, bool rela, unsigned int relative_type);
// At OFFSET of the input SECTION; ENTRY (null for none) becomes dynamic.
bool vusk_elf_add_dynamic_reloc(vusk* output, vusk_link_info* info, vusk_section* section,
                                uint64_t offset, unsigned int type,
                                vusk_link_hash_entry* entry, int64_t addend);
// The PLT's relocations (DT_JMPREL), written in the order given, one per
// slot; and the section whose address DT_PLTGOT gives.
bool vusk_elf_add_plt_reloc(vusk* output, vusk_link_info* info, vusk_section* section,
                            uint64_t offset, unsigned int type, vusk_link_hash_entry* entry,
                            int64_t addend);
void vusk_elf_set_pltgot(vusk* output, vusk_section* section);
// A program that takes the address of a shared object's function ENTRY
// itself gives it the address of its PLT entry, at OFFSET of SECTION: the
// dynamic symbol carries it, so that every module sees the same address.
void vusk_elf_set_plt_address(vusk* output, vusk_link_hash_entry* entry, vusk_section* section,
                              uint64_t offset);
// The GOT and PLT slots of ENTRY (null: the module's own slot, for TLS):
// the slot's number in the order asked for; *CREATED says it is new.
uint64_t vusk_elf_got_slot(vusk* output, vusk_link_hash_entry* entry, bool* created);
uint64_t vusk_elf_plt_slot(vusk* output, vusk_link_hash_entry* entry, bool* created);
uint64_t vusk_elf_got_slot_count(const vusk* output);
uint64_t vusk_elf_plt_slot_count(const vusk* output);
// ENTRY's index in .dynsym, 0 when it has none (valid in the final link).
unsigned long vusk_elf_dynamic_symbol_index(const vusk* output,
                                            const vusk_link_hash_entry* entry);

// ---------------------------------------------------------------- made files

// A new, empty object of OUTPUT's target for sections the link makes
// itself; it carries no symbols.
vusk* vusk_create(const char* name, vusk* output);

// ---------------------------------------------------------------- ARM backend

// The settings the ARM emulation hands over; field order and widths are
// this interface.
struct vusk_elf32_arm_params
{
  const char* thumb_entry;
  int32_t be8;
  int32_t target1_rel;
  const char* target2;
  int32_t fix_v4bx;
  int32_t use_blx;
  int32_t vfp11_denorm_fix;
  int32_t kq19p6xx_fix;
  int32_t no_enum_size_warning;
  int32_t no_wchar_size_warning;
  int32_t pic_veneer;
  int32_t fix_cortex_a8;
  int32_t fix_arm1176;
  int32_t merge_exidx_entries;
  int32_t cmse_implib;
  void* in_implib;
};

void vusk_elf32_arm_set_target_params(vusk* output, vusk_link_info* info,
                                      vusk_elf32_arm_params* params);
void vusk_elf32_arm_use_long_plt();
// The linker-made sections (glue, GOT, the PLT of indirect functions and
// its relocations) go into STUB_FILE, which the caller places like any
// input.
bool vusk_elf32_arm_add_glue_sections_to_vusk(vusk* stub_file, vusk_link_info* info);
bool vusk_elf32_arm_get_vusk_for_interworking(vusk* stub_file, vusk_link_info* info);
void vusk_elf32_arm_set_byteswap_code(vusk_link_info* info, int be8);
void vusk_elf32_arm_set_vfp11_fix(vusk* output, vusk_link_info* info);
void vusk_elf32_arm_set_kq19p6xx_fix(vusk* output, vusk_link_info* info);
void vusk_elf32_arm_set_cortex_a8_fix(vusk* output, vusk_link_info* info);
void vusk_elf32_arm_keep_private_stub_output_sections(vusk_link_info* info);
bool vusk_elf32_arm_init_maps(vusk* file);
// Counts what FILE's relocations need of the GOT and the PLT.
bool vusk_elf32_arm_process_before_allocation(vusk* file, vusk_link_info* info);
bool vusk_elf32_arm_vfp11_erratum_scan(vusk* file, vusk_link_info* info);
bool vusk_elf32_arm_kq19p6xx_erratum_scan(vusk* file, vusk_link_info* info);
// Sizes the linker-made sections from what the scans counted.
bool vusk_elf32_arm_allocate_interworking_sections(vusk_link_info* info);
bool vusk_elf32_arm_vfp11_fix_veneer_locations(vusk* file, vusk_link_info* info);
bool vusk_elf32_arm_kq19p6xx_fix_veneer_locations(vusk* file, vusk_link_info* info);
// Code sections without unwind entries get EXIDX_CANTUNWIND entries where
// an unwinder would otherwise take the previous function's; SECTIONS are
// the code sections in address order.  True when the layout changed.
bool elf32_arm_fix_exidx_coverage(vusk_section** sections, unsigned int count,
                                  vusk_link_info* info, int merge_exidx_entries);
// Negative on failure, positive when something was removed.
int vusk_elf_discard_info(vusk* output, vusk_link_info* info);
// Negative on failure, 0 when no stub can be needed.
int elf32_arm_setup_section_lists(vusk* output, vusk_link_info* info);
// Hands over the code sections, in placement order.
void elf32_arm_next_input_section(vusk_link_info* info, vusk_section* section);
typedef vusk_section* (*vusk_arm_add_stub_section)(const char* name, vusk_section* output_section,
                                                   vusk_section* after, unsigned int alignment_power);
typedef void (*vusk_arm_relayout)();
// Sizes the long-branch and interworking stubs, calling ADD_STUB to make
// each stub section and RELAYOUT after the sizes changed, until the
// addresses settle.  The input sections' output offsets and the output
// sections' addresses must be current at each call.
bool elf32_arm_size_stubs(vusk* output, vusk* stub_file, vusk_link_info* info,
                          int64_t group_size, vusk_arm_add_stub_section add_stub,
                          vusk_arm_relayout relayout);
bool elf32_arm_build_stubs(vusk_link_info* info);
// Whether the link's definition of ENTRY is a Thumb branch target.
bool vusk_elf32_arm_is_thumb_function(vusk_link_hash_entry* entry);

#endif  // QUARN_VUSK_H
