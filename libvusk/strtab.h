// An ELF string table under construction: each name stored once.
#ifndef QUARN_LIBVUSK_STRTAB_H
#define QUARN_LIBVUSK_STRTAB_H

#include <cstdint>
#include <string>
#include <unordered_map>

namespace quarn
{
namespace vusk_impl
{

class String_table
{
 public:
  String_table() { this->bytes_.push_back('\0'); }
  // The offset of NAME, added on first use; 0 for an empty or null name.
  uint32_t add(const char* name)
  {
    if (name == nullptr || *name == '\0')
      return 0;
    auto it = this->offsets_.find(name);
    if (it != this->offsets_.end())
      return it->second;
    uint32_t off = static_cast<uint32_t>(this->bytes_.size());
    this->bytes_.append(name);
    this->bytes_.push_back('\0');
    this->offsets_.emplace(name, off);
    return off;
  }
  // The offset of a NAME added before; 0 when it was not.
  uint32_t offset_of(const char* name) const
  {
    if (name == nullptr)
      return 0;
    auto it = this->offsets_.find(name);
    return it == this->offsets_.end() ? 0 : it->second;
  }
  const std::string& bytes() const { return this->bytes_; }

 private:
  std::string bytes_;
  std::unordered_map<std::string, uint32_t> offsets_;
};

}  // namespace vusk_impl
}  // namespace quarn

#endif  // QUARN_LIBVUSK_STRTAB_H
