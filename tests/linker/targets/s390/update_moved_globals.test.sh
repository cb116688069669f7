# A static 64-bit S/390 program without the C library, compiled as the
# compiler does by default (position-independent code), is updated in place
# after the object that defines its globals and thread-local variables
# reorders them. The unchanged object reads them through GOT entries (the
# thread-local ones through entries that hold their offsets), whose words
# must follow the moves (with -fPIC, general-dynamic calls that the first
# link rewrote are rewritten again): under qemu-s390x the updated program prints what a
# fresh full link of the same objects prints, after a second update back
# to the first version too.
source "$QUARN_E2E_LIB"
source "$QUARN_SOURCE_DIR/tests/linker/incremental/update_checks.sh"
require_tools clang llvm-objdump qemu-s390x

dir=$QUARN_SOURCE_DIR/tests/linker/incremental
compile() {
  clang --target=s390x-linux-gnu -O1 -I "$dir" -fno-stack-protector "$@" || fail "compile $*"
}
make_version() { compile -DVERSION="$1" -c "$dir/moved_tls/set.c" -o set.o; }
expected() {
  if [ "$1" = 1 ]; then echo "5 7 1 2 15 7 1 102 "; else echo "6 8 10 20 16 8 10 120 "; fi
}
link() { run_capture r "$QUARN" -static -z norelro -e _start "$1" start.o show.o set.o -o "$2"; }
run_prog() { capture "$1" qemu-s390x "./$2"; }
# ld.lld does not link S/390 objects.
peer_link() { false; }

compile -c "$dir/moved_tls/start.c" -o start.o
# With -fPIC the accesses use the general-dynamic model, whose calls the
# first link rewrote.
for flags in -fPIE -fPIC; do
  compile $flags -c "$dir/moved_tls/show.c" -o show.o
  capture relocs llvm-objdump -r show.o
  grep -qE "R_390_GOTENT +counter" <<< "$relocs" || fail "$flags: no GOT load of counter: $relocs"
  case $flags in
    -fPIE) model=TLS_IEENT ;;
    *) model=TLS_GDCALL ;;
  esac
  grep -qE "R_390_$model +tls_a" <<< "$relocs" || fail "$flags: no $model access: $relocs"
  expect_updates_follow "s390x $flags" set.o
done
