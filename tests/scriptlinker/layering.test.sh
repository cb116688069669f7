# kestrin is a program of its own: scriptlinker/ includes nothing of
# linker/, and linker/ includes nothing of scriptlinker/.
src=${QUARN_SOURCE_DIR:-$(cd "$(dirname "$0")/../.." && pwd)}
cd "$src" || exit 1
status=0

into_linker=$(grep -rnE '^[[:space:]]*#[[:space:]]*include[[:space:]]*["<]linker/' scriptlinker)
if [ -n "$into_linker" ]; then
  echo "scriptlinker includes linker/:"
  echo "$into_linker"
  status=1
fi
into_kestrin=$(grep -rnE '^[[:space:]]*#[[:space:]]*include[[:space:]]*["<]scriptlinker/' linker)
if [ -n "$into_kestrin" ]; then
  echo "linker includes scriptlinker/:"
  echo "$into_kestrin"
  status=1
fi
[ -f scriptlinker/run.cc ] || { echo "no scriptlinker/run.cc under $src"; status=1; }
exit $status
