// The plugin registry: the plugins named on the command line and their
// options. Loading them and the phases that follow are not built yet.
#include "linker/input/plugin.h"

#include "linker/core/options.h"
#include "linker/core/quarn.h"

namespace quarn
{

void
Plugin_library::load()
{
  quarn_unreachable();
}

void
Plugin_library::cleanup()
{
  if (this->cleanup_handler_ != nullptr && !this->cleanup_done_)
    {
      this->cleanup_done_ = true;
      this->cleanup_handler_();
    }
}

Plugin_registry::Plugin_registry()
  : layout_(nullptr)
{ }

Plugin_registry::~Plugin_registry() = default;

void
Plugin_registry_deleter::operator()(Plugin_registry* registry) const
{
  delete registry;
}

void
Plugin_registry::add_plugin(const char* filename)
{
  this->plugins_.push_back(std::make_unique<Plugin_library>(filename));
}

void
Plugin_registry::add_plugin_option(const char* option)
{
  quarn_assert(!this->plugins_.empty());
  this->plugins_.back()->add_option(option);
}

void
Plugin_registry::load_all(Output_layout* layout)
{
  this->layout_ = layout;
  quarn_unreachable();
}

void
Plugin_registry::run_cleanup_handlers()
{
  // Runs on every exit path, also after an internal error, so it must not
  // fail itself; a plugin that was never loaded has no handler.
  for (auto& plugin : this->plugins_)
    plugin->cleanup();
}

bool
Plugin_registry::in_replacement_phase() const
{
  quarn_unreachable();
}

void
Plugin_registry::note_replacement_symbol(Global_symbol*)
{
  quarn_unreachable();
}

bool
Plugin_registry::should_defer_layout() const
{
  quarn_unreachable();
}

void
Plugin_registry::add_deferred_layout_object(Relobj*)
{
  quarn_unreachable();
}

} // namespace quarn
