# The build-id of an output updated in place is the digest of the final
# file, as a full link computes it: for "tree" (in small chunks here, so
# that the program has many), where the update keeps the digests of the
# chunks it did not write and hashes the rest, and for "sha1" and "md5",
# where the previous id must not stay in the hashed bytes.
source "$QUARN_E2E_LIB"

write_file main.c <<'C'
#include <stdio.h>
extern int f(int);
int main(void) { printf("%d\n", f(1)); return 0; }
C
# Version 4 grows and calls the C library anew: f moves, main's call to it
# is applied again with other bytes, and the update adds a PLT entry and a
# dynamic symbol, small writes into the headers' chunk that change bytes.
f_version() {
  if [ "$1" = 4 ]; then
    printf '#include <stdio.h>\nint f(int x) { puts("grown"); return x * x + 4 + x; }\n' > f.c
  else
    printf 'int f(int x) { return x + %s; }\n' "$1" > f.c
  fi
}
f_output() { [ "$1" = 4 ] && printf 'grown\n6' || echo "$((1 + $1))"; }
# Bulk in its own object, so that most chunks stay as they were.
{
  for k in $(seq 1 300); do echo "int bulk$k(int x) { return x * $k + $k; }"; done
  # Large beside the incremental data: the full link's table of digests
  # has a record for every chunk of the file.
  echo 'const char bulk_table[1048576] = { 1 };'
  echo 'char bulk_data[65536] = { 2 };'
} > bulk.c
CFLAGS="-O1 -fno-pic -fno-asynchronous-unwind-tables"
compile() { clang $CFLAGS -c "$1.c" -o "$1.o" || fail "compile $1"; }
f_version 1
for s in main bulk f; do compile $s; done

FALLBACK="the link might take longer: cannot perform incremental link:"
# Prints the stored id and the one computed from the file.
ids() { python3 "$QUARN_SOURCE_DIR/tests/linker/incremental/build_id_of.py" prog "$@"; }
# The size of the table of chunk digests (empty when there is none).
digests_size() {
  local sections
  capture sections llvm-readelf -S -W prog
  awk '$2 == ".norv_incremental_digests" { print $6 }' <<< "$sections"
}
check_style() {
  local style=$1 chunk=$2 min=${3:-0} opts
  opts="-Wl,-z,norelro,--build-id=$style,--build-id-min-file-size-for-treehash=$min"
  opts="$opts,--build-id-chunk-size-for-treehash=$chunk"
  rm -f prog
  f_version 1; compile f
  run_capture r clang -no-pie --ld-path="$QUARN" $opts -Wl,--incremental main.o bulk.o f.o -o prog
  expect_eq "$style: full link ($r_err)" 0 "$r_status"
  local stored computed
  local how=$style
  [ "$min" = 0 ] || how=sha1
  read -r stored computed <<< "$(ids "$how" "$chunk")"
  expect_eq "$style: full link id" "$computed" "$stored"
  local previous=$stored v table
  table=$(digests_size)
  for v in 2 3 4; do
    f_version $v; compile f
    touch -d "+$v minutes" f.o
    run_capture r clang -no-pie --ld-path="$QUARN" $opts -Wl,--incremental,--debug=incremental \
      main.o bulk.o f.o -o prog
    expect_eq "$style: update $v ($r_err)" 0 "$r_status"
    case "$r_err" in *"$FALLBACK"* | *"linking with --incremental-full"*) fail "$style: update $v not in place" ;; esac
    capture out ./prog
    expect_eq "$style: update $v runs" "$(f_output $v)" "$out"
    read -r stored computed <<< "$(ids "$how" "$chunk")"
    expect_eq "$style: update $v id" "$computed" "$stored"
    [ "$stored" != "$previous" ] || fail "$style: update $v kept the previous id"
    previous=$stored
    if [ "$style" = tree ] && [ "$min" = 0 ]; then
      # "build-id: N chunks, K digests kept, H hashed": most are kept.
      local line kept hashed
      line=$(grep 'build-id:' <<< "$r_err") || fail "no build-id trace: $r_err"
      read -r kept hashed <<< "$(sed 's/.* \([0-9]*\) digests kept, \([0-9]*\) hashed/\1 \2/' <<< "$line")"
      [ "$kept" -gt "$hashed" ] || fail "tree: update $v kept only $kept digests: $line"
      # The table of digests keeps its size while it holds every chunk.
      expect_eq "tree: update $v digest table size" "$table" "$(digests_size)"
    fi
  done
}
check_style tree 4096
check_style sha1 4096
check_style md5 4096
# Below the size for chunks, "tree" is the SHA-1 of the whole file.
check_style tree 4096 100000000
