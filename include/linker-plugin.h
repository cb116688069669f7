/* The linker-plugin interface: a plugin is a shared library that exports
   "onload"; the linker calls it once with a transfer vector of tagged
   values and callbacks, terminated by LDPT_NULL.  Tag numbers, status
   codes, record layouts and callback signatures are fixed by the published
   interface: a plugin built against any header that follows it loads
   unchanged.  Plain C, usable from C and C++.  */
#ifndef QUARN_INCLUDE_LINKER_PLUGIN_H
#define QUARN_INCLUDE_LINKER_PLUGIN_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Status codes of every callback and handler.  */
enum ldp_status
{
  LDPS_OK = 0,
  LDPS_NO_SYMS = 1,
  LDPS_BAD_HANDLE = 2,
  LDPS_ERR = 3
};

/* Transfer-vector tags.  Tag 17 is not offered by this linker.  */
enum ldp_tag
{
  LDPT_NULL = 0,
  LDPT_API_VERSION = 1,
  LDPT_LINKER_VERSION = 2, /* major * 100 + minor */
  LDPT_LINKER_OUTPUT = 3,
  LDPT_OPTION = 4,
  LDPT_REGISTER_CLAIM_FILE_HOOK = 5,
  LDPT_REGISTER_ALL_SYMBOLS_READ_HOOK = 6,
  LDPT_REGISTER_CLEANUP_HOOK = 7,
  LDPT_ADD_SYMBOLS = 8,
  LDPT_GET_SYMBOLS = 9,
  LDPT_ADD_INPUT_FILE = 10,
  LDPT_MESSAGE = 11,
  LDPT_GET_INPUT_FILE = 12,
  LDPT_RELEASE_INPUT_FILE = 13,
  LDPT_ADD_INPUT_LIBRARY = 14,
  LDPT_OUTPUT_NAME = 15,
  LDPT_SET_EXTRA_LIBRARY_PATH = 16,
  LDPT_GET_VIEW = 18,
  LDPT_GET_INPUT_SECTION_COUNT = 19,
  LDPT_GET_INPUT_SECTION_TYPE = 20,
  LDPT_GET_INPUT_SECTION_NAME = 21,
  LDPT_GET_INPUT_SECTION_CONTENTS = 22,
  LDPT_UPDATE_SECTION_ORDER = 23,
  LDPT_ALLOW_SECTION_ORDERING = 24,
  LDPT_GET_SYMBOLS_V2 = 25,
  LDPT_ALLOW_UNIQUE_SEGMENT_FOR_SECTIONS = 26,
  LDPT_UNIQUE_SEGMENT_FOR_SECTIONS = 27,
  LDPT_GET_SYMBOLS_V3 = 28,
  LDPT_GET_INPUT_SECTION_ALIGNMENT = 29,
  LDPT_GET_INPUT_SECTION_SIZE = 30,
  LDPT_REGISTER_NEW_INPUT_HOOK = 31,
  LDPT_GET_WRAP_SYMBOLS = 32
};

/* Kind of output (LDPT_LINKER_OUTPUT).  */
enum ldp_output_file_type
{
  LDPO_REL = 0,
  LDPO_EXEC = 1,
  LDPO_DYN = 2,
  LDPO_PIE = 3
};

/* Message levels (LDPT_MESSAGE).  */
enum ldp_level
{
  LDPL_INFO = 0,
  LDPL_WARNING = 1,
  LDPL_ERROR = 2,
  LDPL_FATAL = 3
};

/* Symbol kinds.  */
enum ldp_symbol_kind
{
  LDPK_DEF = 0,
  LDPK_WEAKDEF = 1,
  LDPK_UNDEF = 2,
  LDPK_WEAKUNDEF = 3,
  LDPK_COMMON = 4
};

/* Symbol visibilities.  */
enum ldp_symbol_visibility
{
  LDPV_DEFAULT = 0,
  LDPV_PROTECTED = 1,
  LDPV_INTERNAL = 2,
  LDPV_HIDDEN = 3
};

/* How the linker resolved a symbol of a claimed file.  */
enum ldp_symbol_resolution
{
  LDPR_UNKNOWN = 0,
  LDPR_UNDEF = 1,
  LDPR_PREVAILING_DEF = 2,
  LDPR_PREVAILING_DEF_IRONLY = 3,
  LDPR_PREEMPTED_REG = 4,
  LDPR_PREEMPTED_IR = 5,
  LDPR_RESOLVED_IR = 6,
  LDPR_RESOLVED_EXEC = 7,
  LDPR_RESOLVED_DYN = 8,
  LDPR_PREVAILING_DEF_IRONLY_EXP = 9
};

/* A file offered to a claim-file handler, or returned by
   LDPT_GET_INPUT_FILE.  */
struct ldp_input_file
{
  const char *name;
  int fd;
  int64_t offset;
  int64_t filesize;
  void *handle;
};

/* One symbol of a claimed file.  */
struct ldp_symbol
{
  char *name;
  char *version;
  int def;        /* enum ldp_symbol_kind */
  int visibility; /* enum ldp_symbol_visibility */
  uint64_t size;
  char *comdat_key;
  int resolution; /* enum ldp_symbol_resolution, filled by the linker */
};

/* One section of an input object: the object's handle and the section's
   index in it.  */
struct ldp_section
{
  const void *handle;
  unsigned int shndx;
};

/* Handlers a plugin registers.  */
typedef enum ldp_status (*ldp_claim_file_handler) (const struct ldp_input_file *file,
                                                   int *claimed);
typedef enum ldp_status (*ldp_all_symbols_read_handler) (void);
typedef enum ldp_status (*ldp_cleanup_handler) (void);
typedef enum ldp_status (*ldp_new_input_handler) (const struct ldp_input_file *file);

/* Callbacks the linker offers.  */
typedef enum ldp_status (*ldp_register_claim_file) (ldp_claim_file_handler handler);
typedef enum ldp_status (*ldp_register_all_symbols_read) (ldp_all_symbols_read_handler handler);
typedef enum ldp_status (*ldp_register_cleanup) (ldp_cleanup_handler handler);
typedef enum ldp_status (*ldp_register_new_input) (ldp_new_input_handler handler);
typedef enum ldp_status (*ldp_add_symbols) (void *handle, int nsyms,
                                            const struct ldp_symbol *syms);
typedef enum ldp_status (*ldp_get_input_file) (const void *handle,
                                               struct ldp_input_file *file);
typedef enum ldp_status (*ldp_get_view) (const void *handle, const void **viewp);
typedef enum ldp_status (*ldp_release_input_file) (const void *handle);
typedef enum ldp_status (*ldp_get_symbols) (const void *handle, int nsyms,
                                            struct ldp_symbol *syms);
typedef enum ldp_status (*ldp_add_input_file) (const char *pathname);
typedef enum ldp_status (*ldp_add_input_library) (const char *libname);
typedef enum ldp_status (*ldp_set_extra_library_path) (const char *path);
typedef enum ldp_status (*ldp_message) (int level, const char *format, ...);
typedef enum ldp_status (*ldp_get_input_section_count) (const void *handle,
                                                        unsigned int *count);
typedef enum ldp_status (*ldp_get_input_section_type) (const struct ldp_section section,
                                                       unsigned int *type);
typedef enum ldp_status (*ldp_get_input_section_name) (const struct ldp_section section,
                                                       char **section_name);
typedef enum ldp_status (*ldp_get_input_section_contents) (const struct ldp_section section,
                                                           const unsigned char **contents,
                                                           size_t *len);
typedef enum ldp_status (*ldp_update_section_order) (const struct ldp_section *section_list,
                                                     unsigned int num_sections);
typedef enum ldp_status (*ldp_allow_section_ordering) (void);
typedef enum ldp_status (*ldp_allow_unique_segment_for_sections) (void);
typedef enum ldp_status (*ldp_unique_segment_for_sections) (
    const char *segment_name, uint64_t segment_flags, uint64_t segment_alignment,
    const struct ldp_section *section_list, unsigned int num_sections);
typedef enum ldp_status (*ldp_get_input_section_alignment) (const struct ldp_section section,
                                                            unsigned int *addralign);
typedef enum ldp_status (*ldp_get_input_section_size) (const struct ldp_section section,
                                                       uint64_t *secsize);
typedef enum ldp_status (*ldp_get_wrap_symbols) (uint64_t *num_symbols,
                                                 const char ***wrap_symbol_list);

/* One transfer-vector entry: a tag and a pointer-sized value.  */
struct ldp_transfer_entry
{
  enum ldp_tag tag;
  union
  {
    int val;
    const char *string;
    ldp_register_claim_file register_claim_file;
    ldp_register_all_symbols_read register_all_symbols_read;
    ldp_register_cleanup register_cleanup;
    ldp_register_new_input register_new_input;
    ldp_add_symbols add_symbols;
    ldp_get_input_file get_input_file;
    ldp_get_view get_view;
    ldp_release_input_file release_input_file;
    ldp_get_symbols get_symbols;
    ldp_add_input_file add_input_file;
    ldp_add_input_library add_input_library;
    ldp_set_extra_library_path set_extra_library_path;
    ldp_message message;
    ldp_get_input_section_count get_input_section_count;
    ldp_get_input_section_type get_input_section_type;
    ldp_get_input_section_name get_input_section_name;
    ldp_get_input_section_contents get_input_section_contents;
    ldp_update_section_order update_section_order;
    ldp_allow_section_ordering allow_section_ordering;
    ldp_allow_unique_segment_for_sections allow_unique_segment_for_sections;
    ldp_unique_segment_for_sections unique_segment_for_sections;
    ldp_get_input_section_alignment get_input_section_alignment;
    ldp_get_input_section_size get_input_section_size;
    ldp_get_wrap_symbols get_wrap_symbols;
  } tv_u;
};

/* The entry point every plugin exports under the name "onload".  */
typedef enum ldp_status (*ldp_onload) (struct ldp_transfer_entry *tv);

#ifdef __cplusplus
}
#endif

#endif /* QUARN_INCLUDE_LINKER_PLUGIN_H */
