# The plugin interface itself: the transfer vector, the output kinds,
# plugins that do not load, messages and their statuses, the section
# queries with their checks of handles and indexes, section order, unique
# segments, --wrap, and a plugin that claims nothing.
source "$QUARN_SOURCE_DIR/tests/linker/input/plugins/plugin-common.sh"

write_file main.c <<'C'
__attribute__((section(".text.fa"))) int fa(void) { return 1; }
__attribute__((section(".text.fb"))) int fb(void) { return 2; }
__attribute__((section(".text.fc"))) int fc(void) { return 3; }
__attribute__((section(".text.special"))) int special(void) { return 36; }
__attribute__((section(".qplug.probe"), aligned(16))) const char probe[6] = "PROBE!";
int main(void) { return fa() + fb() + fc() + special() + (probe[0] == 'P'); }
C
compile_arm main.o main.c
write_file tiny.qp <<'IR'
QPLUG
def tiny_value : int tiny_value(void) { return 0; }
IR

# --- The transfer vector: tags in order, 31 entries plus one per option. ---
run_capture link "$QUARN" -static -o tv --plugin "$PLUGIN" --plugin-opt log=tv.log \
  --plugin-opt x=1 --plugin-opt y=2 start.o main.o
expect_eq "link status ($link_err)" 0 "$link_status"
capture log cat tv.log
expect_contains "onload values" "plugin onload api=1 version=116 output=1 name=tv entries=34 options=log=tv.log,x=1,y=2" "$log"
expect_contains "tag order" "plugin tags 11,1,2,3,15,4,4,4,5,6,7,8,12,18,13,9,25,28,10,14,16,19,20,21,22,23,24,26,27,29,30,31,32,0" "$log"
for kind in "-shared:2" "-pie:3" "-r:0"; do
  rm -f kind.log
  run_capture link "$QUARN" ${kind%%:*} -o kind.out --plugin "$PLUGIN" --plugin-opt log=kind.log main.o
  expect_eq "${kind%%:*} link status ($link_err)" 0 "$link_status"
  capture log cat kind.log
  expect_contains "${kind%%:*} output kind" "output=${kind##*:} " "$log"
done

# --- A plugin that claims nothing leaves the output as it was. ---
run_capture plain "$QUARN" -static -o plain start.o main.o
run_capture noclaim "$QUARN" -static -o noclaim --plugin "$PLUGIN" --plugin-opt claim=0 \
  start.o main.o
expect_eq "no-claim link status" 0 "$noclaim_status"
cmp -s plain noclaim || fail "a plugin that claims nothing changed the output"

# --- Plugins that cannot be used. ---
run_capture missing "$QUARN" -static -o missing --plugin ./missing.so start.o main.o
expect_eq "missing plugin status" 1 "$missing_status"
expect_contains "missing plugin message" "$QUARN: error: ./missing.so: could not load plugin library: " "$missing_err"
[ ! -e missing ] || fail "output written after a plugin failed to load"
write_file noentry.c <<'C'
int not_the_entry(void) { return 0; }
C
clang -fuse-ld=lld -shared -fPIC -o noentry.so noentry.c || fail "cannot build noentry.so"
run_capture noentry "$QUARN" -static -o noentry --plugin ./noentry.so start.o main.o
expect_eq "plugin without onload status" 1 "$noentry_status"
expect_eq "plugin without onload message" "$QUARN: error: ./noentry.so: could not find onload entry point" "$noentry_err"
run_capture noplugin "$QUARN" -static -o noplugin --plugin-opt x=1 start.o main.o
expect_eq "--plugin-opt first status" 1 "$noplugin_status"
expect_contains "--plugin-opt first message" "--plugin-opt requires --plugin." "$noplugin_err"

# --- Messages: each level as the linker's own, statuses back to the plugin;
# cleanup runs once however the link ends. ---
run_capture msg "$QUARN" -static -o msg --plugin "$PLUGIN" --plugin-opt log=msg.log \
  --plugin-opt messages=1 start.o main.o
expect_eq "info and warning status" 0 "$msg_status"
expect_eq "info and warning text" "plugin: info 1
$QUARN: warning: plugin: warning 2" "$msg_err"
capture log cat msg.log
expect_contains "info status" "plugin message info OK" "$log"
expect_contains "warning status" "plugin message warning OK" "$log"
run_capture err "$QUARN" -static -o err --plugin "$PLUGIN" --plugin-opt log=err.log \
  --plugin-opt error=1 start.o main.o
expect_eq "error status" 1 "$err_status"
expect_eq "error text" "$QUARN: error: plugin: error 3" "$err_err"
expect_eq "cleanup once after an error" 1 "$(count_lines 'plugin cleanup' err.log)"
run_capture fatal "$QUARN" -static -o fatal --plugin "$PLUGIN" --plugin-opt log=fatal.log \
  --plugin-opt fatal=1 start.o main.o
expect_eq "fatal status" 1 "$fatal_status"
expect_eq "fatal text" "$QUARN: fatal error: plugin: fatal 4" "$fatal_err"
expect_eq "cleanup once after a fatal error" 1 "$(count_lines 'plugin cleanup' fatal.log)"

# --- Section queries inside a claim handler, and handles or indexes the
# linker never handed out. ---
run_capture probe "$QUARN" -static -o probe --plugin "$PLUGIN" --plugin-opt log=probe.log \
  --plugin-opt probe=1 --plugin-opt late-add=1 start.o main.o tiny.qp
expect_eq "probe link status ($probe_err)" 0 "$probe_status"
capture probes grep -E '^plugin (probe|add_symbols|late)' probe.log
expect_eq "section queries" "plugin probe past-end type BAD_HANDLE
plugin probe past-end name BAD_HANDLE
plugin probe stale size BAD_HANDLE
plugin probe stale count ERR
plugin probe .qplug.probe type=1 align=16 size=6 len=6 contents=PROBE!
plugin probe past-end type BAD_HANDLE
plugin probe past-end name BAD_HANDLE
plugin probe stale size BAD_HANDLE
plugin probe stale count ERR
plugin probe outside-claim count ERR
plugin probe stale view BAD_HANDLE
plugin probe stale symbols ERR
plugin probe unheld view OK magic=QPLUG
plugin probe input-file OK fd-ok=1
plugin probe view OK magic=QPLUG
plugin probe release OK
plugin probe unheld view after release magic=QPLUG
plugin late add ERR" "$probes"
run_capture run run_arm ./probe
expect_eq "probe program status" 43 "$run_status"

# --- Section order and a segment of its own, asked for by the plugin. ---
run_capture order "$QUARN" -static -o order --plugin "$PLUGIN" --plugin-opt log=order.log \
  --plugin-opt order=.text.fc,.text.fa,.text.fb --plugin-opt segment=.text.special start.o main.o
expect_eq "order link status ($order_err)" 0 "$order_status"
capture log cat order.log
expect_contains "order accepted" "plugin order 3 OK" "$log"
expect_contains "segment accepted" "plugin segment 1 OK" "$log"
capture symbols llvm-readelf -s order
addr() { awk -v n="$1" '$8 == n { print $2 }' <<< "$symbols"; }
[ $((16#$(addr fc))) -lt $((16#$(addr fa))) ] || fail "fc not before fa"
[ $((16#$(addr fa))) -lt $((16#$(addr fb))) ] || fail "fa not before fb"
capture phdrs llvm-readelf -l order
expect_contains "unique segment named by the plugin" "   01     qseg $(printf '\n')" "$phdrs"
expect_contains "unique segment flags and alignment" "R E 0x10000" "$phdrs"
run_capture run run_arm ./order
expect_eq "ordered program status" 43 "$run_status"

# A handle of an object the link dropped (a --start-lib member nobody
# needed) names nothing any more: the sections before it stay ordered.
write_file unneeded.c <<'C'
__attribute__((section(".text.fz"))) int fz(void) { return 9; }
C
compile_arm unneeded.o unneeded.c
run_capture dropped "$QUARN" -static -o dropped --plugin "$PLUGIN" --plugin-opt log=dropped.log \
  --plugin-opt order=.text.fc,.text.fz start.o main.o --start-lib unneeded.o --end-lib
expect_eq "dropped-object link status ($dropped_err)" 0 "$dropped_status"
capture log cat dropped.log
expect_contains "dropped object's section refused" "plugin order 2 BAD_HANDLE" "$log"
run_capture run run_arm ./dropped
expect_eq "program with a refused order entry" 43 "$run_status"

# --- --wrap symbols, as the option holds them. ---
run_capture wrap "$QUARN" -static -o wrap --wrap=foo --wrap=bar --plugin "$PLUGIN" \
  --plugin-opt log=wrap.log start.o main.o
expect_eq "wrap link status" 0 "$wrap_status"
capture log cat wrap.log
expect_contains "wrap symbols" "plugin wrap 2 bar foo" "$log"
capture log cat tv.log
expect_contains "no wrap symbols" "plugin wrap 0" "$log"
