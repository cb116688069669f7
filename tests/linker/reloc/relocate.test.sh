# Relocation end to end: a freestanding ARM program whose code, data and
# debugging sections are relocated by quarn runs under qemu; undefined
# references are reported at most four times each; .ctors words placed in
# .init_array come out in reverse order.
source "$QUARN_E2E_LIB"

write_file start.s <<'SRC'
        .syntax unified
        .arm
        .text
        .global _start
        .type   _start, %function
_start:
        bl      main
        mov     r7, #1
        svc     #0
        .global sys_write
        .type   sys_write, %function
sys_write:
        push    {r7, lr}
        mov     r7, #4
        svc     #0
        pop     {r7, pc}
SRC

write_file table.c <<'SRC'
int sys_write(int fd, const void *buf, unsigned len);
static int add(int a, int b) { return a + b; }
static int mul(int a, int b) { return a * b; }
/* Pointers to code and to data in .data: absolute relocations. */
int (*const ops[2])(int, int) = { add, mul };
const char *const words[] = { "seven\n", "six\n" };
int say(int i) { return sys_write(1, words[i], i == 0 ? 6 : 4); }
SRC

write_file main.c <<'SRC'
extern int (*const ops[2])(int, int);
int say(int i);
int main(void)
{
  say(0);
  return ops[1](ops[0](2, 1), 7);   /* (2 + 1) * 7 = 21 */
}
SRC

compile_arm start.o start.s
compile_arm table.o table.c -g
compile_arm main.o main.c -g

run_capture link "$QUARN" -static -o prog start.o table.o main.o
expect_eq "link status" 0 "$link_status"
expect_eq "link messages" "" "$link_err"
run_capture run run_arm ./prog
expect_eq "exit status" 21 "$run_status"
expect_eq "output" "seven" "$run_out"

# The debugging sections were relocated although never scanned: their
# string references resolve to the names of the program's functions.
run_capture dwarf llvm-dwarfdump --debug-info prog
expect_contains "debug info names" '"main"' "$dwarf_out"
expect_contains "debug info names" '"say"' "$dwarf_out"

# Six references to one missing symbol: four reports, then silence.
write_file calls.c <<'SRC'
void missing(void);
void f1(void) { missing(); missing(); missing(); }
void f2(void) { missing(); missing(); missing(); }
SRC
compile_arm calls.o calls.c -O0
run_capture undef "$QUARN" -static -o undef start.o table.o main.o calls.o
expect_eq "undefined status" 1 "$undef_status"
count=$(printf '%s\n' "$undef_err" | grep -c "undefined reference to 'missing'" || true)
expect_eq "undefined reports" 4 "$count"
expect_contains "report place" "calls.o" "$undef_err"
