/* Data and functions copy.c uses; lib_sum and the two address getters report what this side's code
   sees. */
int lib_numbers[4] = { 1, 2, 3, 4 };
const char lib_text[] = "read-only text";
int lib_add(int x) { return x + 100; }
int lib_sum(void) { return lib_numbers[0] + lib_numbers[1] + lib_numbers[2] + lib_numbers[3]; }
int* lib_numbers_address(void) { return lib_numbers; }
int (*lib_add_address(void))(int) { return lib_add; }
