// ctfkit: reading, linking and writing CTF type sections.  This build
// carries no CTF support: opening finds no CTF data, so a link never
// creates a container, and every other call fails harmlessly.
#ifndef QUARN_CTFKIT_H
#define QUARN_CTFKIT_H

#include <cstddef>
#include <cstdint>

#include "vusk.h"

// The error of an open that found no CTF section.
#define ECTF_NOCTFDATA 1008

struct ctf_archive;
struct ctf_dict;
typedef ctf_archive ctf_archive_t;
typedef ctf_dict ctf_dict_t;

// One string of the output string table, and one output symbol.
typedef const char* (*ctf_link_strtab_string_f)(uint32_t* offset, void* arg);
struct ctf_link_sym
{
  const char* name;
  size_t st_shndx;
  int st_type;
  uint64_t st_value;
};
typedef ctf_link_sym* (*ctf_link_iter_symbol_f)(ctf_link_sym* dest, void* arg);

ctf_archive_t* ctf_vuskopen(vusk* file, int flags, int* error);
void ctf_close(ctf_archive_t* archive);
ctf_dict_t* ctf_create(int* error);
void ctf_file_close(ctf_dict_t* dict);
int ctf_link_add_ctf(ctf_dict_t* dict, ctf_archive_t* archive, const char* name);
int ctf_link(ctf_dict_t* dict, int flags);
int ctf_link_add_strtab(ctf_dict_t* dict, ctf_link_strtab_string_f next, void* arg);
int ctf_link_shuffle_syms(ctf_dict_t* dict, ctf_link_iter_symbol_f next, void* arg);
// The written section in a new block (free()), or null.
unsigned char* ctf_link_write(ctf_dict_t* dict, size_t* size, size_t threshold);
int ctf_errno(ctf_dict_t* dict);
const char* ctf_errmsg(int error);

#endif  // QUARN_CTFKIT_H
