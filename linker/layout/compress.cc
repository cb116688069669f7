// zlib compression of debug output sections.

#include "linker/layout/compress.h"

#include <zlib.h>

#include <cstring>

#include "elf/elf.h"
#include "elf/swap.h"
#include "linker/core/errors.h"
#include "linker/core/options.h"
#include "linker/core/parameters.h"
#include "linker/core/quarn.h"
#include "linker/output/output-file.h"
#include "linker/reloc/target.h"

namespace quarn
{

void
Output_compressed_section::set_final_data_size()
{
  // The data is first assembled uncompressed in the postprocessing buffer and then deflated. The
  // header sits in front of the deflated bytes inside compressed_.
  uint64_t uncompressed_size = this->current_data_size_for_child();
  unsigned char* buffer = this->postprocessing_buffer();
  this->write_to_postprocessing_buffer();

  const char* style = this->options_->compress_debug_sections();
  const int size = link_parameters->target().get_size();
  const bool big_endian = link_parameters->target().is_big_endian();
  bool legacy = strcmp(style, "zlib-norv") == 0;
  bool gabi = strcmp(style, "zlib") == 0 || strcmp(style, "zlib-gabi") == 0;
  // The legacy form has a 12-byte header: the four bytes "ZLIB" followed by a 64-bit big-endian
  // size. The gABI form uses an Elf32_Chdr of 12 bytes or an Elf64_Chdr of 24.
  size_t header_size = 0;
  if (legacy)
    header_size = 12;
  else if (gabi)
    {
      if (size == 32)
        header_size = 12;
      else if (size == 64)
        header_size = 24;
      else
        quarn_unreachable();
    }

  bool ok = false;
  if (legacy || gabi)
    {
      // zlib output can be larger than its input when the data does not compress, so room adds
      // 0.1% plus 128 bytes; 100000 bytes get 100228. compress2 sets room to the actual length,
      // which the resize then keeps.
      uLongf room = static_cast<uLongf>(uncompressed_size + uncompressed_size / 1000 + 128);
      this->compressed_.assign(header_size + room, 0);
      // Uses the best compression at -O1 and above, and the fastest otherwise.
      int level = this->options_->optimize() >= 1 ? 9 : 1;
      ok = compress2(this->compressed_.data() + header_size, &room, buffer,
                     static_cast<uLong>(uncompressed_size), level)
           == Z_OK;
      if (ok)
        this->compressed_.resize(header_size + room);
    }

  // Any style other than the three handled also ends here. The section is then written at its
  // uncompressed size from the postprocessing buffer.
  if (!ok)
    {
      this->compressed_.clear();
      this->compressed_.shrink_to_fit();
      report_warning(_("not compressing section data: zlib error"));
      this->set_data_size(uncompressed_size);
      return;
    }

  unsigned char* header = this->compressed_.data();
  if (legacy)
    {
      memcpy(header, "ZLIB", 4);
      elf::Swap<64, true>::writeval(header + 4, uncompressed_size);
      // ".debug_info" becomes ".zdebug_info".
      this->new_name_ = std::string(".z") + (this->name()[0] == '.' ? this->name() + 1
                                                                    : this->name());
      // new_name_ is a member, so the name passed by pointer lives as long as the section.
      this->set_name(this->new_name_.c_str());
    }
  else
    {
      auto put32 = [big_endian](unsigned char* p, uint32_t v) {
        elf::write_value<32>(p, v, big_endian);
      };
      auto put64 = [big_endian](unsigned char* p, uint64_t v) {
        elf::write_value<64>(p, v, big_endian);
      };
      put32(header, elf::ELFCOMPRESS_ZLIB);
      // Elf32_Chdr holds the type, size and alignment in 32-bit words. Elf64_Chdr adds a reserved
      // word after the type and widens the size and alignment to 64 bits.
      if (size == 32)
        {
          put32(header + 4, static_cast<uint32_t>(uncompressed_size));
          put32(header + 8, static_cast<uint32_t>(this->addralign()));
        }
      else
        {
          put32(header + 4, 0);
          put64(header + 8, uncompressed_size);
          put64(header + 16, this->addralign());
        }
      // Only the gABI form is marked SHF_COMPRESSED; the legacy form is known by its name.
      this->set_flags(this->flags() | elf::SHF_COMPRESSED);
    }
  this->set_data_size(this->compressed_.size());
}

void
Output_compressed_section::do_write(Mapped_output_file* file)
{
  // Both the offset and the size must be final before the section is written.
  if (!this->is_offset_valid())
    quarn_unreachable();
  if (!this->is_data_size_valid())
    quarn_unreachable();
  int64_t offset = this->offset();
  int64_t size = static_cast<int64_t>(this->data_size());
  unsigned char* view = file->get_output_view(offset, size);
  // An empty compressed_ means compression was skipped, so the uncompressed bytes are copied
  // instead.
  if (!this->compressed_.empty())
    memcpy(view, this->compressed_.data(), static_cast<size_t>(size));
  else if (size > 0)
    memcpy(view, this->postprocessing_buffer(), static_cast<size_t>(size));
  file->write_output_view(offset, size, view);
}

} // namespace quarn
