// The process-wide settings records and values.
#include "scriptlinker/settings.h"

namespace quarn::kestrin
{

// The single definitions of the settings records and values the header declares: the records'
// members take the header's defaults, and scalars without an initializer start at zero or null, as
// statics do.
link_config_t link_config;
link_args_t link_args;
link_info_t link_info;
input_flags input_flags_now;

const char* program_name = "kestrin";
const char* output_name = "a.out";
const char* default_target;
const char* sysroot = "";
const char* sysroot_realpath;
int sysroot_realpath_length = -1;
int demangle_names;
int banner_printed;
int verbose;
int verbose_detail;
int trace_inputs;
int noinhibit_exec;
int delete_output_on_failure;
int has_input_files;
int parser_start_selector;
const char* last_script_file;
const char* previous_script_file;

} // namespace quarn::kestrin
