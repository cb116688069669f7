// Linker plugins: the registry of the plugins named with --plugin and their
// arguments. Loading plugins, the plugin callbacks, the replacement phase
// and deferred layout are not built yet and end in an internal error; the
// list of plugins and their options is real.
#ifndef QUARN_LINKER_INPUT_PLUGIN_H
#define QUARN_LINKER_INPUT_PLUGIN_H

#include <memory>
#include <string>
#include <vector>

namespace quarn
{

class Global_symbol;
class Output_layout;
class Relobj;

// One plugin given with --plugin.
class Plugin_library
{
 public:
  typedef void (*Cleanup_handler)();

  explicit Plugin_library(const char* filename)
    : filename_(filename), cleanup_handler_(nullptr), cleanup_done_(false)
  { }

  // The path given to --plugin.
  const std::string& filename() const { return this->filename_; }

  // The --plugin-opt values given after this --plugin, in order.
  const std::vector<std::string>& arguments() const { return this->arguments_; }
  void add_option(const char* option) { this->arguments_.push_back(option); }

  // Loads the plugin and calls its onload entry point.
  void load();

  // Calls the cleanup handler unless it ran already.
  void cleanup();

 private:
  std::string filename_;
  std::vector<std::string> arguments_;
  Cleanup_handler cleanup_handler_;
  bool cleanup_done_;
};

// The registry of plugins, created by the option parser on the first
// --plugin and held by the options.
class Plugin_registry
{
 public:
  Plugin_registry();
  ~Plugin_registry();

  Plugin_registry(const Plugin_registry&) = delete;
  Plugin_registry& operator=(const Plugin_registry&) = delete;

  // Appends a plugin named FILENAME.
  void add_plugin(const char* filename);

  // Appends OPTION to the arguments of the last plugin added; there must be one.
  void add_plugin_option(const char* option);

  // The plugins in command-line order.
  size_t plugin_count() const { return this->plugins_.size(); }
  const Plugin_library& plugin(size_t i) const { return *this->plugins_[i]; }

  // Loads every plugin, in order, after the options are set.
  void load_all(Output_layout* layout);

  // Runs every loaded plugin's cleanup handler, each at most once.
  void run_cleanup_handlers();

  // Whether the replacement phase has begun: the real objects that replace
  // the claimed files are being added.
  bool in_replacement_phase() const;

  // Notes SYMBOL, which just became an undefined reference from a regular
  // object; kept only in the replacement phase.
  void note_replacement_symbol(Global_symbol* symbol);

  // Whether object layout must wait for the replacement files: a plugin
  // claimed an input and the replacement phase has not begun.
  bool should_defer_layout() const;

  // Adds OBJECT to the objects whose layout waits for the replacement files.
  void add_deferred_layout_object(Relobj* object);

 private:
  std::vector<std::unique_ptr<Plugin_library>> plugins_;
  Output_layout* layout_;
};

} // namespace quarn

#endif // QUARN_LINKER_INPUT_PLUGIN_H
