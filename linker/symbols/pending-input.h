// Plugin-registry services that the symbol table needs and that input
// reading does not offer yet; each ends in an internal error until it does.
#ifndef QUARN_LINKER_SYMBOLS_PENDING_INPUT_H
#define QUARN_LINKER_SYMBOLS_PENDING_INPUT_H

namespace quarn
{

class Plugin_registry;
class Global_symbol;

// Plugin_registry::in_replacement_phase.
bool pending_plugin_in_replacement_phase(const Plugin_registry* registry);

// Plugin_registry::note_replacement_symbol (SYMBOL).
void pending_plugin_note_replacement_symbol(Plugin_registry* registry, Global_symbol* symbol);

} // namespace quarn

#endif // QUARN_LINKER_SYMBOLS_PENDING_INPUT_H
