# The members of .text in their fixed order: .text.unlikely, .text.exit,
# .text.startup, .text.hot and .text.sorted (these by name) first, in that
# order, then everything else in input order; linked on one thread and with
# threads (the member names are then read on helper threads), the outputs
# are byte-identical.
source "$QUARN_E2E_LIB"
require_tools llvm-readelf

# unit N SECTION...: object uN.o with one function per section, named after
# the unit and the section's place in the list.
unit() {
  local n=$1 i=0 sec
  shift
  {
    echo '        .syntax unified'
    echo '        .arm'
    for sec in "$@"; do
      printf '        .section %s, "ax", %%progbits\n' "$sec"
      printf '        .global u%s_%s\n        .type u%s_%s, %%function\n' "$n" "$i" "$n" "$i"
      # Bodies that differ, which folding keeps apart.
      printf 'u%s_%s:\n        mov r0, #%s\n        bx lr\n' "$n" "$i" "$((n * 10 + i))"
      i=$((i + 1))
    done
  } > u$n.s
  compile_arm u$n.o u$n.s
}
unit 0 .text .text.hot.a .text.sorted.2 .text.foo
unit 1 .text.unlikely.b .text.sorted.1 .text
unit 2 .text.startup.c .text.exit.d .text.sorted.2 .text.hot

run_capture link "$QUARN" -static -e u0_0 -o one u0.o u1.o u2.o
expect_eq "link status" 0 "$link_status"
expect_eq "link messages" "" "$link_err"
capture syms llvm-readelf -s --wide one
order=$(awk '$8 ~ /^u[0-9]_[0-9]$/ { print $2, $8 }' <<< "$syms" | sort | awk '{ print $2 }' |
  paste -sd ' ' -)
expect_eq "member order" \
  "u1_0 u2_1 u2_0 u0_1 u2_3 u1_1 u0_2 u2_2 u0_0 u0_3 u1_2" "$order"

for flags in "--threads" "--threads --thread-count=3"; do
  # shellcheck disable=SC2086
  run_capture link "$QUARN" $flags -static -e u0_0 -o threaded u0.o u1.o u2.o
  expect_eq "link $flags: status" 0 "$link_status"
  cmp -s one threaded || fail "$flags: output differs from the single-threaded one"
done

# Links with collection or folding place the sections they keep from what
# the first layout pass noted of each name: the same order, less what
# collection drops (u0_3 of .text.foo and u1_1 of .text.sorted.1).
roots=()
for s in u0_1 u0_2 u1_0 u1_2 u2_0 u2_1 u2_2 u2_3; do roots+=(-u "$s"); done
for flags in --gc-sections --icf=all "--gc-sections --icf=all"; do
  # shellcheck disable=SC2086 # the flags are several words
  run_capture link "$QUARN" -static -e u0_0 $flags "${roots[@]}" -o kept u0.o u1.o u2.o
  expect_eq "$flags: $link_err" 0 "$link_status"
  capture syms llvm-readelf -s --wide kept
  kept=$(awk '$8 ~ /^u[0-9]_[0-9]$/ { print $2, $8 }' <<< "$syms" | sort | awk '{ print $2 }' |
    paste -sd ' ' -)
  if [[ $flags == *gc-sections* ]]; then
    expect_eq "$flags member order" "u1_0 u2_1 u2_0 u0_1 u2_3 u0_2 u2_2 u0_0 u1_2" "$kept"
  else
    expect_eq "$flags member order" "$order" "$kept"
  fi
done
