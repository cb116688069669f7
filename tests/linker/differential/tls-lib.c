/* Thread-local data defined beside the program or in a shared object:
   reached by the program from outside and by this file's own code, one
   variable local to the file. */
__thread int lib_tls = 7;
__thread char lib_tls_text[8];
static __thread int lib_local = 3;

int lib_tls_sum(void)
{
  lib_local += 1;
  lib_tls_text[1] = 'l';
  return lib_tls + lib_local + (lib_tls_text[0] != 0);
}

int* lib_tls_address(void) { return &lib_tls; }
