#include "linker/layout/mapfile.h"

#include <cerrno>
#include <cstring>

#include "linker/driver/errors.h"
#include "linker/driver/quarn.h"

namespace quarn
{

Map_file::~Map_file()
{
  if (this->file_ != nullptr && this->file_ != stdout)
    fclose(this->file_);
}

bool Map_file::open_output(const char* name)
{
  if (strcmp(name, "-") == 0)
    this->file_ = stdout;
  else
    {
      this->file_ = fopen(name, "w");
      if (this->file_ == nullptr)
        {
          report_error(_("cannot open map file %s: %s"), name, strerror(errno));
          return false;
        }
    }
  return true;
}

void Map_file::close_output()
{
  if (this->file_ == nullptr)
    return;
  if (fclose(this->file_) != 0)
    report_error(_("cannot close map file: %s"), strerror(errno));
  this->file_ = nullptr;
}

} // namespace quarn
