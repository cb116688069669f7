# Shared set-up of the plugin tests: builds the in-tree test plugin for the
# host and a freestanding ARM start-up object.
source "$QUARN_E2E_LIB"

PLUGIN_SOURCE="$QUARN_SOURCE_DIR/tests/linker/input/plugins/ir-plugin.c"

# build_plugin OUT.so: the test plugin as a host shared object.
build_plugin() {
  clang -fuse-ld=lld -shared -fPIC -O1 -Wall -Werror -I"$QUARN_SOURCE_DIR/include" -o "$1" "$PLUGIN_SOURCE" \
    || fail "cannot build the test plugin"
}

# count_lines NEEDLE FILE: how many lines of FILE are exactly NEEDLE.
count_lines() {
  grep -cxF -- "$1" "$2" || true
}

write_file start.s <<'ASM'
        .syntax unified
        .text
        .global _start
_start: bl      main
        mov     r7, #1
        svc     #0
ASM
compile_arm start.o start.s
build_plugin "$E2E_WORK/ir-plugin.so"
PLUGIN="$E2E_WORK/ir-plugin.so"
