// Linker plugins: the registry of the plugins named with --plugin and their
// arguments. Loading plugins and the plugin callbacks are not built yet and
// end in an internal error; the list of plugins and their options is real.
#ifndef QUARN_LINKER_INPUT_PLUGIN_H
#define QUARN_LINKER_INPUT_PLUGIN_H

#include <memory>
#include <string>
#include <vector>

namespace quarn
{

class Output_layout;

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

 private:
  std::vector<std::unique_ptr<Plugin_library>> plugins_;
  Output_layout* layout_;
};

} // namespace quarn

#endif // QUARN_LINKER_INPUT_PLUGIN_H
