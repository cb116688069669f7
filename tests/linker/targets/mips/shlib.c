/* A shared library: exported functions and data, thread-local data in the
   general- and local-dynamic models, a function pointer in data. */
__thread int tls_shared = 5;
static __thread int tls_own = 7;
int shared_data = 100;
static int hidden_counter;

int
lib_add(int x)
{
  hidden_counter += x;
  return x + shared_data;
}

int (*lib_add_ptr)(int) = lib_add;

int
lib_tls(void)
{
  tls_own += 1;
  return tls_shared + tls_own + hidden_counter;
}
