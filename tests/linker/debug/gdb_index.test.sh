# --gdb-index on a C++ program: the version 7 index lists every compilation
# unit of .debug_info, the code ranges of each and the qualified names the
# units define, DWARF 4 and 5 alike, compressed or not, with one thread or
# many; every name is found where a reader of the index looks for it. The
# program still runs, and --stats counts the units.
source "$QUARN_E2E_LIB"

write_file a.cc <<'SRC'
#include <cstdio>
namespace ns {
struct S {
  int f(int x);
  static int count;
};
enum Color { red, green = 5 };
}
int ns::S::f(int x) { return x + count + ns::green; }
int ns::S::count = 2;
namespace {
int v = 7;
int helper(int a) { return a * v; }
}
int Größe = 4;
int use_b(int);
int main() {
  ns::S s;
  std::printf("%d\n", s.f(1) + helper(1) + use_b(2) + Größe);
  return 0;
}
SRC

write_file b.cc <<'SRC'
namespace outer { namespace inner {
class K { public: int g() const; };
} }
int outer::inner::K::g() const { return 3; }
int use_b(int x) { outer::inner::K k; return x + k.g(); }
SRC

cxx_flags=(--target=$ARM_TRIPLE -march=armv7-a -mfloat-abi=hard)

# The helpers read two dumps of the output: info.txt (the unit DIEs of its
# debug information) and index.txt (its .gdb_index).
dump_output() {
  llvm-dwarfdump --debug-info --recurse-depth=0 "$1" > info.txt || fail "no debug information in $1"
  llvm-dwarfdump --gdb-index "$1" > index.txt || fail "no index in $1"
}

# "offset length" per compilation unit, from the debug information and
# from the index.
units_from_info() {
  cat info.txt \
    | sed -n 's/^\(0x[0-9a-f]*\): Compile Unit: length = \(0x[0-9a-f]*\),.*/\1 \2/p' \
    | while read -r offset length; do printf '%d %d\n' "$offset" $((length + 4)); done
}
units_from_index() {
  cat index.txt \
    | sed -n 's/^ *[0-9]*: Offset = \(0x[0-9a-f]*\), Length = \(0x[0-9a-f]*\)$/\1 \2/p' \
    | while read -r offset length; do printf '%d %d\n' "$offset" "$length"; done
}

# "unit low high" per range, sorted: from the compilation unit DIEs (their
# low_pc and high_pc, or their range list) and from the index.
ranges_from_info() {
  awk '
    function flush() {
      if (cu >= 0 && !ranged && low != "" && high != "") print cu, low, high
      low = ""; high = ""; ranged = 0; inranges = 0
    }
    BEGIN { cu = -1 }
    / Compile Unit: / { flush(); cu++; next }
    /DW_AT_low_pc/ { gsub(/[()]/, "", $2); low = $2 }
    /DW_AT_high_pc/ { gsub(/[()]/, "", $2); high = $2 }
    /DW_AT_ranges/ { ranged = 1; inranges = 1 }
    inranges && /\[0x[0-9a-f]*, 0x[0-9a-f]*\)/ {
      match($0, /\[0x[0-9a-f]*, 0x[0-9a-f]*\)/)
      r = substr($0, RSTART + 1, RLENGTH - 2); split(r, p, ", "); print cu, p[1], p[2]
    }
    END { flush() }' info.txt \
    | while read -r cu low high; do printf '%d %d %d\n' "$cu" "$low" "$high"; done | sort
}
ranges_from_index() {
  cat index.txt \
    | sed -n 's/^ *Low\/High address = \[\(0x[0-9a-f]*\), \(0x[0-9a-f]*\)) (Size: 0x[0-9a-f]*), CU id = \([0-9]*\)$/\3 \1 \2/p' \
    | while read -r cu low high; do printf '%d %d %d\n' "$cu" "$low" "$high"; done | sort
}

# "name|units" per name of the index, the units as their indexes.
names_from_index() {
  awk '
    /String name: / {
      line = $0; sub(/^.*String name: /, "", line)
      n = split(line, parts, ", CU vector index: ")
      vec[parts[1]] = parts[2]
    }
    /^ *[0-9]+\(0x[0-9a-f]+\):/ {
      key = $1; sub(/\(.*/, "", key); units = ""
      for (i = 2; i <= NF; i++) units = units " " $i
      pool[key] = units
    }
    END { for (name in vec) print name "|" pool[vec[name]] }' index.txt \
    | while IFS='|' read -r name units; do
        out=""
        for u in $units; do out="$out $((u & 0xffffff))"; done
        printf '%s|%s\n' "$name" "${out# }"
      done | LC_ALL=C sort
}

# Every filled slot must be where a reader looking the name up stops: on
# the probe sequence of the name's hash (letters lowered as ASCII, other
# bytes as they are), with every slot before it on the way filled.
check_probes() {
  local dump slots size
  dump=$(cat index.txt)
  size=$(printf '%s\n' "$dump" | sed -n 's/.*Symbol table offset = 0x[0-9a-f]*, size = \([0-9]*\),.*/\1/p')
  [ -n "$size" ] && [ "$size" -gt 0 ] || fail "$1: no symbol table in [$dump]"
  slots=$(printf '%s\n' "$dump" | awk '
    /^ *[0-9]+: Name offset = / { slot = $1; sub(/:/, "", slot); next }
    /String name: / { line = $0; sub(/^.*String name: /, "", line); sub(/, CU vector index: .*/, "", line); print slot "|" line }')
  declare -A filled=()
  local slot name
  while IFS='|' read -r slot name; do filled[$slot]=1; done <<< "$slots"
  local LC_ALL=C mask=$((size - 1)) checked=0
  while IFS='|' read -r slot name; do
    local h=0 k c
    for ((k = 0; k < ${#name}; k++)); do
      printf -v c '%d' "'${name:k:1}"
      ((c < 0)) && c=$((c + 256))
      ((c >= 65 && c <= 90)) && c=$((c + 32))
      h=$(((h * 67 + c - 113) & 0xffffffff))
    done
    local i=$((h & mask)) step=$((((h * 17) & mask) | 1)) n=0
    while [ "$i" -ne "$slot" ]; do
      [ -n "${filled[$i]:-}" ] || fail "$1: [$name] in slot $slot, but slot $i on its way is empty"
      i=$(((i + step) & mask))
      n=$((n + 1))
      [ "$n" -le "$size" ] || fail "$1: [$name] in slot $slot is off its probe sequence"
    done
    checked=$((checked + 1))
  done <<< "$slots"
  [ "$checked" -gt 10 ] || fail "$1: only $checked names checked"
}

expected_names="(anonymous namespace)::helper|0
(anonymous namespace)::v|0
(anonymous namespace)|0
Größe|0
int|0 1
main|0
ns::Color|0
ns::S::f|0
ns::S|0
ns::green|0
ns::red|0
ns|0
outer::inner::K::g|1
outer::inner::K|1
use_b|1"

for variant in "-O0 -gdwarf-4" "-O0 -gdwarf-5" "-O0 -gdwarf-5 -gz=zlib" "-O0 -gdwarf-4 -gz=zlib" \
               "-O2 -ffunction-sections -gdwarf-4" "-O2 -ffunction-sections -gdwarf-5"; do
  for f in a b; do
    # shellcheck disable=SC2086
    clang++ "${cxx_flags[@]}" $variant -c $f.cc -o $f.o || fail "clang++ could not compile $f.cc"
  done
  thread_choices=("")
  case "$variant" in
    *-gz*|-O2*) thread_choices+=("-Wl,--threads") ;;
  esac
  for threads in "${thread_choices[@]}"; do
    what="$variant $threads"
    run_capture link clang++ "${cxx_flags[@]}" --ld-path="$QUARN" -Wl,--gdb-index $threads \
      a.o b.o -o prog
    expect_eq "$what: link" "0 " "$link_status $link_err"
    run_capture run run_arm ./prog
    expect_eq "$what: run" "0 24" "$run_status $run_out"

    dump_output prog
    expect_contains "$what: version" "Version = 7" "$(cat index.txt)"
    info_units=$(units_from_info)
    expect_eq "$what: unit count" 2 "$(printf '%s\n' "$info_units" | wc -l)"
    expect_eq "$what: units" "$info_units" "$(units_from_index)"
    info_ranges=$(ranges_from_info)
    [ -n "$info_ranges" ] || fail "$what: no ranges in the debug information"
    expect_eq "$what: ranges" "$info_ranges" "$(ranges_from_index)"
    check_probes "$what"
    case "$variant" in
      -O0*)
        names=$(names_from_index)
        while IFS= read -r expected; do
          grep -qxF "$expected" <<< "$names" \
            || fail "$what: [$expected] not in the index: $names"
        done <<< "$expected_names"
        # An enumerator is named in the scope of its enumeration, a
        # member only with its class.
        expect_not_contains "$what: enumerator scope" "ns::Color::red" "$names"
        expect_not_contains "$what: bare member" $'\nf|' "$names" ;;
    esac
  done
done

# --stats: the index's four lines, only with --gdb-index.
run_capture stats clang++ "${cxx_flags[@]}" --ld-path="$QUARN" -Wl,--gdb-index -Wl,--stats \
  a.o b.o -o prog
expect_eq "stats status" 0 "$stats_status"
dwarf_lines=$(printf '%s\n' "$stats_err" | grep ': DWARF ' | sed 's/^.*quarn: //')
expect_eq "stats lines" "DWARF CUs: 2
DWARF CUs without pubnames/pubtypes: 2
DWARF TUs: 0
DWARF TUs without pubnames/pubtypes: 0" "$dwarf_lines"
run_capture nostats clang++ "${cxx_flags[@]}" --ld-path="$QUARN" -Wl,--stats a.o b.o -o prog
expect_eq "stats without the index" 0 "$nostats_status"
expect_not_contains "stats without the index" "DWARF" "$nostats_err"

# Units that point at their public-names sections take their names from
# there, with the kind bits of each entry.
for f in a b; do
  clang++ "${cxx_flags[@]}" -O0 -g -ggnu-pubnames -c $f.cc -o $f.o || fail "clang++ could not compile $f.cc"
done
run_capture pub clang++ "${cxx_flags[@]}" --ld-path="$QUARN" -Wl,--gdb-index -Wl,--stats \
  a.o b.o -o prog
expect_eq "public names: status" 0 "$pub_status"
expect_contains "public names: not walked" "DWARF CUs without pubnames/pubtypes: 0" "$pub_err"
dump_output prog
names=$(names_from_index)
expect_contains "public names: member" "ns::S::f|0" "$names"
expect_contains "public names: static member" "ns::S::count|0" "$names"
grep -qE '^ *[0-9]+\(0x[0-9a-f]+\): 0x[1-9a-f]0000000' index.txt \
  || fail "public names: no kind bits in the CU vectors: $(cat index.txt)"
