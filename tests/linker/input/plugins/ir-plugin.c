/* A test plugin for the linker-plugin interface. It claims files of a
   small made-up intermediate form, "QPLUG" text:

     QPLUG
     def NAME [hidden|protected|internal] [comdat=KEY] : C definition
     weakdef / undef / weakundef / common NAME ...
     code : C text emitted whatever the resolutions
     nosyms                      (claim without reporting symbols)

   either as a file of its own or as the contents of a ".qplug" section of
   an ELF object. Once all symbols are read it asks for the resolutions,
   writes the C of every definition that prevails, compiles it for ARM and
   adds the object to the link. Everything it sees goes to a log, so a test
   can check what the linker told it.

   Options (--plugin-opt): log=FILE, tag=NAME, api=1|2|3, claim=0,
   keep=1, probe=1, order=SEC,SEC..., segment=SEC, messages=1, error=1,
   fatal=1, lib=NAME, libdir=DIR, late-add=1.  */

#include <errno.h>
#include <spawn.h>
#include <stdarg.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#include "linker-plugin.h"

/* Passed to posix_spawnp so the compiler runs with the linker's own environment. */
extern char **environ;

/* Fixed table sizes: claims past MAX_FILES are declined, symbol and "code" lines past MAX_SYMS are
   dropped, and sections past MAX_SECTIONS are not noted. */
#define MAX_FILES 64
#define MAX_SYMS 64
#define MAX_SECTIONS 16

/* Per-symbol data kept beside the ldp_symbol at the same index of ir_file. */
struct ir_symbol
{
  char *code; /* C text, or NULL */
};

/* One claimed input. syms and extra are parallel arrays indexed by symbol, and nsyms counts the
   filled slots of both. */
struct ir_file
{
  char name[512];
  /* The linker's handle for this input, kept so the symbols can be fetched again after all symbols
     are read. */
  void *handle;
  int nsyms;
  /* Set by a "nosyms" line: the file is still claimed and compiled, but add_symbols is never
     called for it. */
  int nosyms;
  struct ldp_symbol syms[MAX_SYMS];
  struct ir_symbol extra[MAX_SYMS];
  /* Bodies of "code" lines, written out whatever the resolutions. */
  char *always[MAX_SYMS];
  int nalways;
};

/* Filled by claim_file_handler in claim order and walked by all_symbols_read_handler. */
static struct ir_file files[MAX_FILES];
static int nfiles;
/* Each file can contribute one source and one object, hence twice MAX_FILES; cleanup_handler
   unlinks every entry. */
static char *generated[MAX_FILES * 2];
static int ngenerated;

/* ordered and ordered_rank are parallel: entry k is a section and its place in the order= list. */
static struct ldp_section ordered[MAX_SECTIONS];
static int ordered_rank[MAX_SECTIONS];
static int nordered;
static struct ldp_section segment_sections[MAX_SECTIONS];
static int nsegment;

static const char *log_name;
static const char *tag = "plugin";
static int api = 3;
static int claim_enabled = 1;
static int keep_files;
static int probe;
static const char *order_list;
static const char *segment_section;
static int messages;
static int error_message;
static int fatal_message;
static const char *lib_name;
static const char *lib_dir;
static int late_add;
/* The handle of the most recent claim, reused by the probes that run after all symbols are read. */
static void *last_handle;

/* Entry points from the transfer vector; each stays NULL unless onload meets its tag. */
static ldp_message message;
static ldp_add_symbols add_symbols;
static ldp_get_symbols get_symbols_v1;
static ldp_get_symbols get_symbols_v2;
static ldp_get_symbols get_symbols_v3;
static ldp_add_input_file add_input_file;
static ldp_add_input_library add_input_library;
static ldp_set_extra_library_path set_extra_library_path;
static ldp_get_view get_view;
static ldp_get_input_file get_input_file;
static ldp_release_input_file release_input_file;
static ldp_get_input_section_count get_section_count;
static ldp_get_input_section_type get_section_type;
static ldp_get_input_section_name get_section_name;
static ldp_get_input_section_contents get_section_contents;
static ldp_get_input_section_alignment get_section_alignment;
static ldp_get_input_section_size get_section_size;
static ldp_update_section_order update_section_order;
static ldp_allow_section_ordering allow_section_ordering;
static ldp_allow_unique_segment_for_sections allow_unique_segment;
static ldp_unique_segment_for_sections unique_segment;
static ldp_get_wrap_symbols get_wrap_symbols;

/* Opens and closes the log on every call, so each line reaches the file before the next call into
   the linker. The tag prefix tells apart several instances sharing one log. Nothing is written
   until log= has been parsed. */
static void
logf_ (const char *format, ...)
{
  FILE *f;
  va_list args;
  if (log_name == NULL)
    return;
  f = fopen (log_name, "a");
  if (f == NULL)
    return;
  fprintf (f, "%s ", tag);
  va_start (args, format);
  vfprintf (f, format, args);
  va_end (args);
  fputc ('\n', f);
  fclose (f);
}

/* Returns a NUL-terminated heap copy of LEN bytes; the text need not be terminated itself. */
static char *
copy_text (const char *start, size_t len)
{
  char *s = malloc (len + 1);
  memcpy (s, start, len);
  s[len] = '\0';
  return s;
}

/* Parses QPLUG text of LEN bytes into FILE.  */
static void
parse_ir (struct ir_file *file, const char *text, size_t len)
{
  const char *p = text;
  const char *end = text + len;
  /* Skip the magic line.  */
  while (p < end && *p != '\n')
    ++p;
  /* On entry to each pass p points at the newline ending the previous line (or at end), and the
     ++p below steps over it. With a trailing newline the last pass sees an empty line at end and
     stops. */
  while (p < end)
    {
      const char *line;
      const char *eol;
      const char *colon;
      char *head;
      char *word;
      char *save;
      struct ldp_symbol *sym;

      ++p;
      line = p;
      while (p < end && *p != '\n')
        ++p;
      eol = p;
      if (eol == line)
        continue;
      /* Only the first colon splits the line, so the C text after it may hold colons of its own. */
      colon = memchr (line, ':', eol - line);
      /* Copied because strtok_r writes NULs into the string it splits. */
      head = copy_text (line, (colon ? colon : eol) - line);
      word = strtok_r (head, " \t", &save);
      if (word == NULL)
        {
          free (head);
          continue;
        }
      if (strcmp (word, "nosyms") == 0)
        {
          file->nosyms = 1;
          free (head);
          continue;
        }
      if (strcmp (word, "code") == 0)
        {
          if (colon && file->nalways < MAX_SYMS)
            file->always[file->nalways++] = copy_text (colon + 1, eol - colon - 1);
          free (head);
          continue;
        }
      /* Further symbol lines are ignored once the table is full. */
      if (file->nsyms >= MAX_SYMS)
        {
          free (head);
          continue;
        }
      /* The slot is cleared first, so resolution, size and other unset fields start at zero. An
         unknown kind or a missing name below leaves nsyms unchanged and the slot is reused by the
         next line. */
      sym = &file->syms[file->nsyms];
      memset (sym, 0, sizeof *sym);
      if (strcmp (word, "def") == 0)
        sym->def = LDPK_DEF;
      else if (strcmp (word, "weakdef") == 0)
        sym->def = LDPK_WEAKDEF;
      else if (strcmp (word, "undef") == 0)
        sym->def = LDPK_UNDEF;
      else if (strcmp (word, "weakundef") == 0)
        sym->def = LDPK_WEAKUNDEF;
      else if (strcmp (word, "common") == 0)
        sym->def = LDPK_COMMON;
      else
        {
          free (head);
          continue;
        }
      word = strtok_r (NULL, " \t", &save);
      if (word == NULL)
        {
          free (head);
          continue;
        }
      /* Names and comdat keys are heap copies kept for the life of the process, since the linker
         reads them through syms. */
      sym->name = strdup (word);
      sym->version = NULL;
      sym->comdat_key = NULL;
      sym->visibility = LDPV_DEFAULT;
      /* Later words set visibility, comdat key or size in any order; unknown words are skipped.
         size= goes through strtoull base 0, so "size=0x10" gives 16. */
      while ((word = strtok_r (NULL, " \t", &save)) != NULL)
        {
          if (strcmp (word, "hidden") == 0)
            sym->visibility = LDPV_HIDDEN;
          else if (strcmp (word, "protected") == 0)
            sym->visibility = LDPV_PROTECTED;
          else if (strcmp (word, "internal") == 0)
            sym->visibility = LDPV_INTERNAL;
          else if (strncmp (word, "comdat=", 7) == 0)
            sym->comdat_key = strdup (word + 7);
          else if (strncmp (word, "size=", 5) == 0)
            sym->size = strtoull (word + 5, NULL, 0);
        }
      /* For "def f hidden : int f(void){return 1;}" this stores " int f(void){return 1;}", emitted
         only if f prevails. */
      file->extra[file->nsyms].code = colon ? copy_text (colon + 1, eol - colon - 1) : NULL;
      ++file->nsyms;
      free (head);
    }
}

/* Any status outside the four listed gives "?". */
static const char *
status_name (enum ldp_status status)
{
  switch (status)
    {
    case LDPS_OK:
      return "OK";
    case LDPS_NO_SYMS:
      return "NO_SYMS";
    case LDPS_BAD_HANDLE:
      return "BAD_HANDLE";
    case LDPS_ERR:
      return "ERR";
    }
  return "?";
}

/* Checks the section queries on the ELF object being offered.  */
static void
probe_sections (const struct ldp_input_file *in, unsigned int count)
{
  unsigned int i;
  struct ldp_section bad;
  unsigned int type;
  char *name = NULL;
  enum ldp_status status;

  /* Logs the type, alignment, size and contents of a section named exactly ".qplug.probe", so a
     test can compare them with the object. */
  for (i = 0; i < count; ++i)
    {
      struct ldp_section sec = { in->handle, i };
      const unsigned char *contents;
      size_t len;
      unsigned int align;
      uint64_t size;
      /* The name comes back as a heap string and is freed below. */
      if (get_section_name (sec, &name) != LDPS_OK)
        continue;
      if (strcmp (name, ".qplug.probe") == 0)
        {
          get_section_type (sec, &type);
          get_section_alignment (sec, &align);
          get_section_size (sec, &size);
          get_section_contents (sec, &contents, &len);
          logf_ ("probe %s type=%u align=%u size=%llu len=%zu contents=%.*s", name, type,
                 align, (unsigned long long) size, len, (int) len, (const char *) contents);
        }
      free (name);
      name = NULL;
    }
  /* An index past the sections and a handle never handed out.  */
  bad.handle = in->handle;
  /* With count sections the valid indexes are 0..count-1, so count is the first index past the
     end. */
  bad.shndx = count;
  status = get_section_type (bad, &type);
  logf_ ("probe past-end type %s", status_name (status));
  status = get_section_name (bad, &name);
  logf_ ("probe past-end name %s", status_name (status));
  /* The handle is shifted by 1000 and the index set to 1, so only the handle is at fault. */
  bad.handle = (void *) ((uintptr_t) in->handle + 1000);
  bad.shndx = 1;
  status = get_section_size (bad, &(uint64_t){ 0 });
  logf_ ("probe stale size %s", status_name (status));
  status = get_section_count (bad.handle, &type);
  logf_ ("probe stale count %s", status_name (status));
}

/* Notes the sections named in order= and segment= of the ELF object being
   offered; the linker orders them once all symbols are read.  */
static void
note_sections (const struct ldp_input_file *in, unsigned int count)
{
  unsigned int i;
  /* Every section of the object is checked against both the order= list and the segment= name. */
  for (i = 0; i < count; ++i)
    {
      struct ldp_section sec = { in->handle, i };
      char *name = NULL;
      if (get_section_name (sec, &name) != LDPS_OK)
        continue;
      if (order_list != NULL && nordered < MAX_SECTIONS)
        {
          /* The rank is the name's place in the list.  */
          const char *p = order_list;
          int rank = 0;
          size_t n = strlen (name);
          /* Walks the comma-separated list, counting entries. With order=.text.b,.text.a, a
             section .text.a matches the second entry and gets rank 1. */
          while (p != NULL && *p)
            {
              const char *comma = strchr (p, ',');
              size_t l = comma ? (size_t) (comma - p) : strlen (p);
              /* Comparing lengths first makes the match exact: name .text.a (7 bytes) does not
                 match entry .text.ab (8 bytes). */
              if (l == n && strncmp (p, name, n) == 0)
                {
                  ordered[nordered] = sec;
                  ordered_rank[nordered++] = rank;
                  break;
                }
              ++rank;
              p = comma ? comma + 1 : NULL;
            }
        }
      /* Sections matching segment= are kept in discovery order for unique_segment. */
      if (segment_section != NULL && strcmp (name, segment_section) == 0
          && nsegment < MAX_SECTIONS)
        segment_sections[nsegment++] = sec;
      free (name);
    }
}

/* Reads an unsigned field of SIZE bytes in the object's byte order.  */
static uint64_t
elf_field (const unsigned char *p, int size, int big)
{
  uint64_t v = 0;
  int i;
  /* Byte i of the value comes from the front in little-endian order and from the back in
     big-endian. For bytes 12 34 and size 2: little-endian gives 0x3412, big-endian 0x1234. */
  for (i = 0; i < size; ++i)
    v |= (uint64_t) p[big ? size - 1 - i : i] << (8 * i);
  return v;
}

/* Finds the ".qplug" section of an ELF object in VIEW itself, for hosts
   that offer no section queries.  */
static const char *
find_qplug_section (const unsigned char *view, uint64_t size, size_t *len)
{
  int is64, big;
  uint64_t shoff, shentsize, shnum, shstrndx, stroff, strsize, i;
  /* view[4] is the ELF class byte (1 for 32-bit, 2 for 64-bit) and view[5] the data byte, where 2
     means big-endian. At least 64 bytes are needed to read the 64-bit header. */
  if (size < 64 || view[4] < 1 || view[4] > 2)
    return NULL;
  is64 = view[4] == 2;
  big = view[5] == 2;
  /* Reads e_shoff, e_shentsize, e_shnum and e_shstrndx at their standard offsets for each class. */
  shoff = elf_field (view + (is64 ? 0x28 : 0x20), is64 ? 8 : 4, big);
  shentsize = elf_field (view + (is64 ? 0x3a : 0x2e), 2, big);
  shnum = elf_field (view + (is64 ? 0x3c : 0x30), 2, big);
  shstrndx = elf_field (view + (is64 ? 0x3e : 0x32), 2, big);
  /* Entries must be at least the standard header size, the name-table index must exist and the
     whole table must fit. For size 1000, shoff 600 and shentsize 64, at most 400/64 = 6 headers
     fit. */
  if (shentsize < (is64 ? 64u : 40u) || shstrndx >= shnum || shoff > size
      || shnum > (size - shoff) / shentsize)
    return NULL;
/* Helpers read sh_offset and sh_size from a header at their offsets for the class. */
#define SHDR(n) (view + shoff + (n) * shentsize)
#define SH_OFFSET(h) elf_field ((h) + (is64 ? 0x18 : 0x10), is64 ? 8 : 4, big)
#define SH_SIZE(h) elf_field ((h) + (is64 ? 0x20 : 0x14), is64 ? 8 : 4, big)
  stroff = SH_OFFSET (SHDR (shstrndx));
  strsize = SH_SIZE (SHDR (shstrndx));
  /* The section-name table must lie inside the view before any name is read from it. */
  if (stroff > size || strsize > size - stroff)
    return NULL;
  /* Index 0 is the ELF null section and is skipped. */
  for (i = 1; i < shnum; ++i)
    {
      const unsigned char *h = SHDR (i);
      uint64_t name = elf_field (h, 4, big);
      uint64_t off = SH_OFFSET (h), sz = SH_SIZE (h);
      /* Comparing 7 bytes includes the terminating NUL, so only ".qplug" matches and
         ".qplug.probe" does not. */
      if (name + 7 > strsize || memcmp (view + stroff + name, ".qplug", 7) != 0)
        continue;
      /* A matching section whose data runs past the view ends the search with NULL instead of
         trying further sections. */
      if (off > size || sz > size - off)
        return NULL;
      *len = (size_t) sz;
      return (const char *) view + off;
    }
#undef SHDR
#undef SH_OFFSET
#undef SH_SIZE
  return NULL;
}

static enum ldp_status
claim_file_handler (const struct ldp_input_file *in, int *claimed)
{
  const void *view = NULL;
  const char *text = NULL;
  size_t len = 0;
  struct ir_file *file;
  unsigned int count = 0;

  /* Archive members arrive with a non-zero offset and are logged as NAME@OFFSET. */
  if (in->offset > 0)
    logf_ ("offer %s@%lld", in->name, (long long) in->offset);
  else
    logf_ ("offer %s", in->name);
  if (get_view (in->handle, &view) != LDPS_OK || view == NULL)
    return LDPS_ERR;

  /* Three sources of QPLUG text are tried in turn: the file itself when it starts with the magic
     line, an ELF .qplug section found by reading the headers when the host offers no section
     queries, or the same section found through the section queries. Anything else is left
     unclaimed. */
  if (in->filesize >= 6 && memcmp (view, "QPLUG\n", 6) == 0)
    {
      text = view;
      len = (size_t) in->filesize;
    }
  else if (in->filesize >= 4 && memcmp (view, "\177ELF", 4) == 0
           && get_section_count == NULL)
    text = find_qplug_section (view, (uint64_t) in->filesize, &len);
  else if (in->filesize >= 4 && memcmp (view, "\177ELF", 4) == 0
           && get_section_count (in->handle, &count) == LDPS_OK)
    {
      unsigned int i;
      /* The probes and the section notes run before the .qplug search, so ordering and segment
         requests also come from objects without QPLUG text. */
      if (probe)
        probe_sections (in, count);
      note_sections (in, count);
      /* The search stops at the first section named exactly ".qplug". */
      for (i = 0; i < count && text == NULL; ++i)
        {
          struct ldp_section sec = { in->handle, i };
          char *name = NULL;
          const unsigned char *contents;
          size_t clen;
          if (get_section_name (sec, &name) != LDPS_OK)
            continue;
          if (strcmp (name, ".qplug") == 0
              && get_section_contents (sec, &contents, &clen) == LDPS_OK)
            {
              text = (const char *) contents;
              len = clen;
            }
          free (name);
        }
    }
  /* Returning OK with *claimed untouched lets the linker treat the file as usual. */
  if (text == NULL || !claim_enabled || nfiles >= MAX_FILES)
    return LDPS_OK;

  file = &files[nfiles++];
  memset (file, 0, sizeof *file);
  snprintf (file->name, sizeof file->name, "%s", in->name);
  /* Replaces the plain name, so a member of "lib.a" at offset 1234 is recorded as "lib.a@1234". */
  if (in->offset > 0)
    snprintf (file->name, sizeof file->name, "%s@%lld", in->name, (long long) in->offset);
  file->handle = in->handle;
  parse_ir (file, text, len);
  *claimed = 1;
  /* Claimed files keep the text length only for parsing; the view is not kept. */
  last_handle = in->handle;
  logf_ ("claim %s syms=%d", file->name, file->nosyms ? 0 : file->nsyms);
  if (!file->nosyms)
    {
      /* Symbols are offered twice for the same handle. A line is logged only when the first call
         is not OK or the repeat is not ERR, so the usual outcome leaves nothing in the log. */
      enum ldp_status status = add_symbols (in->handle, file->nsyms, file->syms);
      enum ldp_status again = add_symbols (in->handle, file->nsyms, file->syms);
      if (status != LDPS_OK || again != LDPS_ERR)
        logf_ ("add_symbols %s then %s", status_name (status), status_name (again));
    }
  return LDPS_OK;
}

/* Runs the ARM compiler on SRC into OBJ; no shell is involved.  */
static int
compile (const char *src, const char *obj)
{
  /* Each argument is its own argv entry, so a path with spaces reaches the compiler unsplit. */
  char *argv[] = { "clang", "--target=arm-linux-gnueabihf", "-mfloat-abi=hard", "-O1",
                   "-fno-common", "-c", (char *) src, "-o", (char *) obj, NULL };
  pid_t pid;
  int status;
  if (posix_spawnp (&pid, "clang", NULL, NULL, argv, environ) != 0)
    return 0;
  if (waitpid (pid, &status, 0) < 0)
    return 0;
  /* Only a normal exit with status 0 counts as success; a spawn failure, wait failure or signal
     gives 0. */
  return WIFEXITED (status) && WEXITSTATUS (status) == 0;
}

static int
prevails (int resolution)
{
  /* Any other resolution, such as preempted, resolved or unknown, drops the symbol's C text. */
  return resolution == LDPR_PREVAILING_DEF || resolution == LDPR_PREVAILING_DEF_IRONLY
         || resolution == LDPR_PREVAILING_DEF_IRONLY_EXP;
}

static int
compare_rank (const void *a, const void *b)
{
  int ia = *(const int *) a;
  int ib = *(const int *) b;
  /* Sorts indexes by ascending rank. qsort is not stable, so sections with the same rank may come
     out in either order. */
  return ordered_rank[ia] - ordered_rank[ib];
}

static enum ldp_status
all_symbols_read_handler (void)
{
  int i, j;
  uint64_t nwrap = 0;
  const char **wrap = NULL;
  enum ldp_status status;
  unsigned int count;
  const void *view;

  logf_ ("all-symbols-read");
  /* A host without the wrap query counts as ERR and nothing is logged. */
  status = get_wrap_symbols ? get_wrap_symbols (&nwrap, &wrap) : LDPS_ERR;
  if (status == LDPS_OK)
    {
      char line[512] = "";
      /* Names are joined with spaces; the buffer bounds keep the line to 511 characters, cutting
         off any names past that. */
      for (i = 0; i < (int) nwrap; ++i)
        {
          strncat (line, " ", sizeof line - strlen (line) - 1);
          strncat (line, wrap[i], sizeof line - strlen (line) - 1);
        }
      logf_ ("wrap %llu%s", (unsigned long long) nwrap, line);
      /* Only the array is freed; the names in it are left alone. */
      free (wrap);
    }
  if (probe)
    {
      /* Section queries belong to claim handlers; handles must be real.  */
      logf_ ("probe outside-claim count %s",
             status_name (get_section_count (last_handle, &count)));
      logf_ ("probe stale view %s",
             status_name (get_view ((void *) ((uintptr_t) last_handle + 1000), &view)));
      logf_ ("probe stale symbols %s",
             status_name (get_symbols_v3 ((void *) ((uintptr_t) last_handle + 1000), 0,
                                          NULL)));
      /* Without any earlier claim there is no handle to query, and only the three probes above
         run. */
      if (last_handle != NULL)
        {
          struct ldp_input_file in;
          /* Link-time optimisers read claimed files without holding them
             first; the view must stay readable afterwards.  */
          const void *unheld = NULL;
          status = get_view (last_handle, &unheld);
          logf_ ("probe unheld view %s magic=%.5s", status_name (status),
                 status == LDPS_OK ? (const char *) unheld : "");
          status = get_input_file (last_handle, &in);
          logf_ ("probe input-file %s fd-ok=%d", status_name (status),
                 status == LDPS_OK && in.fd >= 0);
          /* The held view and the release are exercised only when get_input_file succeeded. */
          if (status == LDPS_OK)
            {
              status = get_view (last_handle, &view);
              logf_ ("probe view %s magic=%.5s", status_name (status),
                     status == LDPS_OK ? (const char *) view : "");
              logf_ ("probe release %s", status_name (release_input_file (last_handle)));
              if (unheld != NULL)
                logf_ ("probe unheld view after release magic=%.5s", (const char *) unheld);
            }
        }
    }
  if (messages)
    {
      logf_ ("message info %s", status_name (message (LDPL_INFO, "%s: info %d", tag, 1)));
      logf_ ("message warning %s",
             status_name (message (LDPL_WARNING, "%s: warning %d", tag, 2)));
    }
  if (error_message)
    logf_ ("message error %s", status_name (message (LDPL_ERROR, "%s: error %d", tag, 3)));
  /* The return value is not used; earlier log lines are already on disk because logf_ closes the
     file each time. */
  if (fatal_message)
    message (LDPL_FATAL, "%s: fatal %d", tag, 4);

  /* Sections are passed to update_section_order sorted by their place in order=, not by discovery. */
  if (nordered > 0)
    {
      int idx[MAX_SECTIONS];
      struct ldp_section list[MAX_SECTIONS];
      for (i = 0; i < nordered; ++i)
        idx[i] = i;
      /* idx is sorted rather than ordered itself, so ordered and ordered_rank stay aligned. */
      qsort (idx, nordered, sizeof idx[0], compare_rank);
      for (i = 0; i < nordered; ++i)
        list[i] = ordered[idx[i]];
      logf_ ("order %d %s", nordered, status_name (update_section_order (list, nordered)));
    }
  /* Every section matching segment= goes in one call, in discovery order. */
  if (nsegment > 0)
    logf_ ("segment %d %s", nsegment,
           status_name (unique_segment ("qseg", 5 /* PF_R | PF_X */, 0x10000,
                                        segment_sections, nsegment)));

  for (i = 0; i < nfiles; ++i)
    {
      struct ir_file *file = &files[i];
      char src[600], obj[600];
      FILE *out;
      int wrote = 0;
      /* api=1 and api=2 pick those versions; any other value, including the 0 from a non-numeric
         api=, picks the third. */
      ldp_get_symbols get = api == 1 ? get_symbols_v1 : api == 2 ? get_symbols_v2
                                                                  : get_symbols_v3;
      /* Hosts without the third version answer through the second.  */
      if (get == NULL)
        get = get_symbols_v2;
      /* Fills the resolution of each symbol in file->syms in place, and the loop below logs them
         by number. */
      status = get (file->handle, file->nsyms, file->syms);
      logf_ ("get_symbols v%d %s %s", api, file->name, status_name (status));
      for (j = 0; j < file->nsyms; ++j)
        logf_ ("resolution %s %d", file->syms[j].name, file->syms[j].resolution);

      /* Names are relative to the working directory; with tag "plugin" the first file gives
         qp-plugin-0.c and qp-plugin-0.o. */
      snprintf (src, sizeof src, "qp-%s-%d.c", tag, i);
      snprintf (obj, sizeof obj, "qp-%s-%d.o", tag, i);
      out = fopen (src, "w");
      if (out == NULL)
        return LDPS_ERR;
      for (j = 0; j < file->nalways; ++j)
        {
          fprintf (out, "%s\n", file->always[j]);
          wrote = 1;
        }
      for (j = 0; j < file->nsyms; ++j)
        if (file->extra[j].code != NULL && prevails (file->syms[j].resolution))
          {
            fprintf (out, "%s\n", file->extra[j].code);
            wrote = 1;
          }
      fclose (out);
      /* The source is recorded even when empty, so cleanup removes it too. */
      generated[ngenerated++] = strdup (src);
      /* A file with no "code" lines and no prevailing definitions adds nothing to the link. */
      if (!wrote)
        continue;
      /* A failed compile is reported through the linker and that file is skipped; the remaining
         files are still handled. */
      if (!compile (src, obj))
        {
          message (LDPL_ERROR, "%s: cannot compile %s", tag, src);
          continue;
        }
      /* The object is recorded only once compiled, just before it is handed to the linker. */
      generated[ngenerated++] = strdup (obj);
      logf_ ("add %s %s", obj, status_name (add_input_file (obj)));
    }
  if (lib_name != NULL)
    {
      /* The extra search path is set first so the library can be found in it. */
      if (lib_dir != NULL)
        set_extra_library_path (lib_dir);
      logf_ ("add-lib %s %s", lib_name, status_name (add_input_library (lib_name)));
    }
  return LDPS_OK;
}

static enum ldp_status
new_input_handler (const struct ldp_input_file *in)
{
  logf_ ("new-input %s", in->name);
  /* Files can only be added while all symbols are read.  */
  if (late_add)
    logf_ ("late add %s", status_name (add_input_file ("late.o")));
  /* Returns OK whatever the late add answered. */
  return LDPS_OK;
}

static enum ldp_status
cleanup_handler (void)
{
  int i;
  logf_ ("cleanup");
  /* With keep=1 the generated .c and .o files stay for inspection. */
  if (!keep_files)
    for (i = 0; i < ngenerated; ++i)
      unlink (generated[i]);
  return LDPS_OK;
}

static void
parse_option (const char *opt)
{
  /* Recognises one option per call. Valued options keep heap copies in the static fields, flags
     must match exactly (claim=1 does nothing), and unknown options are ignored. */
  if (strncmp (opt, "log=", 4) == 0)
    log_name = strdup (opt + 4);
  else if (strncmp (opt, "tag=", 4) == 0)
    tag = strdup (opt + 4);
  else if (strncmp (opt, "api=", 4) == 0)
    api = atoi (opt + 4);
  else if (strcmp (opt, "claim=0") == 0)
    claim_enabled = 0;
  else if (strcmp (opt, "keep=1") == 0)
    keep_files = 1;
  else if (strcmp (opt, "probe=1") == 0)
    probe = 1;
  else if (strncmp (opt, "order=", 6) == 0)
    order_list = strdup (opt + 6);
  else if (strncmp (opt, "segment=", 8) == 0)
    segment_section = strdup (opt + 8);
  else if (strcmp (opt, "messages=1") == 0)
    messages = 1;
  else if (strcmp (opt, "error=1") == 0)
    error_message = 1;
  else if (strcmp (opt, "fatal=1") == 0)
    fatal_message = 1;
  else if (strncmp (opt, "lib=", 4) == 0)
    lib_name = strdup (opt + 4);
  else if (strncmp (opt, "libdir=", 7) == 0)
    lib_dir = strdup (opt + 7);
  else if (strcmp (opt, "late-add=1") == 0)
    late_add = 1;
}

enum ldp_status
onload (struct ldp_transfer_entry *tv)
{
  struct ldp_transfer_entry *p;
  int entries = 0;
  /* -1 and "" mark values the vector did not supply. */
  int api_version = -1, linker_version = -1, output = -1;
  const char *output_name = "";
  char options[512] = "";
  char tags[512] = "";
  ldp_register_claim_file reg_claim = NULL;
  ldp_register_all_symbols_read reg_all = NULL;
  ldp_register_cleanup reg_cleanup = NULL;
  ldp_register_new_input reg_new = NULL;

  /* Walks the vector up to and including the LDPT_NULL entry, so entries counts the terminator
     too. */
  for (p = tv;; ++p)
    {
      char num[16];
      ++entries;
      /* Records every tag number in vector order, joined with commas, including unknown tags and
         the terminator. */
      snprintf (num, sizeof num, "%s%d", tags[0] ? "," : "", (int) p->tag);
      strncat (tags, num, sizeof tags - strlen (tags) - 1);
      switch (p->tag)
        {
        case LDPT_NULL:
          /* The terminator is handled like any entry, and the loop ends after the switch. */
          break;
        case LDPT_API_VERSION:
          api_version = p->tv_u.val;
          break;
        case LDPT_LINKER_VERSION:
          linker_version = p->tv_u.val;
          break;
        case LDPT_LINKER_OUTPUT:
          output = p->tv_u.val;
          break;
        case LDPT_OUTPUT_NAME:
          output_name = p->tv_u.string;
          break;
        case LDPT_OPTION:
          /* Options are applied as they are met, and also joined with commas for the log line
             below. */
          parse_option (p->tv_u.string);
          if (options[0])
            strncat (options, ",", sizeof options - strlen (options) - 1);
          strncat (options, p->tv_u.string, sizeof options - strlen (options) - 1);
          break;
        case LDPT_MESSAGE:
          message = p->tv_u.message;
          break;
        case LDPT_REGISTER_CLAIM_FILE_HOOK:
          reg_claim = p->tv_u.register_claim_file;
          break;
        case LDPT_REGISTER_ALL_SYMBOLS_READ_HOOK:
          reg_all = p->tv_u.register_all_symbols_read;
          break;
        case LDPT_REGISTER_CLEANUP_HOOK:
          reg_cleanup = p->tv_u.register_cleanup;
          break;
        case LDPT_REGISTER_NEW_INPUT_HOOK:
          reg_new = p->tv_u.register_new_input;
          break;
        case LDPT_ADD_SYMBOLS:
          add_symbols = p->tv_u.add_symbols;
          break;
        case LDPT_GET_SYMBOLS:
          get_symbols_v1 = p->tv_u.get_symbols;
          break;
        case LDPT_GET_SYMBOLS_V2:
          get_symbols_v2 = p->tv_u.get_symbols;
          break;
        case LDPT_GET_SYMBOLS_V3:
          get_symbols_v3 = p->tv_u.get_symbols;
          break;
        case LDPT_ADD_INPUT_FILE:
          add_input_file = p->tv_u.add_input_file;
          break;
        case LDPT_ADD_INPUT_LIBRARY:
          add_input_library = p->tv_u.add_input_library;
          break;
        case LDPT_SET_EXTRA_LIBRARY_PATH:
          set_extra_library_path = p->tv_u.set_extra_library_path;
          break;
        case LDPT_GET_VIEW:
          get_view = p->tv_u.get_view;
          break;
        case LDPT_GET_INPUT_FILE:
          get_input_file = p->tv_u.get_input_file;
          break;
        case LDPT_RELEASE_INPUT_FILE:
          release_input_file = p->tv_u.release_input_file;
          break;
        case LDPT_GET_INPUT_SECTION_COUNT:
          get_section_count = p->tv_u.get_input_section_count;
          break;
        case LDPT_GET_INPUT_SECTION_TYPE:
          get_section_type = p->tv_u.get_input_section_type;
          break;
        case LDPT_GET_INPUT_SECTION_NAME:
          get_section_name = p->tv_u.get_input_section_name;
          break;
        case LDPT_GET_INPUT_SECTION_CONTENTS:
          get_section_contents = p->tv_u.get_input_section_contents;
          break;
        case LDPT_GET_INPUT_SECTION_ALIGNMENT:
          get_section_alignment = p->tv_u.get_input_section_alignment;
          break;
        case LDPT_GET_INPUT_SECTION_SIZE:
          get_section_size = p->tv_u.get_input_section_size;
          break;
        case LDPT_UPDATE_SECTION_ORDER:
          update_section_order = p->tv_u.update_section_order;
          break;
        case LDPT_ALLOW_SECTION_ORDERING:
          allow_section_ordering = p->tv_u.allow_section_ordering;
          break;
        case LDPT_ALLOW_UNIQUE_SEGMENT_FOR_SECTIONS:
          allow_unique_segment = p->tv_u.allow_unique_segment_for_sections;
          break;
        case LDPT_UNIQUE_SEGMENT_FOR_SECTIONS:
          unique_segment = p->tv_u.unique_segment_for_sections;
          break;
        case LDPT_GET_WRAP_SYMBOLS:
          get_wrap_symbols = p->tv_u.get_wrap_symbols;
          break;
        default:
          break;
        }
      if (p->tag == LDPT_NULL)
        break;
    }

  /* Logging waits until the whole vector is read, since logf_ writes nothing before a log= option
     is parsed. */
  logf_ ("onload api=%d version=%d output=%d name=%s entries=%d options=%s", api_version,
         linker_version, output, output_name, entries, options);
  logf_ ("tags %s", tags);
  /* Hooks are registered only after every option is parsed, so each handler sees the final
     settings. */
  if (reg_claim)
    reg_claim (claim_file_handler);
  if (reg_all)
    reg_all (all_symbols_read_handler);
  if (reg_cleanup)
    reg_cleanup (cleanup_handler);
  if (reg_new)
    reg_new (new_input_handler);
  /* Ordering and unique-segment support are requested only when the matching option was given. */
  if (order_list != NULL)
    allow_section_ordering ();
  if (segment_section != NULL)
    allow_unique_segment ();
  return LDPS_OK;
}
