// What the inputs' build attributes tell the ARM layer: the architecture
// the output is for, which decides whether BLX exists and which stubs
// branches need.
#include <libintl.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "common/arm/arm-attribute-types.h"
#include "common/arm/arm-attributes-merge.h"
#include "common/arm/arm-eflags.h"
#include "common/attributes/object-attributes.h"
#include "common/dwarf/leb128.h"
#include "elf/arm.h"
#include "elf/constants.h"
#include "libvusk/arm-internal.h"
#include "libvusk/internal.h"

#ifndef _
#define _(text) gettext(text)
#endif

namespace quarn
{
namespace vusk_impl
{

using namespace quarn::elf;

namespace
{

// Tag_CPU_arch and Tag_CPU_arch_profile of the file-wide "aeabi"
// attributes in SIZE bytes at P; false when there are none.
bool
read_cpu_arch(const unsigned char* p, uint64_t size, bool big, unsigned int* arch,
              unsigned int* profile)
{
  // Expects a format byte 'A', then subsections made of a 4-byte length that counts itself, a
  // NUL-terminated vendor name, and scoped attribute blocks.
  if (size < 1 || p[0] != 'A')
    return false;
  const unsigned char* end = p + size;
  p += 1;
  while (end - p >= 4)
    {
      uint32_t length = arm_get32(p, big);
      // A length under 4 or past the end makes the whole section unreadable rather than skipping
      // that subsection.
      if (length < 4 || length > static_cast<uint64_t>(end - p))
        return false;
      const unsigned char* sub_end = p + length;
      const char* vendor = reinterpret_cast<const char*>(p + 4);
      size_t vendor_length = strnlen(vendor, static_cast<size_t>(sub_end - (p + 4)));
      const unsigned char* q = p + 4 + vendor_length + 1;
      // p moves past the subsection before the vendor test, so non-"aeabi" vendors are skipped
      // whole.
      p = sub_end;
      if (q > sub_end || strcmp(vendor, "aeabi") != 0)
        continue;
      // Each block is a ULEB128 scope tag, then a 4-byte size counted from the tag; blocks with
      // other scopes are skipped by that size.
      while (sub_end - q >= 5)
        {
          size_t n;
          uint64_t scope = read_uleb128_tail(q, sub_end, &n);
          if (n == 0 || sub_end - q - static_cast<ptrdiff_t>(n) < 4)
            return false;
          uint32_t scope_size = arm_get32(q + n, big);
          if (scope_size < n + 4 || scope_size > static_cast<uint64_t>(sub_end - q))
            return false;
          const unsigned char* scope_end = q + scope_size;
          const unsigned char* a = q + n + 4;
          q = scope_end;
          if (scope != Tag_File)
            continue;
          bool found = false;
          // arm_attribute_arg_type gives the argument shape: bit 0 means a ULEB128 value and bit 1
          // a NUL-terminated string, and both may be set.
          while (a < scope_end)
            {
              uint64_t tag = read_uleb128_tail(a, scope_end, &n);
              // A truncated ULEB128 ends the scan but keeps any Tag_CPU_arch already seen.
              if (n == 0)
                return found;
              a += n;
              int type = arm_attribute_arg_type(static_cast<int>(tag));
              uint64_t value = 0;
              if ((type & 1) != 0)
                {
                  value = read_uleb128_tail(a, scope_end, &n);
                  if (n == 0)
                    return found;
                  a += n;
                }
              if ((type & 2) != 0)
                {
                  while (a < scope_end && *a != 0)
                    ++a;
                  ++a;
                }
              // The profile is stored on the side; found depends on Tag_CPU_arch alone.
              if (tag == static_cast<uint64_t>(Tag_CPU_arch))
                {
                  *arch = static_cast<unsigned int>(value);
                  found = true;
                }
              else if (tag == static_cast<uint64_t>(Tag_CPU_arch_profile))
                *profile = static_cast<unsigned int>(value);
            }
          // The first file-scope block of an aeabi subsection decides the result; later blocks and
          // subsections are never read.
          return found;
        }
    }
  return false;
}

// The merge's messages go to the program that drives the link: errors
// fail it.
void
vreport(bool error, const char* format, va_list args)
{
  // vsnprintf truncates longer messages to fit the 512-byte buffer.
  char text[512];
  vsnprintf(text, sizeof text, format, args);
  vusk_link_info* info = arm_state().info;
  // Without link info or callbacks, the message is formatted and then dropped.
  if (info == nullptr || info->callbacks == nullptr)
    return;
  // The text is passed as a %s argument, so percent signs from file names are not read as
  // directives by msg_error.
  if (error)
    info->callbacks->msg_error("%X%P: %s\n", text);
  else
    info->callbacks->msg_error("%P: warning: %s\n", text);
}

void
report_error(const char* format, ...)
{
  va_list args;
  va_start(args, format);
  vreport(true, format, args);
  va_end(args);
}

void
report_warning(const char* format, ...)
{
  va_list args;
  va_start(args, format);
  vreport(false, format, args);
  va_end(args);
}

const Attribute_format&
link_format()
{
  // One static object is refreshed on each call, so endianness follows the current output, and
  // references held earlier see the update.
  static Attribute_format format;
  vusk* output = arm_state().output;
  format.big_endian = output != nullptr && output->data->big_endian;
  format.proc_vendor = "aeabi";
  format.proc_arg_type = arm_attribute_arg_type;
  format.write_order = arm_attribute_write_order;
  format.error = report_error;
  format.warning = report_warning;
  return format;
}

}  // namespace

bool
arm_merge_attributes(vusk* input, vusk* output)
{
  Arm_link_state& st = arm_state();
  // link_format is registered before any Attributes_section_data is built below.
  set_attribute_format_source(link_format);
  const vusk_file_data* d = input->data;
  for (vusk_section* s = input->sections; s != nullptr; s = s->next)
    {
      if (s->elf_type != SHT_ARM_ATTRIBUTES || s->index >= d->shdrs.size())
        continue;
      Attributes_section_data in(section_bytes(d, s->index), d->shdrs[s->index].size,
                                 input->filename);
      Arm_attribute_merge_options options;
      const vusk_elf32_arm_params* params = st.params;
      options.wchar_size_warning = params == nullptr || params->no_wchar_size_warning == 0;
      options.enum_size_warning = params == nullptr || params->no_enum_size_warning == 0;
      // The merge receives the address of the released pointer and may replace the object;
      // st.attributes takes ownership of the result again.
      Attributes_section_data* merged = st.attributes.release();
      Arm_attribute_merge::merge_eabi_attributes(&merged, input->filename, &in, options);
      st.attributes.reset(merged);
      // The first input's section carries the merged attributes; the
      // others drop out.
      if (st.attributes_section == nullptr)
        st.attributes_section = s;
      else
        s->flags |= SEC_EXCLUDE;
      // The merge is serialised again after every input, so the kept section's size and
      // made_contents match the merge so far; with nothing merged, they are empty.
      std::vector<unsigned char> bytes;
      if (st.attributes != nullptr)
        st.attributes->write(&bytes);
      vusk_section* kept = st.attributes_section;
      kept->size = bytes.size();
      kept->owner->data->made_contents[kept] = std::move(bytes);
    }
  // The output takes the first EABI version; a later input of another is
  // an error.
  uint32_t flags = input->data->e_flags;
  // Inputs with e_flags of 0 leave the flags unset; the message prints flags >> 24, so 0x05000000
  // reports version 5.
  if (!st.flags_set)
    {
      if (flags != 0)
        {
          output->data->e_flags = flags & EF_ARM_EABIMASK;
          st.flags_set = true;
        }
    }
  else if (arm_eabi_versions_conflict(flags, output->data->e_flags))
    report_error(_("Source object %s has EABI version %d but output has EABI version %d."),
                 input->filename, static_cast<int>(flags >> 24),
                 static_cast<int>(output->data->e_flags >> 24));
  // Returns true even after a conflict; the error reaches the link through the callback.
  return true;
}

void
arm_finish_flags(vusk* output)
{
  Arm_link_state& st = arm_state();
  // Tag_ABI_VFP_args from the merged file-wide attributes, or 0 when no input had any, is folded
  // into e_flags together with be8.
  int vfp_args = st.attributes != nullptr
                     ? st.attributes->known_attributes(OBJ_ATTR_PROC)[Tag_ABI_VFP_args].int_value()
                     : 0;
  output->data->e_flags = arm_output_flags(output->data->e_flags, st.be8, true, vfp_args);
}

void
arm_note_attributes(vusk* file)
{
  Arm_link_state& st = arm_state();
  const vusk_file_data* d = file->data;
  for (vusk_section* s = file->sections; s != nullptr; s = s->next)
    {
      if (s->elf_type != SHT_ARM_ATTRIBUTES || s->index >= d->shdrs.size())
        continue;
      // Sections without a readable Tag_CPU_arch leave the state untouched.
      unsigned int arch = 0, profile = 0;
      if (!read_cpu_arch(section_bytes(d, s->index), d->shdrs[s->index].size, d->big_endian,
                         &arch, &profile))
        continue;
      // The newest architecture an input needs is the output's.
      if (!st.cpu_arch_known || arch > st.cpu_arch)
        {
          // The profile comes from whichever file gave the highest arch; an equal arch keeps the
          // earlier profile.
          st.cpu_arch = arch;
          st.cpu_arch_profile = profile;
        }
      st.cpu_arch_known = true;
    }
}

}  // namespace vusk_impl
}  // namespace quarn
