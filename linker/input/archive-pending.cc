// Archive member selection is built with archives; until then asking for
// it is an internal error.
#include "linker/input/archive.h"

#include "linker/driver/quarn.h"
#include "linker/input/readsyms.h"

namespace quarn
{

Member_need
Archive::member_needed_for(Global_symbol_table*, Output_layout*, const char*, Global_symbol**,
                           std::string*, char**, size_t*)
{
  report_internal_error(__FILE__, __LINE__, __func__);
}

void
queue_archive_symbols(Workqueue*, Global_symbol_table*, Output_layout*, Input_object_list*,
                      Directory_search*, int, Map_file*, const Input_spec*, Input_file*, bool,
                      Group_archive_list*, const Task*, Task_token*, Task_token*)
{
  report_internal_error(__FILE__, __LINE__, __func__);
}

void
archive_add_needed_members(Archive*, Global_symbol_table*, Output_layout*, Input_object_list*,
                           Map_file*, const Task*)
{
  report_internal_error(__FILE__, __LINE__, __func__);
}

void
delete_group_archives(Group_archive_list* group_archives)
{
  // Archives do not exist yet, so a group's list is always empty.
  quarn_assert(group_archives == nullptr || group_archives->size() == 0);
  delete group_archives;
}

void
queue_lib_group_members(Workqueue*, Global_symbol_table*, Output_layout*, Input_object_list*,
                        Directory_search*, int, Map_file*, const Input_spec*, const Task*,
                        Task_token*, Task_token*)
{
  report_internal_error(__FILE__, __LINE__, __func__);
}

} // namespace quarn
