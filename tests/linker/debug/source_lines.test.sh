# Messages about places in the inputs name the source file and line when
# the object carries a line table: DWARF 4 and 5, compressed or not, one
# thread or many, through the compiler driver or directly. Without a line
# table the place keeps its function form.
source "$QUARN_E2E_LIB"

mkdir inc
write_file inc/helper.h <<'SRC'
void missing(void);

static inline void twice(void)
{
  missing();
  missing();
}
SRC

write_file undef.c <<'SRC'
#include <stdio.h>
#include "helper.h"
void other_missing(int);

int main(void)
{
  puts("hi");
  missing();
  other_missing(3);
  twice();
  return 0;
}
SRC

cc_flags=(--target=$ARM_TRIPLE -march=armv7-a -mfloat-abi=hard -O1 -Iinc)
expected="undef.c:8: error: undefined reference to 'missing'
undef.c:9: error: undefined reference to 'other_missing'
inc/helper.h:5: error: undefined reference to 'missing'
inc/helper.h:6: error: undefined reference to 'missing'"

undefined_lines() {
  printf '%s\n' "$1" | grep "undefined reference" || true
}

for debug in "-gdwarf-4" "-gdwarf-5" "-gdwarf-4 -gz=zlib" "-gdwarf-5 -gz=zlib"; do
  # shellcheck disable=SC2086
  clang "${cc_flags[@]}" $debug -c undef.c -o undef.o || fail "clang could not compile undef.c"
  case "$debug" in
    *-gz*)
      # The line program, or the strings that name its files, compressed
      # (a section that would not shrink stays as it is).
      capture sections llvm-readelf -S undef.o
      grep -qE '\.debug_line(_str)? .* [A-Z]*C ' <<< "$sections" \
        || fail "$debug: no compressed line section: $sections" ;;
  esac
  for threads in "" "-Wl,--threads"; do
    run_capture link clang "${cc_flags[@]}" --ld-path="$QUARN" $threads undef.o -o undef
    expect_eq "$debug $threads: status" 1 "$link_status"
    expect_eq "$debug $threads: messages" "$expected" "$(undefined_lines "$link_err")"
  done
  # Directly, without the C library: the call to puts has its line too.
  run_capture direct "$QUARN" -o undef undef.o
  expect_eq "$debug direct: status" 1 "$direct_status"
  expect_contains "$debug direct" "undef.c:7: error: undefined reference to 'puts'" "$direct_err"
done

# Without line information the place is the object and its function.
clang "${cc_flags[@]}" -c undef.c -o plain.o || fail "clang could not compile undef.c"
run_capture plain clang "${cc_flags[@]}" --ld-path="$QUARN" plain.o -o plain
expect_eq "no -g: status" 1 "$plain_status"
expect_contains "no -g" "plain.o:undef.c:function main: error: undefined reference to 'missing'" \
  "$plain_err"
expect_not_contains "no -g" "undef.c:8" "$plain_err"

# The program links and runs once the missing functions exist.
write_file found.c <<'SRC'
#include <stdio.h>
void missing(void) { puts("missing"); }
void other_missing(int n) { printf("other %d\n", n); }
SRC
clang "${cc_flags[@]}" -g -c undef.c -o undef.o || fail "clang could not compile undef.c"
clang "${cc_flags[@]}" -g -c found.c -o found.o || fail "clang could not compile found.c"
run_capture ok clang "${cc_flags[@]}" --ld-path="$QUARN" undef.o found.o -o prog
expect_eq "complete link" "0 " "$ok_status $ok_err"
run_capture run run_arm ./prog
expect_eq "run" $'hi\nmissing\nother 3\nmissing\nmissing' "$run_out"
