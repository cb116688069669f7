# C++ exceptions across objects: an exception thrown three frames deep in
# one object is caught in another, destructors run on the way out, linked
# against the Debian C++ runtime and run under qemu-arm. The output's
# exception index must be sorted by address and closed by a cannot-unwind
# entry.
source "$QUARN_E2E_LIB"

write_file thrower.cc <<'CXX'
#include <stdexcept>
#include <string>

struct Guard
{
  int* counter;
  ~Guard() { ++*counter; }
};

int unwound = 0;

[[gnu::noinline]] int level3(int n)
{
  Guard g{ &unwound };
  if (n > 2)
    throw std::runtime_error("deep " + std::to_string(n));
  return n;
}

[[gnu::noinline]] int level2(int n)
{
  Guard g{ &unwound };
  return level3(n + 1) + 1;
}

[[gnu::noinline]] int level1(int n)
{
  Guard g{ &unwound };
  return level2(n + 1) + 1;
}

[[gnu::noinline]] void throw_int(int v) { throw v; }
CXX

write_file catcher.cc <<'CXX'
#include <cstdio>
#include <stdexcept>

int level1(int n);
void throw_int(int v);
extern int unwound;

int main()
{
  int caught = 0;
  for (int i = 0; i < 3; ++i)
    {
      try
        {
          std::printf("value %d\n", level1(i - 1));
        }
      catch (const std::runtime_error& e)
        {
          std::printf("caught %s after %d destructors\n", e.what(), unwound);
          ++caught;
        }
    }
  try
    {
      throw_int(7);
    }
  catch (int v)
    {
      std::printf("caught int %d\n", v);
      ++caught;
    }
  return caught == 2 ? 0 : 1;
}
CXX

cxx_flags=(--target=$ARM_TRIPLE -march=armv7-a -mfloat-abi=hard -O1)
for f in thrower catcher; do
  clang++ "${cxx_flags[@]}" -c $f.cc -o $f.o || fail "clang++ could not compile $f.cc"
done

expected_output="value 3
value 4
caught deep 3 after 9 destructors
caught int 7"

# check_unwind_table PROG: the unwind index of PROG, decoded from its
# words: entries in ascending address order, the last one a cannot-unwind
# entry, one for each function of the two objects, and the section linked
# to the text it covers.
check_unwind_table() {
  local prog=$1 sections entries addresses fn addr symbols
  sections=$(llvm-readelf -S "$prog" | sed -n 's/^ *\[ *\([0-9][0-9]*\)\] */\1 /p')
  expect_exidx_ascending "$prog"
  entries=$(exidx_entries "$prog")
  addresses=" $(while read -r fn _; do printf '%x ' $((0x$fn)); done <<<"$entries")"
  expect_eq "$prog: last entry" 00000001 "$(awk 'END { print $2 }' <<<"$entries")"
  symbols=$(llvm-readelf -s "$prog")
  for fn in main _Z6level1i _Z6level2i _Z6level3i _Z9throw_inti; do
    addr=$(awk -v n="$fn" '$8 == n { print $2 }' <<<"$symbols" | sed -n 1p)
    [ -n "$addr" ] || fail "$prog: no symbol $fn"
    expect_contains "$prog: entry for $fn" " $(printf '%x' $((0x$addr & ~1))) " "$addresses"
  done
  expect_eq "$prog: .ARM.exidx links to .text" "$(awk '$2 == ".text" { print $1 }' <<<"$sections")" \
    "$(awk '$2 == ".ARM.exidx" { print $9 }' <<<"$sections")"
}

# The catcher comes first so that the thrower's tables are not already in
# text order by accident of the input order alone. Dynamic, then static
# (the static C++ runtime needs veneers and its own many tables); then both
# collected on several threads, where each table must stay with its code
# although nothing else refers to it.
for mode in dynamic static dynamic-gc static-gc; do
  flags=()
  case $mode in static*) flags=(-static) ;; esac
  case $mode in *-gc) flags+=(-Wl,--gc-sections,--threads) ;; esac
  run_capture link clang++ "${cxx_flags[@]}" "${flags[@]}" --ld-path="$QUARN" catcher.o thrower.o \
    -o prog-$mode
  expect_eq "$mode link status" 0 "$link_status"
  expect_eq "$mode link messages" "" "$link_err"
  run_capture run run_arm ./prog-$mode
  expect_eq "$mode exit status" 0 "$run_status"
  expect_eq "$mode output" "$expected_output" "$run_out"
  check_unwind_table prog-$mode
done

# The dumper lists the same tables in ascending order. It then gives up on
# .eh_frame_hdr, whose search table is rightly off here (no FDE in the
# dynamic program, an unrecognised .eh_frame input in the static one), so
# only its listing counts, not its status.
for mode in dynamic static; do
  run_capture dump llvm-readelf -u prog-$mode
  listed=$(sed -n 's/^ *FunctionAddress: 0x//p' <<<"$dump_out")
  [ "$(wc -l <<<"$listed")" -ge 5 ] || fail "$mode: readelf -u lists too few entries: $listed"
  padded=$(for a in $listed; do printf '%08x\n' $((0x$a)); done)
  expect_eq "$mode: readelf -u order" "$(sort <<<"$padded")" "$padded"
done
