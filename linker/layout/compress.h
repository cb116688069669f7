// Debug output sections written zlib-compressed under
// --compress-debug-sections.
#ifndef QUARN_LINKER_LAYOUT_COMPRESS_H
#define QUARN_LINKER_LAYOUT_COMPRESS_H

#include <cstdint>
#include <string>
#include <vector>

#include "linker/output/output.h"

namespace quarn
{

class General_options;

// The contents are assembled uncompressed in the postprocessing buffer and
// deflated once they are complete.
class Output_compressed_section : public Output_section
{
 public:
  Output_compressed_section(const General_options* options, const char* name, uint32_t type,
                            uint64_t flags)
    : Output_section(name, type, flags), options_(options)
  {
    this->set_requires_postprocessing();
  }

  void set_final_data_size() override;

 protected:
  void do_write(Mapped_output_file* file) override;

 private:
  const General_options* options_;
  // The header and the deflated data; empty when the section stays
  // uncompressed.
  std::vector<unsigned char> compressed_;
  // The ".zdebug" name of the legacy form.
  std::string new_name_;
};

} // namespace quarn

#endif // QUARN_LINKER_LAYOUT_COMPRESS_H
