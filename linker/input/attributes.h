// quarn's side of build attributes: the format of its link for the shared
// attribute model, and the output section that writes the merged ones.
#ifndef QUARN_LINKER_INPUT_ATTRIBUTES_H
#define QUARN_LINKER_INPUT_ATTRIBUTES_H

#include <cstdint>

#include "common/attributes/object-attributes.h"
#include "linker/output/output.h"

namespace quarn
{

// The merged attributes written as the output's attributes section.
class Output_attributes_section_data : public Output_section_data
{
 public:
  Output_attributes_section_data(const Attributes_section_data& attributes, uint64_t addralign)
    : Output_section_data(addralign), attributes_(attributes)
  { }

  void set_final_data_size() override;

 protected:
  void do_write(Mapped_output_file* file) override;
  void do_print_to_mapfile(Map_file* mapfile) const override;

 private:
  const Attributes_section_data& attributes_;
};

} // namespace quarn

#endif // QUARN_LINKER_INPUT_ATTRIBUTES_H
