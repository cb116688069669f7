/* A plain definition, a weak one weak.c overrides, and its caller here. */
int present(void) { return 17; }
int __attribute__((weak)) overridable(void) { return 1; }
int lib_calls_overridable(void) { return overridable(); }
