// Build-attribute sections: two sections parsed, checked for compatibility
// and merged as the ARM backend merges its inputs; the merged set must
// encode to exactly the size it announces and, when the merge reported no
// error (a link that fails writes nothing), read back to the same bytes.
// The first two bytes give the length of the first section (little-endian,
// taken modulo what is there); the rest is the second.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include "fuzz/fuzz-support.h"
#include "linker/core/errors.h"
#include "linker/input/attributes.h"
#include "common/arm/arm-attributes-merge.h"

namespace
{

std::vector<unsigned char>
encode(const quarn::Attributes_section_data& attributes)
{
  std::vector<unsigned char> bytes;
  attributes.write(&bytes);
  if (bytes.size() != attributes.encoded_size())
    abort();
  return bytes;
}

} // namespace

extern "C" int
LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  static const char* const args[] = { "-o", "/dev/null", "fuzz.o", nullptr };
  fuzz::set_up(args);
  if (size < 2)
    return 0;
  size_t first = (data[0] | (data[1] << 8)) % (size - 1);
  const unsigned char* a = data + 2;
  const unsigned char* b = a + first;
  const size_t b_size = size - 2 - first;
  fuzz::run_guarded([&]() {
    const int errors = quarn::link_diagnostics()->error_count();
    quarn::Attributes_section_data one(a, first, "one.o");
    quarn::Attributes_section_data two(b, b_size, "two.o");
    quarn::Arm_attribute_merge_options options;
    quarn::Attributes_section_data* merged = nullptr;
    quarn::Arm_attribute_merge::merge_eabi_attributes(&merged, "one.o", &one, options);
    quarn::Arm_attribute_merge::merge_eabi_attributes(&merged, "two.o", &two, options);
    std::unique_ptr<quarn::Attributes_section_data> owned(merged);
    if (merged == nullptr)
      return;
    merged->verify_tag_compatibility("two.o", two);
    std::vector<unsigned char> bytes = encode(*merged);
    if (quarn::link_diagnostics()->error_count() != errors)
      return;
    quarn::Attributes_section_data again(bytes.data(), bytes.size(), "merged");
    if (again.is_corrupt() || encode(again) != bytes)
      {
        // The merged set's bytes, for the report.
        for (unsigned char c : bytes)
          fprintf(stderr, "%02x", c);
        fprintf(stderr, "\n");
        abort();
      }
  });
  return 0;
}
