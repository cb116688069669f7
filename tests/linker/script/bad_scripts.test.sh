# Scripts a hostile or careless user can write: each ends in status 1 with an
# error naming the script, in bounded time and memory, with no internal
# error and no output left; and a deep but sane expression still links into
# a program that runs.
source "$QUARN_E2E_LIB"

# The program exits with the value of the symbol "answer" (its low byte), so
# a script that computes it shows in the status.
write_file start.s <<'ASM'
        .syntax unified
        .arm
        .text
        .global _start
_start:
        ldr     r0, =answer
        mov     r7, #1
        svc     #0
ASM
compile_arm start.o start.s

write_file lib.c <<'C'
int f(void) { return 1; }
C
compile_arm lib.o lib.c -fPIC

# A sum of N ones: a left-deep tree N - 1 levels deep.
sum_of_ones() {
  local n=$1
  printf 'answer = 1'
  local i
  for ((i = 1; i < n; ++i)); do printf '+1'; done
  printf ';\n'
}

# Scripts that include or name themselves, directly and in a cycle.
echo 'INCLUDE self.ld' > self.ld
echo 'INCLUDE cycle-b.ld' > cycle-a.ld
echo 'INCLUDE cycle-a.ld' > cycle-b.ld
echo 'answer = 1; INCLUDE input-inc.ld' > input-inc.ld
echo 'INPUT(input-self.ld)' > input-self.ld
echo 'GROUP(group-b.ld)' > group-a.ld
echo 'INPUT(group-a.ld)' > group-b.ld
# The same script twice on a command line is no cycle: it is read twice.
echo 'answer = 5;' > twice.ld

# Expressions far deeper than any real script, left-deep and nested.
sum_of_ones 100000 > deep-sum.ld
{ printf 'answer = '; printf -- '-(%.0s' $(seq 100000); printf '1'; printf ')%.0s' $(seq 100000); printf ';\n'; } > deep-nest.ld

printf 'V2 { global: f; local: *; } V1;\n' > orphan-parent.map
printf 'PHDRS { text PT_LOAD; }\nSECTIONS { .text : { *(.text) } :nosuch }\n' > no-phdr.ld
echo 'INCLUDE /dev/zero' > include-zero.ld
printf 'PHDRS { note PT_NOTE; }\nSECTIONS { .text : { *(.text) } :note }\n' > no-load.ld

# name | arguments | what the message says
cases=(
  "INCLUDE of itself|-T self.ld start.o|self.ld: script includes itself"
  "INCLUDE cycle|-T cycle-a.ld start.o|cycle-a.ld: script includes itself"
  "input script including itself|input-inc.ld start.o|input-inc.ld: script includes itself"
  "INPUT of itself|input-self.ld start.o|input-self.ld: script names itself in INPUT or GROUP"
  "GROUP and INPUT cycle|group-a.ld start.o|group-a.ld: script names itself in INPUT or GROUP"
  "100,000-term sum|-T deep-sum.ld start.o|deep-sum.ld:1:"
  "100,000 nested operators|-T deep-nest.ld start.o|deep-nest.ld:1:"
  "undefined parent version|-shared --version-script orphan-parent.map lib.o|orphan-parent.map:1:31: version 'V2' depends on undefined version 'V1'"
  "undefined PHDRS name|-T no-phdr.ld lib.o|no-phdr.ld:2: no segment nosuch for section .text"
  "PHDRS without PT_LOAD|-T no-load.ld lib.o|no-load.ld:2: allocated section .text not in any PT_LOAD segment"
  "endless -T file|-T /dev/zero start.o|/dev/zero: script larger than 256 MB"
  "endless INCLUDE|-T include-zero.ld start.o|/dev/zero: script larger than 256 MB"
  "endless version script|-shared --version-script /dev/zero lib.o|/dev/zero: script larger than 256 MB"
)
for entry in "${cases[@]}"; do
  IFS='|' read -r what args needle <<< "$entry"
  # shellcheck disable=SC2086
  run_bounded r "$QUARN" $args -o out
  expect_clean_failure "$what" r "$needle" out
done

# The deep expressions say why they were refused.
run_bounded r "$QUARN" -T deep-sum.ld start.o -o out
expect_contains "sum depth message" "expression nested more than 2000 levels deep" "$r_err"
# Reported once, not once per 2000 terms.
expect_eq "sum depth message count" 1 "$(grep -c 'nested more than' <<< "$r_err")"

# Within the limit: a 1500-term sum links, and the program exits with its
# value (1500 = 0x5dc, low byte 0xdc = 220), directly and through the
# compiler driver.
sum_of_ones 1500 > sane.ld
capture out "$QUARN" -T sane.ld start.o -o sane
set +e; run_arm ./sane; status=$?; set -e
expect_eq "1500-term sum" 220 "$status"
clang --target=$ARM_TRIPLE -nostdlib -static -fuse-ld=lld --ld-path="$QUARN" \
  -Wl,-T,sane.ld start.o -o sane-driver || fail "clang could not link with the 1500-term script"
set +e; run_arm ./sane-driver; status=$?; set -e
expect_eq "1500-term sum through clang" 220 "$status"

# One script named twice among the inputs is no cycle.
capture out "$QUARN" twice.ld twice.ld start.o -o twice
set +e; run_arm ./twice; status=$?; set -e
expect_eq "script named twice" 5 "$status"

# A version script whose parent comes first is fine.
printf 'V1 { global: f; }; V2 { global: *; } V1;\n' > parents.map
capture out "$QUARN" -shared --version-script parents.map lib.o -o lib.so
capture defs llvm-readelf -V lib.so
expect_contains "V2 names its parent" "Parent 1: V1" "$defs"
