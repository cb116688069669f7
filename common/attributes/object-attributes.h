// Build-attribute sections: how an object was built (architecture,
// floating-point conventions, type sizes), one value per numbered tag, kept
// for the processor vendor and for "gnu". Shared by both linkers.
#ifndef QUARN_COMMON_ATTRIBUTES_OBJECT_ATTRIBUTES_H
#define QUARN_COMMON_ATTRIBUTES_OBJECT_ATTRIBUTES_H

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace quarn
{

// What reading and writing attributes need of the program and its target:
// the byte order, the processor vendor's name and tag kinds, the order the
// known tags are written in, and where messages go.
struct Attribute_format
{
  bool big_endian = false;
  // The processor vendor's subsection name ("aeabi"), null when none.
  const char* proc_vendor = nullptr;
  // The argument-type bits of a processor tag.
  int (*proc_arg_type)(int tag) = nullptr;
  // The known tag written at POSITION (4 to 70); null: by number.
  int (*write_order)(int position) = nullptr;
  void (*error)(const char* format, ...) = nullptr;
  void (*warning)(const char* format, ...) = nullptr;
};

// The format of the program's current link, which every reader and writer
// below uses; each program sets where it comes from before reading.
typedef const Attribute_format& (*Attribute_format_source)();
void set_attribute_format_source(Attribute_format_source source);
const Attribute_format& attribute_format();

// Messages through the format's sinks; none is printed without one.
template<typename... Args>
void
attribute_error(const char* text, Args... args)
{
  const Attribute_format& format = attribute_format();
  if (format.error != nullptr)
    format.error(text, args...);
}

template<typename... Args>
void
attribute_warning(const char* text, Args... args)
{
  const Attribute_format& format = attribute_format();
  if (format.warning != nullptr)
    format.warning(text, args...);
}

// Argument-type bits of a tag.
enum Attribute_arg_type
{
  ATTR_TYPE_FLAG_INT_VAL = 1,
  ATTR_TYPE_FLAG_STR_VAL = 2,
  ATTR_TYPE_FLAG_NO_DEFAULT = 4,
};

enum Attribute_vendor
{
  OBJ_ATTR_PROC = 0,
  OBJ_ATTR_GNU = 1,
  OBJ_ATTR_VENDOR_COUNT = 2,
};

// Tags 0 to 70 live in an array; higher tags in an ordered map.
constexpr int NUM_KNOWN_ATTRIBUTES = 71;
// The compatibility tag, checked by verify_tag_compatibility.
constexpr int Tag_compatibility = 32;

class Attribute_entry
{
 public:
  Attribute_entry() : type_(0), int_value_(0), string_value_() { }
  Attribute_entry(int type, int int_value, const char* string_value)
    : type_(type), int_value_(int_value), string_value_(string_value ? string_value : "")
  { }

  int type() const { return this->type_; }
  void set_type(int type) { this->type_ = type; }
  int int_value() const { return this->int_value_; }
  void set_int_value(int value) { this->int_value_ = value; }
  const std::string& string_value() const { return this->string_value_; }
  void set_string_value(const std::string& value) { this->string_value_ = value; }

  bool is_default() const
  {
    return (((this->type_ & ATTR_TYPE_FLAG_INT_VAL) == 0 || this->int_value_ == 0)
            && ((this->type_ & ATTR_TYPE_FLAG_STR_VAL) == 0 || this->string_value_.empty())
            && (this->type_ & ATTR_TYPE_FLAG_NO_DEFAULT) == 0);
  }

  size_t encoded_size(int tag) const;
  void write(int tag, std::vector<unsigned char>* out) const;

  bool agrees_with(const Attribute_entry& other) const
  {
    return this->int_value_ == other.int_value_ && this->string_value_ == other.string_value_;
  }

 private:
  int type_;
  int int_value_;
  std::string string_value_;
};

class Vendor_object_attributes
{
 public:
  explicit Vendor_object_attributes(int vendor) : vendor_(vendor) { }
  Vendor_object_attributes(const Vendor_object_attributes& other);
  Vendor_object_attributes& operator=(const Vendor_object_attributes&) = delete;

  int vendor() const { return this->vendor_; }

  // The known attributes, indexed by tag.
  const Attribute_entry* known_attributes() const { return this->known_attributes_; }
  Attribute_entry* known_attributes() { return this->known_attributes_; }

  // Attributes of tags above 70, by tag.
  typedef std::map<int, std::unique_ptr<Attribute_entry>> Other_attributes;
  const Other_attributes* other_attributes() const { return &this->other_attributes_; }
  Other_attributes* other_attributes() { return &this->other_attributes_; }

  // The entry of TAG, or null when a tag above 70 has none.
  const Attribute_entry* find_attribute(int tag) const;
  Attribute_entry* find_attribute(int tag)
  {
    return const_cast<Attribute_entry*>(
        static_cast<const Vendor_object_attributes*>(this)->find_attribute(tag));
  }

  // The entry of TAG with its type set from the tag's argument type.
  Attribute_entry* new_attribute(int tag);

  size_t encoded_size() const;
  void write(std::vector<unsigned char>* out) const;

 private:
  const char* name() const;

  int vendor_;
  Attribute_entry known_attributes_[NUM_KNOWN_ATTRIBUTES];
  Other_attributes other_attributes_;
};

class Attributes_section_data
{
 public:
  // Parses SIZE bytes at VIEW (none when VIEW is null). OBJECT_NAME names the
  // input in messages about a damaged section.
  Attributes_section_data(const unsigned char* view, size_t size,
                          const char* object_name = nullptr);
  Attributes_section_data(const Attributes_section_data& other);
  Attributes_section_data& operator=(const Attributes_section_data&) = delete;

  const Vendor_object_attributes* vendor_attributes(int vendor) const
  { return this->vendor_object_attributes_[vendor].get(); }
  Vendor_object_attributes* vendor_attributes(int vendor)
  { return this->vendor_object_attributes_[vendor].get(); }

  const Attribute_entry* known_attributes(int vendor) const
  { return this->vendor_attributes(vendor)->known_attributes(); }
  Attribute_entry* known_attributes(int vendor)
  { return this->vendor_attributes(vendor)->known_attributes(); }

  // Whether parsing stopped at damaged input (already reported).
  bool is_corrupt() const { return this->is_corrupt_; }

  size_t encoded_size() const;
  void write(std::vector<unsigned char>* out) const;

  void verify_tag_compatibility(const char* name, const Attributes_section_data& input) const;

 private:
  void parse(const unsigned char* view, size_t size, const char* object_name);

  std::unique_ptr<Vendor_object_attributes> vendor_object_attributes_[OBJ_ATTR_VENDOR_COUNT];
  bool is_corrupt_ = false;
};

// The argument-type bits of TAG for VENDOR.
int attribute_arg_type(int vendor, int tag);

// 32-bit words in the byte order of the current format.
uint32_t read_target_word(const unsigned char** position);
void append_target_word(std::vector<unsigned char>* out, uint32_t value);

} // namespace quarn

#endif // QUARN_COMMON_ATTRIBUTES_OBJECT_ATTRIBUTES_H
