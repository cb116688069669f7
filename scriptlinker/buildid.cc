// The build-id note: its size by style, the section made for it after the
// inputs are open, and its contents, computed from the written output
// (MD5 or SHA-1), read from the random source, or given in hex.
#include "scriptlinker/buildid.h"

#include <fcntl.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "common/hexbytes.h"
#include "common/md5.h"
#include "common/sha1.h"
#include "scriptlinker/emul/arm-emulation.h"
#include "scriptlinker/emulation.h"
#include "scriptlinker/inputs.h"
#include "scriptlinker/messages.h"

namespace quarn::kestrin
{

// Opened read-only by the "uuid" style; build_id_generate fails when it cannot be opened or when
// it yields fewer bytes than the descriptor needs.
const char* build_id_random_source = "/dev/urandom";

namespace
{

// The note header is three 4-byte words (namesz, descsz, type) then "GNU" with its terminator, so
// the descriptor starts at byte 16.
constexpr size_t note_header_size = 16;
constexpr uint32_t nt_gnu_build_id = 3;

// Stores V as four bytes, most significant first when BIG_ENDIAN: 3 becomes 00 00 00 03 big-endian
// and 03 00 00 00 little-endian.
void put_word(unsigned char* p, uint32_t v, bool big_endian)
{
  for (int i = 0; i < 4; ++i)
    p[i] = static_cast<unsigned char>(v >> (8 * (big_endian ? 3 - i : i)));
}

// The output's own target decides the byte order; without one the link-wide setting is used.
bool output_big_endian(const vusk* output)
{
  return output->target != nullptr ? output->target->big_endian : link_info.big_endian;
}

// Runs the checksum walk into a digest of the utility library.
template <typename State, void (*begin)(State*), void (*update)(const void*, size_t, State*),
          void* (*finish)(State*, void*)>
bool digest(vusk* output, build_id_checksum_fn checksum, unsigned char* descriptor)
{
  State state;
  begin(&state);
  // The library's checksum walk feeds each chunk of the output through ADD into the one state; a
  // failed walk returns false with DESCRIPTOR left unwritten.
  auto add = [](const void* bytes, size_t n, void* context) { update(bytes, n, static_cast<State*>(context)); };
  if (!checksum(output, add, &state))
    return false;
  finish(&state, descriptor);
  return true;
}

char*& style_slot()
{
  // The style is kept in the ARM emulation settings, picked by whether the current emulation is
  // armelfb_linux_eabi_emulation; a reference is returned so callers can free and clear it.
  return arm_settings(current_emulation == &armelfb_linux_eabi_emulation).build_id_style;
}

} // namespace

size_t build_id_size(const char* style)
{
  // No style asked for gives 0, the same as an invalid one.
  if (style == nullptr)
    return 0;
  if (strcmp(style, "md5") == 0 || strcmp(style, "uuid") == 0)
    return 16;
  if (strcmp(style, "sha1") == 0)
    return 20;
  std::string bytes;
  // A "0x" style gives as many bytes as parse_hex_bytes yields for the rest; text that does not
  // parse gives 0.
  if (strncmp(style, "0x", 2) == 0 && parse_hex_bytes(style + 2, &bytes))
    return bytes.size();
  return 0;
}

bool build_id_setup(vusk* file, const char* style)
{
  size_t size = build_id_size(style);
  // A zero size means an unknown style, so the link goes on with no note.
  if (size == 0) {
    msg_error(_("%P: warning: unrecognized --build-id style ignored\n"));
    return false;
  }
  vusk_section* note = vusk_make_section_with_flags(
      file, ".note.gnu.build-id",
      SEC_ALLOC | SEC_LOAD | SEC_READONLY | SEC_DATA | SEC_HAS_CONTENTS | SEC_IN_MEMORY | SEC_LINKER_CREATED);
  if (note == nullptr) {
    msg_error(_("%P: warning: cannot create .note.gnu.build-id section, --build-id ignored\n"));
    return false;
  }
  note->alignment_power = 2;
  note->elf_type = 7;  // SHT_NOTE
  note->elf_flags = 2; // SHF_ALLOC
  // A 4-byte aligned note of header plus descriptor: for "sha1", 16 + 20 = 36 bytes.
  note->size = size + note_header_size;
  // Registers build_id_write with the style, so the note is filled once the output has been
  // written.
  vusk_elf_set_build_id(library_link.output_bfd, style, note, build_id_write);
  return true;
}

bool build_id_generate(vusk* output, const char* style, build_id_checksum_fn checksum, unsigned char* descriptor,
                       size_t size)
{
  if (strcmp(style, "md5") == 0)
    return digest<md5_state, md5_begin, md5_update, md5_end>(output, checksum, descriptor);
  if (strcmp(style, "sha1") == 0)
    return digest<sha1_state, sha1_begin, sha1_update, sha1_end>(output, checksum, descriptor);
  // "uuid" needs exactly SIZE bytes from the random source; a short read counts as failure.
  if (strcmp(style, "uuid") == 0) {
    int fd = open(build_id_random_source, O_RDONLY);
    if (fd < 0)
      return false;
    ssize_t n = read(fd, descriptor, size);
    close(fd);
    return n == static_cast<ssize_t>(size);
  }
  std::string bytes;
  // A hex style must parse to exactly SIZE bytes, the count build_id_size gave; no other style is
  // handled.
  if (strncmp(style, "0x", 2) == 0 && parse_hex_bytes(style + 2, &bytes) && bytes.size() == size) {
    memcpy(descriptor, bytes.data(), size);
    return true;
  }
  kestrin_unreachable();
}

bool build_id_write(vusk* output)
{
  vusk_section* note = vusk_elf_build_id_section(output);
  const char* style = vusk_elf_build_id_style(output);
  // Nothing was set up, which is not an error.
  if (note == nullptr || style == nullptr)
    return true;
  // A note with no output section, placed in the absolute section, or excluded gets a warning, and
  // the link still succeeds.
  if (note->output_section == nullptr || vusk_is_abs_section(note->output_section) ||
      (note->flags & SEC_EXCLUDE) != 0) {
    msg_error(_("%P: warning: .note.gnu.build-id section discarded, --build-id ignored\n"));
    return true;
  }
  size_t size = build_id_size(style);
  // The buffer spans the whole section as sized in setup and starts zeroed, so bytes past the
  // descriptor stay zero.
  std::vector<unsigned char> bytes(note->size, 0);
  if (bytes.size() < size + note_header_size)
    kestrin_unreachable();
  bool big_endian = output_big_endian(output);
  // namesz 4 covers "GNU" and its terminator; descsz is the section size less the 16-byte header.
  put_word(&bytes[0], 4, big_endian);
  put_word(&bytes[4], static_cast<uint32_t>(note->size - note_header_size), big_endian);
  put_word(&bytes[8], nt_gnu_build_id, big_endian);
  memcpy(&bytes[12], "GNU", 4);
  // A descriptor that could not be computed is no identity: the link
  // fails rather than ship a note of zeros.
  vusk_set_error(vusk_error_no_error);
  // The library error was cleared just before, so a set error after a failure means the checksum
  // walk failed; otherwise the failure came from the random source.
  if (!build_id_generate(output, style, vusk_elf_checksum_contents, &bytes[note_header_size], size)) {
    if (vusk_get_error() != vusk_error_no_error)
      msg_error(_("%X%P: cannot compute the --build-id=%s note: %E\n"), style);
    else
      msg_error(_("%X%P: cannot compute the --build-id=%s note: short read from %s\n"), style,
                build_id_random_source);
    // Cleared again so the reported error does not carry into later library calls.
    vusk_set_error(vusk_error_no_error);
    return false;
  }
  // The contents are stored in the in-memory section and also written straight into the file at
  // the note's place, since the output is already written.
  if (!vusk_set_section_contents(note->owner, note, bytes.data(), 0, bytes.size()))
    return false;
  return vusk_seek(output, note->output_section->filepos + note->output_offset) &&
         vusk_bwrite(bytes.data(), bytes.size(), output) == bytes.size();
}

void build_id_after_open()
{
  // A reference, so that on failure the style is freed and nulled and later steps see no build-id.
  char*& style = style_slot();
  if (style == nullptr)
    return;
  vusk* home = nullptr;
  // The note goes into the first object of the user's; the linker's own
  // stub file is none.
  for (input_file_stmt* f = loaded_files; f != nullptr && home == nullptr; f = f->next_loaded) {
    vusk* lib = lib_of(f);
    // A candidate must be an ELF object with sections that is neither dynamic nor linker-created,
    // and must not come from a just-symbols input.
    if (lib != nullptr && !f->flags.symbols_only && lib->target != nullptr &&
        lib->target->flavour == vusk_target_elf_flavour && lib->format == vusk_object && (lib->flags & (VUSK_DYNAMIC | VUSK_LINKER_CREATED)) == 0 &&
        lib->sections != nullptr)
      home = lib;
  }
  if (home == nullptr || !build_id_setup(home, style)) {
    free(style);
    style = nullptr;
  }
}

} // namespace quarn::kestrin
