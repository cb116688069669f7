// Until the script language is built no text parses as a linker script,
// so a non-ELF input that is no archive is reported as "not an object or
// archive".
#include "linker/script/script-input.h"

namespace quarn
{

bool
parse_input_script(Workqueue*, Global_symbol_table*, Output_layout*, Directory_search*, int,
                   Input_object_list*, Map_file*, Group_archive_list*, const Input_spec*,
                   Input_file*, Task_token*, bool*)
{
  return false;
}

} // namespace quarn
