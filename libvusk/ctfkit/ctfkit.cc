// The CTF library without CTF support (see ctfkit.h).
#include "ctfkit.h"

namespace
{
// The error every call reports.
const int no_support = ECTF_NOCTFDATA;
}  // namespace

// Every opening fails: when the caller asks for the error it gets the no-support code, and no
// archive is returned, so callers must cope with null.
ctf_archive_t*
ctf_vuskopen(vusk*, int, int* error)
{
  if (error != nullptr)
    *error = no_support;
  return nullptr;
}

void
ctf_close(ctf_archive_t*)
{
}

ctf_dict_t*
ctf_create(int* error)
{
  if (error != nullptr)
    *error = no_support;
  return nullptr;
}

void
ctf_file_close(ctf_dict_t*)
{
}

int
ctf_link_add_ctf(ctf_dict_t*, ctf_archive_t*, const char*)
{
  return -1;
}

int
ctf_link(ctf_dict_t*, int)
{
  return -1;
}

int
ctf_link_add_strtab(ctf_dict_t*, ctf_link_strtab_string_f, void*)
{
  return -1;
}

int
ctf_link_shuffle_syms(ctf_dict_t*, ctf_link_iter_symbol_f, void*)
{
  return -1;
}

// Nothing is written; the reported size is zeroed so a caller reading it sees an empty result.
unsigned char*
ctf_link_write(ctf_dict_t*, size_t* size, size_t)
{
  if (size != nullptr)
    *size = 0;
  return nullptr;
}

int
ctf_errno(ctf_dict_t*)
{
  return no_support;
}

const char*
ctf_errmsg(int error)
{
  // Only the code these calls report reads as "no CTF data"; any other number reads as no support.
  return error == no_support ? "no CTF data" : "CTF is not supported";
}
