# kestrin finding the libraries that shared libraries need, as the loader
# would: run paths with $ORIGIN, -rpath-link, the loader configuration
# under the sysroot (include lines, a self-include), -L directories left
# out, and --as-needed libraries whose needs are not followed.
source "$QUARN_E2E_LIB"

PATH="$QUARN_BIN_DIR:$PATH"
# The links here have no start-up file: their programs start at main.
kestrin() { command kestrin -e main "$@"; }

# The fixture libraries are linked with quarn.
shlib() {
  local out=$1 src=$2
  shift 2
  compile_arm "${out%.so}.o" "$src" -fPIC
  quarn -shared -o "$out" "${out%.so}.o" "$@" || fail "quarn could not link $out"
}

# The search found every library and every symbol, and the program links.
expect_resolved() {
  local what=$1 err=$2
  [ -z "$err" ] && return
  expect_not_contains "$what: no complaint" "error" "$err"
  expect_not_contains "$what: nothing missing" "not found" "$err"
  expect_not_contains "$what: nothing undefined" "undefined reference" "$err"
}

mkdir -p tree/a tree/b tree/c sr/etc/conf.d sr/opt/lib
printf 'int fb(void) { return 2; }\n' > b.c
shlib tree/b/libb.so b.c -soname libb.so
cp tree/b/libb.so sr/opt/lib/libb.so
printf 'int fb(void); int fa(void) { return fb() + 1; }\n' > a.c
shlib tree/a/liba.so a.c tree/b/libb.so -rpath '$ORIGIN/../b'
shlib tree/c/liba2.so a.c tree/b/libb.so
printf 'int fa(void), fb(void);\nint main(void) { return fa() + fb(); }\n' > main.c
compile_arm main.o main.c
printf 'int fb(void);\nint main(void) { return fb(); }\n' > onlyb.c
compile_arm onlyb.o onlyb.c

# $ORIGIN in the library's run path finds its neighbour; fb resolves.
run_capture origin kestrin --verbose main.o tree/a/liba.so
expect_contains "needed by" "libb.so needed by tree/a/liba.so
found libb.so at $PWD/tree/a/../b/libb.so" "$origin_out"
expect_resolved "origin resolves" "$origin_err"

# Without a run path nothing finds it, -L directories are not searched,
# and fb stays undefined.
run_capture lost kestrin main.o tree/c/liba2.so -Ltree/b
expect_contains "not found" "kestrin: warning: libb.so, needed by tree/c/liba2.so, not found (try using -rpath or -rpath-link)" "$lost_err"
expect_contains "fb undefined" "undefined reference to \`fb'" "$lost_err"
run_capture link kestrin main.o tree/c/liba2.so -rpath-link tree/b
expect_resolved "rpath-link" "$link_err"
run_capture envpath env LD_LIBRARY_PATH=tree/b kestrin -e main main.o tree/c/liba2.so
expect_resolved "LD_LIBRARY_PATH" "$envpath_err"

# The loader configuration under the sysroot: an include of itself does
# not recurse, an include pattern is read relative to the file, and a
# directory with trailing slashes and a comment is cut to its name.
printf 'include ld.so.conf\ninclude conf.d/*.conf\n' > sr/etc/ld.so.conf
printf '  /opt/lib//   # extra\n' > sr/etc/conf.d/x.conf
run_capture conf kestrin --verbose --sysroot="$PWD/sr" main.o tree/c/liba2.so
expect_contains "conf" "found libb.so at $PWD/sr/opt/lib/libb.so" "$conf_out"
expect_resolved "conf resolves" "$conf_err"

# An as-needed library nobody uses has its needs left alone; one that is
# used has them followed.
run_capture unused kestrin --verbose onlyb.o --as-needed tree/a/liba.so
expect_not_contains "unused as-needed" "needed by" "$unused_out"
expect_contains "unused as-needed leaves fb" "undefined reference to \`fb'" "$unused_err"
run_capture used kestrin --verbose main.o --as-needed tree/a/liba.so
expect_contains "used as-needed" "libb.so needed by tree/a/liba.so" "$used_out"
