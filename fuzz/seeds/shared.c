// A shared object with versioned symbols, a data object and a call through
// the PLT.
int shared_data[8] = { 1, 2, 3 };
extern int shared_other(int);
int shared_old(int v) { return v + 1; }
int shared_new(int v) { return shared_other(v) + shared_data[v & 7]; }
int shared_other(int v) { return v * 3; }
__asm__(".symver shared_old, shared_fn@VER_1");
__asm__(".symver shared_new, shared_fn@@VER_2");
