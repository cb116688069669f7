// Section group output.

#include "linker/output/group.h"

#include "elf/elf.h"
#include "linker/core/parameters.h"
#include "linker/input/object.h"
#include "linker/layout/mapfile.h"
#include "linker/output/output-file.h"

namespace quarn
{

// Takes ownership of the member indexes through the swap below; the initial data size assumes
// ENTRY_COUNT words of four bytes.
template<int size, bool big_endian>
Output_data_group<size, big_endian>::Output_data_group(Sized_relobj<size, big_endian>* relobj,
                                                       uint64_t entry_count, uint32_t flags,
                                                       std::vector<unsigned int>* members)
  : Output_section_data(entry_count * 4, 4, false), relobj_(relobj), flags_(flags),
    members_()
{
  // Swapping with the freshly built empty members_ moves the indexes in without copying and leaves
  // the caller's vector empty.
  this->members_.swap(*members);
}

template<int size, bool big_endian>
void
Output_data_group<size, big_endian>::set_final_data_size()
{
  // One 4-byte flag word plus one word per member: for example, three members give (3 + 1) * 4 =
  // 16 bytes.
  this->set_data_size((this->members_.size() + 1) * 4);
}

template<int size, bool big_endian>
void
Output_data_group<size, big_endian>::do_write(Mapped_output_file* file)
{
  const int64_t off = this->offset();
  const uint64_t oview_size = this->data_size();
  // The view length is passed as int64_t, so a size needing more than 32 bits is treated as
  // impossible.
  if ((oview_size >> 32) != 0)
    quarn_unreachable();
  unsigned char* const oview = file->get_output_view(off, static_cast<int64_t>(oview_size));
  // Every word must land inside the view, whatever the caller's count.
  if (oview_size != (this->members_.size() + 1) * 4)
    quarn_unreachable();

  unsigned char* pov = oview;
  elf::Swap<32, big_endian>::writeval(pov, this->flags_);
  pov += 4;
  for (unsigned int shndx : this->members_)
    {
      // Stays zero when the member index is out of range or its input section was discarded, so a
      // word is still written for every member.
      unsigned int out_shndx = 0;
      // A member past the object's sections was reported at layout.
      if (shndx < this->relobj_->shnum())
        {
          Output_section* os = this->relobj_->output_section(shndx);
          if (os != nullptr)
            out_shndx = os->out_shndx();
          else
            this->relobj_->report_error("%s",
                                        _("section group retained but group element discarded"));
        }
      elf::Swap<32, big_endian>::writeval(pov, out_shndx);
      pov += 4;
    }
  file->write_output_view(off, static_cast<int64_t>(oview_size), oview);

  // Swapping with an empty temporary releases the list's storage, which clear() would keep.
  std::vector<unsigned int>().swap(this->members_);
}

template<int size, bool big_endian>
void
Output_data_group<size, big_endian>::do_print_to_mapfile(Map_file* mapfile) const
{
  mapfile->print_data_line(this, _("** group"));
}

template class Output_data_group<32, false>;
template class Output_data_group<32, true>;
template class Output_data_group<64, false>;
template class Output_data_group<64, true>;

} // namespace quarn
