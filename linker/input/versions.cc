/*
 * Builds the table that maps a version index to a version name for a shared object's dynamic
 * symbols, by walking its verdef and verneed sections. Each section is a chain of fixed-size
 * records linked by relative next offsets, and every field is read through get in the file's byte
 * order. A verdef record gives one name through its first auxiliary record, while a verneed record
 * carries a chain of auxiliary records that each give one name. Every offset and name is
 * bounds-checked before use; the first bad record is reported through object_error and ends that
 * walk, and the entries already stored by set_version are kept.
 */
#include "linker/input/versions.h"

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "linker/core/errors.h"
#include "linker/core/quarn.h"

namespace quarn
{

namespace
{

// Reads an unsigned WIDTH-byte field at P in either byte order; widths here are 2 or 4. The bytes
// 01 02 give 0x0102 big-endian and 0x0201 little-endian.
template<bool big_endian>
uint32_t
get(const unsigned char* p, int width)
{
  uint32_t v = 0;
  for (int i = 0; i < width; ++i)
    {
      int k = big_endian ? i : width - 1 - i;
      v = (v << 8) | p[k];
    }
  return v;
}

void
object_error(const std::string& object_name, const char* format, ...)
  QUARN_PRINTF_FORMAT(2, 3);

// Formats the message into a fixed buffer, so vsnprintf cuts off text past 255 characters, then
// reports it prefixed with the object's name.
void
object_error(const std::string& object_name, const char* format, ...)
{
  char buffer[256];
  va_list args;
  va_start(args, format);
  std::vsnprintf(buffer, sizeof buffer, format, args);
  va_end(args);
  report_error("%s: %s", object_name.c_str(), buffer);
}

// The name at OFFSET, or null when its NUL is not inside the table.
const char*
name_at(const char* names, size_t names_size, uint32_t offset)
{
  if (offset >= names_size)
    return nullptr;
  if (std::memchr(names + offset, '\0', names_size - offset) == nullptr)
    return nullptr;
  return names + offset;
}

// Whether a record of LEN bytes at OFFSET lies inside a section of SIZE.
bool
fits(uint64_t offset, uint64_t len, size_t size)
{
  // Written as a subtraction so OFFSET + LEN cannot wrap: with OFFSET 10, LEN 20 and SIZE 25, the
  // test 20 <= 15 fails. The first test keeps SIZE - OFFSET from underflowing.
  return offset <= size && len <= size - offset;
}

void
set_version(const std::string& object_name, std::vector<const char*>* map, unsigned int index,
            const char* name)
{
  // Grows the map with null slots as needed, so index 5 in an empty map gives six entries, five
  // still null. A slot that is already set is reported and then overwritten by the later name.
  if (index >= map->size())
    map->resize(index + 1, nullptr);
  if ((*map)[index] != nullptr)
    object_error(object_name, _("duplicate definition for version %u"), index);
  (*map)[index] = name;
}

} // namespace

template<bool big_endian>
void
make_version_map(const std::string& object_name, const unsigned char* verdef,
                 size_t verdef_size, unsigned int verdef_info, const unsigned char* verneed,
                 size_t verneed_size, unsigned int verneed_info, const char* names,
                 size_t names_size, std::vector<const char*>* version_map)
{
  // With neither section there is nothing to map, and *VERSION_MAP is left untouched.
  if (verdef == nullptr && verneed == nullptr)
    return;
  // The counts come from the file; reserve no more than the sections hold.
  size_t defs = verdef != nullptr ? verdef_info : 0;
  size_t needs = verneed != nullptr ? verneed_info : 0;
  // A verdef record is 20 bytes and a verneed record 16, so a section holds no more records than
  // its size divided by those; the reserve allows ten names per verneed record.
  if (defs > verdef_size / 20)
    defs = verdef_size / 20;
  if (needs > verneed_size / 16)
    needs = verneed_size / 16;
  version_map->reserve(defs + 10 * needs);

  if (verdef != nullptr)
    {
      // OFF is 64-bit, so adding a 32-bit vd_aux or vd_next to it cannot wrap before fits checks
      // the result.
      uint64_t off = 0;
      for (unsigned int i = 0; i < verdef_info; ++i)
        {
          if (!fits(off, 20, verdef_size))
            {
              object_error(object_name, _("verdef vd_next field out of range: %u"),
                           static_cast<unsigned int>(off));
              break;
            }
          const unsigned char* p = verdef + off;
          // Per the ELF verdef layout, vd_version is at 0, vd_ndx at 4, vd_cnt at 6, vd_aux at 12
          // and vd_next at 16.
          unsigned int version = get<big_endian>(p, 2);
          if (version != 1)
            {
              object_error(object_name, _("unexpected verdef version %u"), version);
              break;
            }
          unsigned int ndx = get<big_endian>(p + 4, 2);
          unsigned int cnt = get<big_endian>(p + 6, 2);
          if (cnt == 0)
            {
              object_error(object_name, _("verdef vd_cnt field too small: %u"), cnt);
              break;
            }
          // Only the first verdaux is read: 8 bytes at vd_aux past the record, holding the
          // version's own name. The other vd_cnt entries are not visited.
          uint32_t aux = get<big_endian>(p + 12, 4);
          if (!fits(off + aux, 8, verdef_size))
            {
              object_error(object_name, _("verdef vd_aux field out of range: %u"), aux);
              break;
            }
          uint32_t name_off = get<big_endian>(verdef + off + aux, 4);
          const char* name = name_at(names, names_size, name_off);
          if (name == nullptr)
            {
              object_error(object_name, _("verdaux vda_name field out of range: %u"), name_off);
              break;
            }
          set_version(object_name, version_map, ndx, name);
          uint32_t next = get<big_endian>(p + 16, 4);
          // A zero vd_next ends the chain, even when fewer than verdef_info records have been
          // read.
          if (next == 0)
            break;
          // A next record outside the section is an error only when the count says more records
          // follow; the last record may point anywhere.
          if (!fits(off + next, 20, verdef_size) && i + 1 < verdef_info)
            {
              object_error(object_name, _("verdef vd_next field out of range: %u"), next);
              break;
            }
          off += next;
        }
    }

  if (verneed != nullptr)
    {
      uint64_t off = 0;
      for (unsigned int i = 0; i < verneed_info; ++i)
        {
          if (!fits(off, 16, verneed_size))
            {
              object_error(object_name, _("verneed vn_next field out of range: %u"),
                           static_cast<unsigned int>(off));
              break;
            }
          const unsigned char* p = verneed + off;
          // vn_version is at 0, vn_cnt at 2, vn_aux at 8 and vn_next at 12. Each vernaux is 16
          // bytes, with vna_other at 6, vna_name at 8 and vna_next at 12. Unlike the verdef walk,
          // a bad version here returns at once.
          unsigned int version = get<big_endian>(p, 2);
          if (version != 1)
            {
              object_error(object_name, _("unexpected verneed version %u"), version);
              return;
            }
          unsigned int cnt = get<big_endian>(p + 2, 2);
          uint32_t aux = get<big_endian>(p + 8, 4);
          uint64_t aoff = off + aux;
          bool bad = false;
          for (unsigned int j = 0; j < cnt; ++j)
            {
              // AOFF is measured from the section start, but the message for a later entry gives
              // its distance from the verneed record.
              if (!fits(aoff, 16, verneed_size))
                {
                  if (j == 0)
                    object_error(object_name, _("verneed vn_aux field out of range: %u"), aux);
                  else
                    object_error(object_name, _("verneed vna_next field out of range: %u"),
                                 static_cast<unsigned int>(aoff - off));
                  bad = true;
                  break;
                }
              const unsigned char* a = verneed + aoff;
              unsigned int other = get<big_endian>(a + 6, 2);
              uint32_t name_off = get<big_endian>(a + 8, 4);
              const char* name = name_at(names, names_size, name_off);
              if (name == nullptr)
                {
                  object_error(object_name, _("vernaux vna_name field out of range: %u"),
                               name_off);
                  bad = true;
                  break;
                }
              // vna_other is the version index that symbols use to refer to this needed name.
              set_version(object_name, version_map, other, name);
              uint32_t anext = get<big_endian>(a + 12, 4);
              // vna_next is relative to the current vernaux, so it is added to AOFF rather than to
              // OFF.
              if (anext == 0)
                break;
              aoff += anext;
            }
          // A bad auxiliary record ends the whole verneed walk, not just this record's chain.
          if (bad)
            break;
          uint32_t next = get<big_endian>(p + 12, 4);
          if (next == 0)
            break;
          if (!fits(off + next, 16, verneed_size) && i + 1 < verneed_info)
            {
              object_error(object_name, _("verneed vn_next field out of range: %u"), next);
              break;
            }
          off += next;
        }
    }
}

// Both byte orders are instantiated here because the template is defined only in this file.
template void make_version_map<false>(const std::string&, const unsigned char*, size_t,
                                      unsigned int, const unsigned char*, size_t, unsigned int,
                                      const char*, size_t, std::vector<const char*>*);
template void make_version_map<true>(const std::string&, const unsigned char*, size_t,
                                     unsigned int, const unsigned char*, size_t, unsigned int,
                                     const char*, size_t, std::vector<const char*>*);

} // namespace quarn
