// Reading, encoding and checking build-attribute sections.

#include "common/attributes/object-attributes.h"

#include <libintl.h>

#include <cstring>

#include "common/dwarf/leb128.h"
#include "elf/swap.h"

#ifndef _
#define _(text) gettext(text)
#endif

namespace quarn
{

namespace
{

// Both the subsection name matched and written for the GNU vendor and the one toolchain name that
// verify_tag_compatibility accepts on an input's compatibility tag.
const char gnu_vendor_name[] = "gnu";

// Null until a program sets it; attribute_format then returns a default format: little-endian, no
// processor vendor, no write order and no message sinks.
Attribute_format_source format_source = nullptr;

// The vendor length (4), the name's NUL (1), the file-scope tag (1) and the
// file-scope size (4).
constexpr size_t vendor_overhead = 10;

// The value a tag or an integer is stored as: the unsigned 32-bit number
// that reading takes back (an integer from 2^31 up widened with sign would
// need 64 bits, which reading refuses).
uint64_t
widened(int value)
{
  // For example, -1 becomes 4294967295, five ULEB128 bytes, and parse turns that back into -1
  // through the same uint32_t cast.
  return static_cast<uint32_t>(value);
}

} // namespace

int
attribute_arg_type(int vendor, int tag)
{
  if (vendor == OBJ_ATTR_PROC)
    {
      const Attribute_format& format = attribute_format();
      // Without a processor tag-type function, every processor tag counts as integer-valued.
      return format.proc_arg_type != nullptr ? format.proc_arg_type(tag) : 1;
    }
  if (vendor == OBJ_ATTR_GNU)
    {
      if (tag == Tag_compatibility)
        return ATTR_TYPE_FLAG_INT_VAL | ATTR_TYPE_FLAG_STR_VAL;
      // Apart from the compatibility tag, odd GNU tags carry a string and even ones an integer:
      // tag 5 a string, tag 4 an integer.
      return (tag & 1) != 0 ? ATTR_TYPE_FLAG_STR_VAL : ATTR_TYPE_FLAG_INT_VAL;
    }
  // Any other vendor has no value bits, which parse treats as damage.
  return 0;
}

void
set_attribute_format_source(Attribute_format_source source)
{
  format_source = source;
}

const Attribute_format&
attribute_format()
{
  static const Attribute_format none;
  return format_source != nullptr ? format_source() : none;
}

uint32_t
read_target_word(const unsigned char** position)
{
  // Reads four bytes without a bound check, so the caller must make sure they exist; the position
  // moves past them.
  uint32_t value = attribute_format().big_endian
                       ? elf::Swap<32, true>::readval(*position)
                       : elf::Swap<32, false>::readval(*position);
  *position += 4;
  return value;
}

void
append_target_word(std::vector<unsigned char>* out, uint32_t value)
{
  unsigned char bytes[4];
  if (attribute_format().big_endian)
    elf::Swap<32, true>::writeval(bytes, value);
  else
    elf::Swap<32, false>::writeval(bytes, value);
  out->insert(out->end(), bytes, bytes + 4);
}

// Attribute_entry.

size_t
Attribute_entry::encoded_size(int tag) const
{
  // Must agree byte for byte with write, since the vendor subsection writes its size before its
  // entries. Example: tag 5 with the string "abc" takes 1 byte for the tag plus 4 for the string
  // and its NUL.
  if (this->is_default())
    return 0;
  size_t size = uleb128_length(widened(tag));
  if ((this->type_ & ATTR_TYPE_FLAG_INT_VAL) != 0)
    size += uleb128_length(widened(this->int_value_));
  if ((this->type_ & ATTR_TYPE_FLAG_STR_VAL) != 0)
    size += this->string_value_.size() + 1;
  return size;
}

void
Attribute_entry::write(int tag, std::vector<unsigned char>* out) const
{
  if (this->is_default())
    return;
  append_uleb128(out, widened(tag));
  if ((this->type_ & ATTR_TYPE_FLAG_INT_VAL) != 0)
    append_uleb128(out, widened(this->int_value_));
  if ((this->type_ & ATTR_TYPE_FLAG_STR_VAL) != 0)
    {
      out->insert(out->end(), this->string_value_.begin(), this->string_value_.end());
      out->push_back(0);
    }
}

// Vendor_object_attributes.

Vendor_object_attributes::Vendor_object_attributes(const Vendor_object_attributes& other)
  : vendor_(other.vendor_)
{
  // Known entries are copied by value; each entry of a higher tag gets its own new copy, so the
  // two objects share none.
  for (int i = 0; i < NUM_KNOWN_ATTRIBUTES; ++i)
    this->known_attributes_[i] = other.known_attributes_[i];
  for (const auto& entry : other.other_attributes_)
    this->other_attributes_[entry.first] = std::make_unique<Attribute_entry>(*entry.second);
}

const char*
Vendor_object_attributes::name() const
{
  // Null when the format names no processor vendor, which makes that vendor's encoded size 0.
  return this->vendor_ == OBJ_ATTR_PROC ? attribute_format().proc_vendor : gnu_vendor_name;
}

const Attribute_entry*
Vendor_object_attributes::find_attribute(int tag) const
{
  // A tag from 0 to 70 always yields an entry, possibly a default one; a higher tag yields null
  // when none was made.
  if (tag >= 0 && tag < NUM_KNOWN_ATTRIBUTES)
    return &this->known_attributes_[tag];
  auto it = this->other_attributes_.find(tag);
  return it == this->other_attributes_.end() ? nullptr : it->second.get();
}

Attribute_entry*
Vendor_object_attributes::new_attribute(int tag)
{
  // A known tag keeps its old values and only has its type reset; a higher tag gets a fresh
  // zero-valued entry that replaces any earlier one.
  int type = attribute_arg_type(this->vendor_, tag);
  if (tag >= 0 && tag < NUM_KNOWN_ATTRIBUTES)
    {
      this->known_attributes_[tag].set_type(type);
      return &this->known_attributes_[tag];
    }
  auto entry = std::make_unique<Attribute_entry>(type, 0, nullptr);
  Attribute_entry* result = entry.get();
  this->other_attributes_[tag] = std::move(entry);
  return result;
}

size_t
Vendor_object_attributes::encoded_size() const
{
  const char* name = this->name();
  if (name == nullptr)
    return 0;
  size_t sum = 0;
  // Tags below 4 are never counted or written.
  for (int tag = 4; tag < NUM_KNOWN_ATTRIBUTES; ++tag)
    sum += this->known_attributes_[tag].encoded_size(tag);
  for (const auto& entry : this->other_attributes_)
    sum += entry.second->encoded_size(entry.first);
  // The processor vendor's subsection is written even when it is empty.
  if (sum == 0 && this->vendor_ != OBJ_ATTR_PROC)
    return 0;
  // Example: a vendor named "aeabi" with one 2-byte entry needs 2 + 10 + 5 = 17 bytes.
  return sum + vendor_overhead + strlen(name);
}

void
Vendor_object_attributes::write(std::vector<unsigned char>* out) const
{
  // Layout: total size word, name with NUL, tag byte 1, then a size word covering that tag byte,
  // itself and the entries; with size = sum + 10 + strlen(name), size - 4 - name_size is sum + 5.
  size_t size = this->encoded_size();
  if (size == 0)
    return;
  const char* name = this->name();
  size_t name_size = strlen(name) + 1;
  append_target_word(out, static_cast<uint32_t>(size));
  out->insert(out->end(), name, name + name_size);
  out->push_back(1);
  append_target_word(out, static_cast<uint32_t>(size - 4 - name_size));

  const Attribute_format& format = attribute_format();
  for (int i = 4; i < NUM_KNOWN_ATTRIBUTES; ++i)
    {
      // Each known tag is written exactly once only when write_order maps positions 4 to 70 one to
      // one onto tags 4 to 70.
      int tag = format.write_order != nullptr ? format.write_order(i) : i;
      this->known_attributes_[tag].write(tag, out);
    }
  // The map gives higher tags in ascending order after the known ones.
  for (const auto& entry : this->other_attributes_)
    entry.second->write(entry.first, out);
}

// Attributes_section_data.

Attributes_section_data::Attributes_section_data(const unsigned char* view, size_t size,
                                                 const char* object_name)
{
  // Every vendor gets an object before parsing, so vendor_attributes never returns null, even for
  // an absent or empty section.
  for (int vendor = 0; vendor < OBJ_ATTR_VENDOR_COUNT; ++vendor)
    this->vendor_object_attributes_[vendor] = std::make_unique<Vendor_object_attributes>(vendor);
  this->parse(view, size, object_name);
}

Attributes_section_data::Attributes_section_data(const Attributes_section_data& other)
  : is_corrupt_(other.is_corrupt_)
{
  for (int vendor = 0; vendor < OBJ_ATTR_VENDOR_COUNT; ++vendor)
    this->vendor_object_attributes_[vendor] =
        std::make_unique<Vendor_object_attributes>(*other.vendor_object_attributes_[vendor]);
}

void
Attributes_section_data::parse(const unsigned char* view, size_t size, const char* object_name)
{
  // A missing section or a first byte other than the 'A' version leaves all attributes at their
  // defaults without marking the data corrupt.
  if (view == nullptr || size == 0 || view[0] != 'A')
    return;

  // Every length is checked against its container before it is used, so a
  // damaged section stops the reading instead of running past the bytes or
  // looping on a zero length.
  auto corrupt = [this, object_name]() {
    // Callers return right after this, so whatever was parsed before the damage stays in place.
    this->is_corrupt_ = true;
    attribute_error(_("%s: corrupt attributes section"),
                 object_name != nullptr ? object_name : _("<input>"));
  };

  const char* proc_name = attribute_format().proc_vendor;
  const unsigned char* const section_end = view + size;
  const unsigned char* p = view + 1;
  while (p < section_end)
    {
      const unsigned char* vendor_start = p;
      size_t remaining = static_cast<size_t>(section_end - p);
      if (remaining < 4)
        return corrupt();
      // A length past the section end is clipped: 100 with 20 bytes left becomes 20.
      size_t length = read_target_word(&p);
      if (length > remaining)
        length = remaining;
      const unsigned char* vendor_end = vendor_start + length;
      // The subsection must hold at least its size word and one byte of name.
      if (length <= 4)
        return corrupt();
      const unsigned char* name = p;
      // The vendor name must end inside its own subsection.
      const void* nul = memchr(name, 0, static_cast<size_t>(vendor_end - name));
      if (nul == nullptr)
        return corrupt();
      const char* vendor_name = reinterpret_cast<const char*>(name);
      int vendor;
      if (proc_name != nullptr && strcmp(vendor_name, proc_name) == 0)
        vendor = OBJ_ATTR_PROC;
      else if (strcmp(vendor_name, gnu_vendor_name) == 0)
        vendor = OBJ_ATTR_GNU;
      else
        {
          // Subsections of vendors other than the processor and GNU are skipped whole.
          p = vendor_end;
          continue;
        }
      Vendor_object_attributes* attributes = this->vendor_object_attributes_[vendor].get();
      p = static_cast<const unsigned char*>(nul) + 1;

      while (p < vendor_end)
        {
          const unsigned char* sub_start = p;
          size_t len;
          uint64_t tag = read_uleb128_tail(p, vendor_end, &len);
          // Tags are kept as int, so anything from 2^31 up is refused.
          if (len == 0 || tag >= (1U << 31))
            return corrupt();
          p += len;
          if (vendor_end - p < 4)
            return corrupt();
          size_t sub_size = read_target_word(&p);
          // The sub-size counts from the tag's first byte, so it must cover the tag and its size
          // word and must end inside the vendor subsection; a one-byte tag needs at least 5.
          if (sub_size < len + 4 || sub_size > static_cast<size_t>(vendor_end - sub_start))
            return corrupt();
          const unsigned char* sub_end = sub_start + sub_size;
          // Only file-scope subsections (tag 1) are read; all other scopes are skipped.
          if (tag != 1)
            {
              p = sub_end;
              continue;
            }
          while (p < sub_end)
            {
              uint64_t attr_tag = read_uleb128_tail(p, sub_end, &len);
              if (len == 0 || attr_tag >= (1U << 31))
                return corrupt();
              p += len;
              int type = attribute_arg_type(vendor, static_cast<int>(attr_tag));
              int value_bits = type & (ATTR_TYPE_FLAG_INT_VAL | ATTR_TYPE_FLAG_STR_VAL);
              // A tag with no value type leaves no way to know where its value ends.
              if (value_bits == 0)
                return corrupt();
              // A tag that appears again overwrites the earlier value.
              Attribute_entry* entry = attributes->new_attribute(static_cast<int>(attr_tag));
              if ((type & ATTR_TYPE_FLAG_INT_VAL) != 0)
                {
                  uint64_t value = read_uleb128_tail(p, sub_end, &len);
                  // Values above 32 bits are refused; the rest are stored through uint32_t, so
                  // 0xffffffff reads back as -1, matching widened.
                  if (len == 0 || value > 0xffffffffU)
                    return corrupt();
                  p += len;
                  entry->set_int_value(static_cast<int>(static_cast<uint32_t>(value)));
                }
              if ((type & ATTR_TYPE_FLAG_STR_VAL) != 0)
                {
                  // The string must end inside the file-scope subsection.
                  const void* end = memchr(p, 0, static_cast<size_t>(sub_end - p));
                  if (end == nullptr)
                    return corrupt();
                  const unsigned char* string_end = static_cast<const unsigned char*>(end);
                  entry->set_string_value(
                      std::string(reinterpret_cast<const char*>(p), string_end - p));
                  p = string_end + 1;
                }
            }
          p = sub_end;
        }
      p = vendor_end;
    }
}

size_t
Attributes_section_data::encoded_size() const
{
  size_t size = 0;
  for (const auto& vendor : this->vendor_object_attributes_)
    size += vendor->encoded_size();
  // The extra byte is the leading 'A'; when no vendor has anything to write the section is empty.
  return size == 0 ? 0 : size + 1;
}

void
Attributes_section_data::write(std::vector<unsigned char>* out) const
{
  if (this->encoded_size() == 0)
    return;
  out->push_back('A');
  for (const auto& vendor : this->vendor_object_attributes_)
    vendor->write(out);
}

void
Attributes_section_data::verify_tag_compatibility(const char* name,
                                                  const Attributes_section_data& input) const
{
  for (int vendor = 0; vendor < OBJ_ATTR_VENDOR_COUNT; ++vendor)
    {
      const Attribute_entry& in = input.known_attributes(vendor)[Tag_compatibility];
      const Attribute_entry& out = this->known_attributes(vendor)[Tag_compatibility];
      // An input claiming compatibility with any toolchain other than "gnu" is reported and stops
      // the check of the remaining vendors.
      if (in.int_value() != 0 && in.string_value() != gnu_vendor_name)
        {
          attribute_error(_("%s: must be processed by '%s' toolchain"), name,
                       in.string_value().c_str());
          return;
        }
      // Otherwise any difference from the output's tag is reported, and the check moves on to the
      // next vendor.
      if (in.int_value() == out.int_value() && in.string_value() == out.string_value())
        continue;
      attribute_error(_("%s: object tag '%d, %s' is incompatible with tag '%d, %s'"), name,
                   in.int_value(), in.string_value().c_str(), out.int_value(),
                   out.string_value().c_str());
    }
}

} // namespace quarn
