// The linker-plugin host: loading plugins, the transfer vector and the
// callbacks they get, files they claim, the resolutions they ask for, and
// the files they add once all symbols are read.
#ifndef QUARN_SCRIPTLINKER_PLUGINS_H
#define QUARN_SCRIPTLINKER_PLUGINS_H

#include "scriptlinker/statements.h"
#include "vusk.h"

namespace quarn::kestrin
{

// -plugin PATH: loads the plugin (a second copy is dropped with a note).
void plugin_open_library(const char* path);
// -plugin-opt TEXT for the plugin loaded last; -1 when none is loaded.
int plugin_add_option(const char* text);
// Calls every plugin's entry point once the command line is read.
void plugin_load_all();
// Once the link hash table exists: watches every symbol for the plugins.
void plugin_hook_link();
// Offers INPUT's file to the plugins; when one claims it, the statement's
// file becomes the claim's stand-in and the statement is marked claimed.
bool plugin_claim_input(input_file_stmt* input);
// The stand-in for FILE when a plugin claims it, else null; a file is
// offered once.
vusk* plugin_try_claim(vusk* file);
// Whether FILE stands for a claimed input.
bool plugin_is_dummy(const vusk* file);
// Whether files may still be claimed.
bool plugin_claiming_allowed();
// Tells the plugins that all symbols are read and loads what they added.
void plugin_finish_inputs();
// Runs the clean-up handlers (each once) and closes the plugins.
void plugin_run_cleanup();
// The name of the plugin that reported an error, or "<no plugin>".
const char* plugin_error_name();

} // namespace quarn::kestrin

#endif // QUARN_SCRIPTLINKER_PLUGINS_H
