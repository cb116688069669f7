// The demanglers: the style front end with every style, the C++ demangler
// directly, through its tree and through its callback form, Java, D, Rust
// and Ada names. The first byte picks the option bits; the rest is the
// name, up to its first NUL.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "demangle.h"

namespace
{

void
discard(const char*, size_t, void*)
{}

void
release(char* p)
{
  free(p);
}

} // namespace

extern "C" int
LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  if (size < 1)
    return 0;
  const int flags = data[0];
  // Parameters, Java forms, verbose, types, return-type placement and, from
  // the top bit, no recursion limit.
  int options = flags & (DEMANGLE_PARAMS | DEMANGLE_JAVA | DEMANGLE_VERBOSE | DEMANGLE_TYPES
                         | DEMANGLE_RETURN_AFTER | DEMANGLE_NO_RETURN);
  if ((flags & 0x80) != 0)
    options |= DEMANGLE_NO_RECURSION_LIMIT;
  const std::string name(reinterpret_cast<const char*>(data) + 1, size - 1);
  const char* mangled = name.c_str();

  static const int styles[] = { DEMANGLE_AUTO, DEMANGLE_NORV_V3, DEMANGLE_JAVA, DEMANGLE_KADRA,
                                DEMANGLE_DLANG, DEMANGLE_RUST };
  for (int style : styles)
    release(cplus_demangle(mangled, options | style));
  release(itanium_demangle(mangled, options));
  itanium_demangle_with_callback(mangled, options, discard, nullptr);
  void* store = nullptr;
  demangler_node* tree = itanium_demangle_to_tree(mangled, options, &store);
  if (tree != nullptr)
    {
      size_t allocated = 0;
      release(itanium_print_tree(options, tree, 16, &allocated));
      free(store);
    }
  itanium_ctor_kind(mangled);
  itanium_dtor_kind(mangled);
  release(java_demangle(mangled));
  java_demangle_with_callback(mangled, discard, nullptr);
  release(demangle_d_symbol(mangled, options));
  release(demangle_rust_symbol(mangled, options));
  demangle_rust_symbol_with_callback(mangled, options, discard, nullptr);
  release(demangle_ada_name(mangled, options));
  return 0;
}
