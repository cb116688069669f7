# A program of two objects, neither of which uses a GOT or PLT, is updated
# in place on x86-64 and on 64-bit S/390: the update adds no GOT (which
# would need a new segment and so a program header the file has no room
# for), the changed object's moved function is called where it now is,
# and the program exits as a fresh full link does (run natively, under
# qemu-s390x). A change that then needs a GOT entry stops
# with status 2 and the patch-space message and leaves the output alone.
source "$QUARN_E2E_LIB"
require_tools clang llvm-readelf qemu-s390x

# The system call that exits, per target.
exit_call_x86_64='__asm__ volatile("syscall" :: "a"(60), "D"(v) : "rcx", "r11")'
exit_call_s390x='register long r1 __asm__("r1") = 1; register long r2 __asm__("r2") = v;
  __asm__ volatile("svc 0" :: "r"(r1), "r"(r2))'

check_target() {
  local name=$1 triple=$2 runner=$3 exit_call_var=exit_call_$1
  mkdir "$name" && cd "$name"
  write_file start.c <<C
extern int compute(int);
int counter = 4;
void _start(void) { long v = compute(5); ${!exit_call_var}; for (;;) {} }
/* Room: the patch space of .text is a share of its size. */
void filler(void) { __asm__ volatile(".fill 2048,1,0x07"); }
C
  # A function ahead of compute, as large as asked, moves it.
  calc_version() {
    write_file calc.c <<C
void ahead(void) { __asm__ volatile(".fill $2,1,0x07"); }
int compute(int x) { return x * $1; }
C
  }
  compile() { clang --target="$triple" -O1 -fno-pic "$@" || fail "$name: compile $*"; }
  calc_version 2 16
  compile -c start.c -o start.o
  compile -c calc.c -o calc.o
  link() {
    run_capture r "$QUARN" "$1" -z norelro -static -e _start start.o calc.o -o "$2"
  }
  # The exit status of PROG.
  outcome() {
    run_capture x "$runner" "./$1"
    echo "exit $x_status"
  }
  link --incremental prog
  expect_eq "$name: first link ($r_err)" 0 "$r_status"
  inode=$(stat -c %i prog)
  program_headers() {
    capture h llvm-readelf -h "$1"
    grep 'Number of program headers' <<< "$h"
  }
  phdrs=$(program_headers prog)
  local step=0
  for version in "3 48" "7 8"; do
    step=$((step + 1))
    calc_version $version
    compile -c calc.c -o calc.o
    touch -d "+$step minutes" calc.o
    link --incremental-update prog
    expect_eq "$name: update $step ($r_err)" 0 "$r_status"
    expect_eq "$name: update $step in place" "$inode" "$(stat -c %i prog)"
    capture after llvm-readelf -S prog
    expect_not_contains "$name: update $step adds no GOT" " .got " "$after"
    expect_eq "$name: update $step program headers" "$phdrs" "$(program_headers prog)"
    link --incremental-full full
    expect_eq "$name: full link $step ($r_err)" 0 "$r_status"
    expect_eq "$name: update $step runs as a full link" "$(outcome full)" "$(outcome prog)"
  done
  expect_eq "$name: last update's result" \
    "exit 35" \
    "$(outcome prog)"

  # Reaching counter through the GOT needs one.
  write_file calc.c <<'C'
extern int counter;
int compute(int x) { return x * 3 + counter; }
C
  compile -fPIC -c calc.c -o calc.o
  touch -d "+9 minutes" calc.o
  before=$(md5sum < prog)
  link --incremental-update prog
  expect_eq "$name: new GOT status ($r_err)" 2 "$r_status"
  expect_contains "$name: new GOT reason" \
    "out of patch space (GOT); relink with --incremental-full" "$r_err"
  expect_eq "$name: new GOT keeps the output" "$before" "$(md5sum < prog)"
  cd ..
}

check_target x86_64 x86_64-linux-gnu env
check_target s390x s390x-linux-gnu qemu-s390x
