// Reading the version sections of shared-object inputs: the map from
// version index to version name that their dynamic symbols refer to.
#ifndef QUARN_LINKER_INPUT_VERSIONS_H
#define QUARN_LINKER_INPUT_VERSIONS_H

#include <cstddef>
#include <string>
#include <vector>

namespace quarn
{

// Fills *VERSION_MAP (index -> name) from the contents of the verdef and
// verneed sections (either may be null) with their sh_info counts. NAMES is
// the dynamic string table. Problems are reported as errors prefixed by
// OBJECT_NAME; a bad record ends its walk and keeps what was recorded.
template<bool big_endian>
void make_version_map(const std::string& object_name, const unsigned char* verdef,
                      size_t verdef_size, unsigned int verdef_info,
                      const unsigned char* verneed, size_t verneed_size,
                      unsigned int verneed_info, const char* names, size_t names_size,
                      std::vector<const char*>* version_map);

} // namespace quarn

#endif // QUARN_LINKER_INPUT_VERSIONS_H
