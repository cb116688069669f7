#!/usr/bin/env bash
# prepare.sh [WORKDIR]: makes the real link workloads that run.sh times,
# from Debian source packages compiled with clang for armhf, or with
# ARCH=x86_64 for the host (default WORKDIR then /work/realbench-data-x86_64,
# outputs run natively), or with ARCH=i386 for 32-bit x86 against Debian's
# i386 multilib libraries (default WORKDIR /work/realbench-data-i386, outputs
# run under qemu-i386):
#   git  C, -O2 -g: the git command (its builtins, libgit.a, xdiff/lib.a,
#        reftable/libreftable.a) with zlib built from source as libz.a;
#   cxx  C++, -O0 -g (the packages' debug configurations): one program made of
#        z3 (the z3 command with every solver component, and its unit tests)
#        and cppcheck (its library, command line and test runner), a small
#        driver choosing by the first argument; its code passes 32 MiB, so
#        ARM branches need stubs.
# Each WORKDIR/NAME gets link.rsp (the linker arguments a compiler driver would
# pass for a dynamic PIE link against Debian's armhf C and C++ libraries) and
# check.sh OUTPUT (runs a linked output under qemu-arm and checks what it
# prints). Needs root: it installs the cross libraries, adds a deb-src entry
# and fetches sources with apt-get source. Rerunning skips what is done.
set -euo pipefail
arch=${ARCH:-armhf}
case $arch in
  armhf) default_work=/work/realbench-data ;;
  x86_64) default_work=/work/realbench-data-x86_64 ;;
  i386) default_work=/work/realbench-data-i386 ;;
  *) echo "prepare.sh: ARCH is armhf, x86_64 or i386" >&2; exit 2 ;;
esac
work=${1:-$default_work}
# EXTRA_CFLAGS go to every compile, e.g. "-ffunction-sections -fdata-sections"
# for a workload that section GC and code folding can work on.
extra_cflags=${EXTRA_CFLAGS:-}
mkdir -p "$work"
work=$(cd "$work" && pwd)
jobs=${JOBS:-$(nproc)}
if [ "$arch" = armhf ]; then
  sysroot=/usr/arm-linux-gnueabihf
  # How check.sh runs an output.
  runner="qemu-arm -L $sysroot"
elif [ "$arch" = i386 ]; then
  # The i386 libraries live in the host's own tree (/lib/ld-linux.so.2,
  # /usr/lib32).
  sysroot=
  runner="qemu-i386 -L /"
else
  sysroot=
  runner=
fi

log() { echo "prepare: $*" >&2; }

# --- tools, cross libraries and sources ---------------------------------------
apt_updated=
apt_update() { [ -n "$apt_updated" ] || { apt-get update -qq; apt_updated=1; }; }

ensure_packages() {
  local missing=() p
  for p in "$@"; do
    dpkg-query -W -f '${Status}' "$p" 2> /dev/null | grep -q 'ok installed' || missing+=("$p")
  done
  if ((${#missing[@]})); then
    log "installing ${missing[*]}"
    apt_update
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
  fi
}

# A deb-src entry for the mirror the machine already uses, in a file of its own.
ensure_deb_src() {
  if grep -rqsE '^(Types:.*deb-src|deb-src )' /etc/apt/sources.list /etc/apt/sources.list.d/; then
    return
  fi
  local uri
  uri=$(awk '/^URIs:/ && $2 ~ /\/debian$/ { print $2; exit }' /etc/apt/sources.list.d/*.sources 2> /dev/null || true)
  uri=${uri:-http://deb.debian.org/debian}
  log "adding deb-src for $uri"
  cat > /etc/apt/sources.list.d/quarn-bench-src.sources <<EOF
Types: deb-src
URIs: $uri
Suites: bookworm bookworm-updates
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
EOF
  apt_updated=
  apt_update
}

# fetch PKG: unpacks the source package under WORKDIR/debsrc once and prints
# its directory.
fetch() {
  local pkg=$1 dir
  mkdir -p "$work/debsrc"
  dir=$(ls -d "$work/debsrc/$pkg"-[0-9]*/ 2> /dev/null | sort -V | tail -n 1 || true)
  if [ -z "$dir" ]; then
    log "fetching source package $pkg"
    ensure_deb_src
    apt_update
    (cd "$work/debsrc" && apt-get source -qq -o APT::Sandbox::User=root "$pkg" > /dev/null)
    dir=$(ls -d "$work/debsrc/$pkg"-[0-9]*/ | sort -V | tail -n 1)
  fi
  echo "${dir%/}"
}

[ "$(id -u)" = 0 ] || { echo "prepare.sh: run as root (apt-get)" >&2; exit 1; }
command -v python3 > /dev/null || ensure_packages python3
if [ "$arch" = armhf ]; then
  ensure_packages dpkg-dev time ninja-build qemu-user \
    libc6-dev-armhf-cross libgcc-12-dev-armhf-cross libstdc++-12-dev-armhf-cross
  gcc_dir=$(ls -d /usr/lib/gcc-cross/arm-linux-gnueabihf/* | sort -V | tail -n 1)
  target=(--target=arm-linux-gnueabihf -march=armv7-a -mfloat-abi=hard)
  host_cpu=armv7l
elif [ "$arch" = i386 ]; then
  ensure_packages dpkg-dev time ninja-build qemu-user \
    libc6-dev-i386 lib32gcc-12-dev lib32stdc++-12-dev
  gcc_dir=$(ls -d /usr/lib/gcc/x86_64-linux-gnu/*/32 | sort -V | tail -n 1)
  target=(-m32)
  host_cpu=i686
else
  ensure_packages dpkg-dev time ninja-build libc6-dev libgcc-12-dev libstdc++-12-dev
  gcc_dir=$(ls -d /usr/lib/gcc/x86_64-linux-gnu/* | sort -V | tail -n 1)
  target=()
  host_cpu=x86_64
fi

# --- ninja files --------------------------------------------------------------
# ninja_head FILE: the rules every workload's build.ninja shares.
ninja_head() {
  cat > "$1" <<EOF
rule cc
  command = clang ${target[*]} \$flags -MD -MF \$out.d -c \$in -o \$out
  depfile = \$out.d
  deps = gcc
  description = CC \$out
rule cxx
  command = clang++ ${target[*]} \$flags -MD -MF \$out.d -c \$in -o \$out
  depfile = \$out.d
  deps = gcc
  description = CXX \$out
rule ar
  command = rm -f \$out && llvm-ar rcs \$out \$in
  description = AR \$out
EOF
}

# build_ninja: runs the build.ninja of the current directory; on failure shows
# the end of its log.
build_ninja() {
  ninja -j "$jobs" > ninja.log 2>&1 || { tail -n 60 ninja.log >&2; return 1; }
}

# compile_edges NINJA RULE SRCDIR OBJDIR FLAGVAR FILE...: one edge per source
# file (relative to SRCDIR); the objects go to OBJDIR under the same path.
compile_edges() {
  local nj=$1 rule=$2 src=$3 obj=$4 flagvar=$5 f
  shift 5
  for f in "$@"; do
    echo "build $obj/${f%.*}.o: $rule $src/$f"
    echo "  flags = \$$flagvar"
  done >> "$nj"
}

# edge_flags NINJA OBJECT FLAGS: adds FLAGS to the compile edge of OBJECT.
edge_flags() { sed -i "\\|^build $2:|{n;s|\$| $3|}" "$1"; }

# link_rsp FILE OBJECTS_AND_LIBS...: the link line of a dynamic PIE as the
# armhf compiler driver gives it, one argument a line.
link_rsp() {
  local rsp=$1 L=$sysroot/lib
  shift
  if [ "$arch" = x86_64 ]; then
    L=/usr/lib/x86_64-linux-gnu
    printf '%s\n' -pie -X --hash-style=gnu --build-id --eh-frame-hdr \
      -m elf_x86_64 -dynamic-linker /lib64/ld-linux-x86-64.so.2 \
      "$L/Scrt1.o" "$L/crti.o" "$gcc_dir/crtbeginS.o" \
      "-L$gcc_dir" "-L$L" "$@" \
      -lgcc_s -lgcc -lc -lgcc_s -lgcc "$gcc_dir/crtendS.o" "$L/crtn.o" > "$rsp"
    return
  fi
  if [ "$arch" = i386 ]; then
    L=/usr/lib32
    printf '%s\n' -pie -X --hash-style=both --build-id --eh-frame-hdr \
      -m elf_i386 -dynamic-linker /lib/ld-linux.so.2 \
      "$L/Scrt1.o" "$L/crti.o" "$gcc_dir/crtbeginS.o" \
      "-L$gcc_dir" "-L$L" "$@" \
      -lgcc_s -lgcc -lc -lgcc_s -lgcc "$gcc_dir/crtendS.o" "$L/crtn.o" > "$rsp"
    return
  fi
  printf '%s\n' -pie -EL -X --hash-style=both --build-id --eh-frame-hdr \
    -m armelf_linux_eabi -dynamic-linker /lib/ld-linux-armhf.so.3 \
    "$L/Scrt1.o" "$L/crti.o" "$gcc_dir/crtbeginS.o" \
    "-L$gcc_dir" "-L$L" "$@" \
    -lgcc_s -lgcc -lc -lgcc_s -lgcc "$gcc_dir/crtendS.o" "$L/crtn.o" > "$rsp"
}

# --- git (C) ------------------------------------------------------------------
prepare_git() {
  local src zsrc dir=$work/git
  src=$(fetch git)
  zsrc=$(fetch zlib)
  mkdir -p "$dir/gen"
  cd "$dir"
  local version
  version=$(cat "$src/version")

  # The headers the git build generates, with its own shell scripts.
  if [ ! -s gen/hook-list.h ]; then
    (cd "$src" && sh ./generate-cmdlist.sh command-list.txt) > gen/command-list.h.tmp
    (cd "$src" && sh ./generate-configlist.sh) > gen/config-list.h.tmp
    (cd "$src" && sh ./generate-hooklist.sh) > gen/hook-list.h.tmp
    for h in command-list config-list hook-list; do mv gen/$h.h.tmp gen/$h.h; done
  fi

  # Object lists as the git build makes them on Linux with neither curl,
  # expat, OpenSSL nor gettext: the unconditional lists plus what the Linux
  # settings and the default hash implementations add.
  local lists
  lists=$(sed -nE 's/^(LIB|BUILTIN|XDIFF|REFTABLE)_OBJS \+= (.*\.o)$/\1 \2/p' "$src/Makefile")
  local lib_objs=() builtin_objs=() xdiff_objs=() reftable_objs=() k o
  while read -r k o; do
    case $k in
      LIB) lib_objs+=("$o") ;;
      BUILTIN) builtin_objs+=("$o") ;;
      XDIFF) xdiff_objs+=("$o") ;;
      REFTABLE) reftable_objs+=("$o") ;;
    esac
  done <<< "$lists"
  lib_objs+=(compat/linux/procinfo.o compat/strlcpy.o compat/fopen.o compat/qsort_s.o
             unix-socket.o unix-stream-server.o
             compat/simple-ipc/ipc-shared.o compat/simple-ipc/ipc-unix-socket.o
             sha1dc_git.o sha1dc/sha1.o sha1dc/ubc_check.o sha256/block/sha256.o)

  local zlib_srcs=(adler32.c compress.c crc32.c deflate.c gzclose.c gzlib.c gzread.c
                   gzwrite.c infback.c inffast.c inflate.c inftrees.c trees.c uncompr.c zutil.c)

  local nj=build.ninja
  ninja_head "$nj.tmp"
  mv "$nj.tmp" "$nj"
  cat >> "$nj" <<EOF
zflags = -O2 -g $extra_cflags -DHAVE_HIDDEN -D_LARGEFILE64_SOURCE=1
gflags = -O2 -g $extra_cflags -I$src -I$dir/gen -I$zsrc $
  -DHAVE_ALLOCA_H -DHAVE_PATHS_H -DHAVE_DEV_TTY -DHAVE_CLOCK_GETTIME $
  -DHAVE_CLOCK_MONOTONIC -DHAVE_SYNC_FILE_RANGE -DHAVE_GETDELIM -DHAVE_SYSINFO $
  '-DPROCFS_EXECUTABLE_PATH="/proc/self/exe"' -DHAVE_PLATFORM_PROCINFO $
  -DFREAD_READS_DIRECTORIES -DNO_STRLCPY -DNO_OPENSSL -DNO_CURL -DNO_EXPAT $
  -DNO_GETTEXT -DSHA1_DC -DSHA1DC_NO_STANDARD_INCLUDES $
  -DSHA1DC_INIT_SAFE_HASH_DEFAULT=0 '-DSHA1DC_CUSTOM_INCLUDE_SHA1_C="cache.h"' $
  '-DSHA1DC_CUSTOM_INCLUDE_UBC_CHECK_C="git-compat-util.h"' -DSHA256_BLK $
  -DSUPPORTS_SIMPLE_IPC '-DSHELL_PATH="/bin/sh"' '-DGIT_HOST_CPU="$host_cpu"' $
  '-DDEFAULT_HELP_FORMAT="man"' -Wno-everything
EOF
  compile_edges "$nj" cc "$zsrc" obj/zlib zflags "${zlib_srcs[@]}"
  local all=(git.o common-main.o "${builtin_objs[@]}" "${lib_objs[@]}" "${xdiff_objs[@]}" "${reftable_objs[@]}")
  compile_edges "$nj" cc "$src" obj/git gflags "${all[@]/%.o/.c}"
  # Per-file definitions the git build adds.
  local docs="'-DGIT_HTML_PATH=\"share/doc/git-doc\"' '-DGIT_MAN_PATH=\"share/man\"' '-DGIT_INFO_PATH=\"share/info\"'"
  extra_flags() { edge_flags "$nj" "obj/git/$1.o" "$2"; }
  extra_flags git "$docs"
  extra_flags builtin/help "$docs"
  extra_flags pager "'-DPAGER_ENV=\"LESS=FRX LV=-c\"'"
  extra_flags version "'-DGIT_VERSION=\"$version\"' '-DGIT_USER_AGENT=\"git/$version\"' '-DGIT_BUILT_FROM_COMMIT=\"\"'"
  extra_flags exec-cmd "'-DGIT_EXEC_PATH=\"/usr/lib/git-core\"' '-DGIT_LOCALE_PATH=\"share/locale\"' '-DBINDIR=\"bin\"' '-DFALLBACK_RUNTIME_PREFIX=\"/usr\"'"
  extra_flags setup "'-DDEFAULT_GIT_TEMPLATE_DIR=\"/usr/share/git-core/templates\"'"
  extra_flags config "'-DETC_GITCONFIG=\"/etc/gitconfig\"'"
  extra_flags attr "'-DETC_GITATTRIBUTES=\"/etc/gitattributes\"'"
  extra_flags gettext "'-DGIT_LOCALE_PATH=\"share/locale\"'"

  local prefix
  archive() {
    local out=$1 o
    shift
    printf 'build %s: ar' "$out"
    for o in "$@"; do printf ' %s' "$prefix/$o"; done
    echo
  }
  prefix=obj/zlib archive lib/libz.a "${zlib_srcs[@]/%.c/.o}" >> "$nj"
  prefix=obj/git archive lib/libgit.a "${lib_objs[@]}" >> "$nj"
  prefix=obj/git archive lib/xdiff/lib.a "${xdiff_objs[@]}" >> "$nj"
  prefix=obj/git archive lib/reftable/libreftable.a "${reftable_objs[@]}" >> "$nj"
  log "building git ($(( ${#all[@]} + ${#zlib_srcs[@]} )) objects)"
  build_ninja

  # The git link: the command's own objects, then its libraries as the git
  # build orders them.
  local objs=()
  for o in git.o "${builtin_objs[@]}" common-main.o; do objs+=("$dir/obj/git/$o"); done
  link_rsp link.rsp "${objs[@]}" "$dir/lib/libgit.a" "$dir/lib/xdiff/lib.a" \
    "$dir/lib/reftable/libreftable.a" "$dir/lib/libgit.a" "$dir/lib/libz.a"
  cat > check.sh <<EOF
#!/usr/bin/env bash
# check.sh OUTPUT: the linked git prints its version, and creates, commits to
# and reads back a repository (object hashing, zlib, refs, the index).
set -euo pipefail
exe=\$(cd "\$(dirname "\$1")" && pwd)/\$(basename "\$1")
tmp=\$(mktemp -d)
trap 'rm -rf "\$tmp"' EXIT
# git takes its command from its own name: run it as "git".
ln -s "\$exe" "\$tmp/git"
run() { $runner "\$tmp/git" "\$@"; }
[ "\$(run --version)" = "git version $version" ]
cd "\$tmp"
export HOME=\$tmp GIT_CONFIG_NOSYSTEM=1 GIT_AUTHOR_DATE='2000-01-01T00:00:00Z' GIT_COMMITTER_DATE='2000-01-01T00:00:00Z'
run init -q -b main repo
cd repo
printf 'hello\n' > a.txt
run -c user.name=bench -c user.email=bench@example.org add a.txt
run -c user.name=bench -c user.email=bench@example.org commit -q -m first
[ "\$(run rev-parse HEAD:a.txt)" = ce013625030ba8dba906f756967f9e9ca394464a ]
[ "\$(run cat-file -p HEAD:a.txt)" = hello ]
[ "\$(run log --format=%s)" = first ]
EOF
  chmod +x check.sh
}

# --- cxx: z3 and cppcheck (C++) ------------------------------------------------
prepare_cxx() {
  local src csrc dir=$work/cxx
  src=$(fetch z3)
  csrc=$(fetch cppcheck)
  mkdir -p "$dir"
  cd "$dir"

  # The components and their lists (SOURCES, PYG_FILES, TACTIC_HEADERS,
  # MEMORY_INIT_FINALIZER_HEADERS, EXTRA_REGISTER_MODULE_HEADERS) from each
  # component's build description, as "KEY COMPONENT_DIR FILE" lines: those
  # of the solver library and the unit tests' fuzzing component.
  local comps c
  comps=$(sed -n 's/^ *add_subdirectory(\([a-z0-9_/]*\)).*/\1/p' "$src/src/CMakeLists.txt" | grep -v '^api/dll$')
  for c in $comps test/fuzzing; do
    awk -v d="$c" '
      /^z3_add_component\(/ { on = 1; key = ""; next }
      on && /^\)/ { on = 0 }
      on {
        sub(/#.*/, "")
        for (i = 1; i <= NF; i++) {
          if ($i ~ /^[A-Z_0-9]+$/) key = $i
          else if ($i !~ /\$/ && key != "COMPONENT_DEPENDENCIES") print key, d, $i
        }
      }' "$src/src/$c/CMakeLists.txt"
  done > components.txt
  # The unit-test program's own sources.
  local tests=()
  mapfile -t tests < <(awk '
    /^add_executable\(test-z3/ { on = 1; next }
    on && /^\)/ { on = 0 }
    on && $1 ~ /\.cpp$/ { print "test/" $1 }' "$src/src/test/CMakeLists.txt")

  # Generated sources, with the package's own generator scripts, into
  # gen.new/src (the generators key on the path after "src/"); only files
  # whose contents changed replace those in gen/src, so reruns rebuild nothing.
  # The interpreter itself, not a wrapper: the generators run many times.
  local new=$dir/gen.new/src gen=$dir/gen/src k d f py
  py=$(python3 -c 'import sys; print(sys.executable)')
  rm -rf "$dir/gen.new"
  mkdir -p "$new/api" "$new/shell" "$new/util" "$new/ast/pattern"
  while read -r k d f; do
    [ "$k" = PYG_FILES ] || continue
    mkdir -p "$new/$d"
    $py "$src/scripts/pyg2hpp.py" "$src/src/$d/$f" "$new/$d" > /dev/null 2>&1
  done < components.txt
  $py "$src/scripts/mk_pat_db.py" "$src/src/ast/pattern/database.smt2" "$new/ast/pattern/database.h" > /dev/null 2>&1
  local api_headers=()
  for f in z3_api.h z3_ast_containers.h z3_algebraic.h z3_polynomial.h z3_rcf.h \
           z3_fixedpoint.h z3_optimization.h z3_fpa.h z3_spacer.h; do
    api_headers+=("$src/src/api/$f")
  done
  $py "$src/scripts/update_api.py" "${api_headers[@]}" --api_output_dir "$new/api" > /dev/null
  local ver
  ver=$(sed -nE 's/^project\(Z3 VERSION ([0-9]+)\.([0-9]+)\.([0-9]+)\.([0-9]+).*/\1 \2 \3 \4/p' "$src/CMakeLists.txt")
  set -- $ver
  cat > "$new/util/z3_version.h" <<VERSION
// automatically generated file.
#define Z3_MAJOR_VERSION   $1
#define Z3_MINOR_VERSION   $2
#define Z3_BUILD_NUMBER    $3
#define Z3_REVISION_NUMBER $4

#define Z3_FULL_VERSION    "Z3 $1.$2.$3.$4"
VERSION
  awk -v s="$src/src" '$1 == "TACTIC_HEADERS" { print s "/" $2 "/" $3 }' components.txt > install_tactic.deps
  $py "$src/scripts/mk_install_tactic_cpp.py" "$new/shell" install_tactic.deps > /dev/null 2>&1
  local heads=()
  mapfile -t heads < <(awk -v s="$src/src" '$1 == "MEMORY_INIT_FINALIZER_HEADERS" { print s "/" $2 "/" $3 }' components.txt)
  $py "$src/scripts/mk_mem_initializer_cpp.py" "$new/shell" "${heads[@]}" > /dev/null 2>&1
  mapfile -t heads < <(awk -v s="$src/src" -v g="$new" '
    $1 == "EXTRA_REGISTER_MODULE_HEADERS" { print s "/" $2 "/" $3 }
    $1 == "PYG_FILES" { sub(/\.pyg$/, ".hpp", $3); print g "/" $2 "/" $3 }' components.txt)
  $py "$src/scripts/mk_gparams_register_modules_cpp.py" "$new/shell" "${heads[@]}" > /dev/null 2>&1
  # One program runs the z3 command and, given a first argument of "test",
  # "cppcheck" or "cppcheck-test", z3's unit tests, cppcheck or cppcheck's
  # tests: each main is renamed where it is compiled.
  cat > "$new/driver.cpp" <<'DRIVER'
#include <cstring>
int z3_shell_main(int argc, char **argv);
int z3_test_main(int argc, char **argv);
int cppcheck_main(int argc, char **argv);
int cppcheck_test_main(int argc, char **argv);
int main(int argc, char **argv)
{
  if (argc > 1 && std::strcmp(argv[1], "test") == 0)
    return z3_test_main(argc - 1, argv + 1);
  if (argc > 1 && std::strcmp(argv[1], "cppcheck") == 0)
    return cppcheck_main(argc - 1, argv + 1);
  if (argc > 1 && std::strcmp(argv[1], "cppcheck-test") == 0)
    return cppcheck_test_main(argc - 1, argv + 1);
  return z3_shell_main(argc, argv);
}
DRIVER
  (cd "$new" && find . -type f) | while read -r f; do
    if ! cmp -s "$new/$f" "$gen/$f"; then
      mkdir -p "$(dirname "$gen/$f")"
      cp "$new/$f" "$gen/$f"
    fi
  done
  rm -rf "$dir/gen.new"

  # Each package's debug configuration on Linux (z3 with its own arithmetic,
  # cppcheck finding its library files in its source tree).
  local nj=build.ninja
  ninja_head "$nj.tmp"
  cat >> "$nj.tmp" <<FLAGS
zflags = -std=c++17 -O0 -g $extra_cflags -I$src/src -Igen/src -D_MP_INTERNAL -D_LINUX_ \$
  -D_USE_THREAD_LOCAL -DZ3DEBUG -D_TRACE -fvisibility=hidden \$
  -fvisibility-inlines-hidden -Wno-everything
cflags = -std=c++11 -O0 -g $extra_cflags -I$csrc/lib -I$csrc/cli -I$csrc/externals \$
  -I$csrc/externals/simplecpp -I$csrc/externals/tinyxml2 \$
  -I$csrc/externals/picojson '-DFILESDIR="$csrc"' -Wno-everything
FLAGS
  local srcs=()
  mapfile -t srcs < <(awk '$1 == "SOURCES" && $3 ~ /\.cpp$/ { print $2 "/" $3 }' components.txt)
  srcs+=(shell/datalog_frontend.cpp shell/dimacs_frontend.cpp shell/drat_frontend.cpp
         shell/main.cpp shell/opt_frontend.cpp shell/smtlib_frontend.cpp
         shell/z3_log_frontend.cpp shell/lp_frontend.cpp "${tests[@]}")
  compile_edges "$nj.tmp" cxx "$src/src" obj zflags "${srcs[@]}"
  local gens=(api/api_commands.cpp api/api_log_macros.cpp shell/install_tactic.cpp
              shell/mem_initializer.cpp shell/gparams_register_modules.cpp driver.cpp)
  compile_edges "$nj.tmp" cxx gen/src obj/gen zflags "${gens[@]}"
  # cppcheck: its library, bundled parsers, command line and test runner.
  local csrcs=()
  mapfile -t csrcs < <(cd "$csrc" && ls lib/*.cpp externals/*/*.cpp cli/*.cpp test/*.cpp)
  compile_edges "$nj.tmp" cxx "$csrc" obj/cppcheck cflags "${csrcs[@]}"
  edge_flags "$nj.tmp" obj/shell/main.o -Dmain=z3_shell_main
  edge_flags "$nj.tmp" obj/test/main.o "-Dmain=z3_test_main -Ddisplay_usage=z3_test_display_usage"
  edge_flags "$nj.tmp" obj/cppcheck/cli/main.o -Dmain=cppcheck_main
  edge_flags "$nj.tmp" obj/cppcheck/test/main.o -Dmain=cppcheck_test_main
  mv "$nj.tmp" "$nj"
  log "building z3 and cppcheck ($(( ${#srcs[@]} + ${#gens[@]} + ${#csrcs[@]} )) objects)"
  build_ninja

  local objs=() o
  for o in "${srcs[@]}"; do objs+=("$dir/obj/${o%.cpp}.o"); done
  for o in "${gens[@]}"; do objs+=("$dir/obj/gen/${o%.cpp}.o"); done
  for o in "${csrcs[@]}"; do objs+=("$dir/obj/cppcheck/${o%.cpp}.o"); done
  link_rsp link.rsp "${objs[@]}" -lstdc++ -lm
  local v cv
  cv=$(awk '/define CPPCHECK_MAJOR/ { a = $3 } /define CPPCHECK_MINOR/ { b = $3 } END { print a "." b }' "$csrc/lib/version.h")
  v=$(awk '/Z3_MAJOR_VERSION/ { a = $3 } /Z3_MINOR_VERSION/ { b = $3 } /Z3_BUILD_NUMBER/ { c = $3 } END { print a "." b "." c }' "$gen/util/z3_version.h")
  cat > check.sh <<CHECK
#!/usr/bin/env bash
# check.sh OUTPUT: the linked program, as z3, prints its version, solves small
# problems (integer arithmetic with a model, bit-vectors, an unsatisfiable
# core) and passes a few of its unit tests; as cppcheck, finds an out-of-bounds
# write and passes one of its test fixtures.
set -euo pipefail
exe=\$(cd "\$(dirname "\$1")" && pwd)/\$(basename "\$1")
tmp=\$(mktemp -d)
trap 'rm -rf "\$tmp"' EXIT
cd "\$tmp"
run() { $runner "\$exe" "\$@"; }
grep -q '^Z3 version $v' <<< "\$(run -version)"
out=\$(run -in <<'SMT'
(declare-const x Int)
(declare-const y Int)
(assert (and (> x 2) (< x 4) (= y (* 2 x))))
(check-sat)
(get-value (x y))
(declare-const b (_ BitVec 8))
(assert (= (bvadd b #x01) #x00))
(check-sat)
(get-value (b))
(assert (! (< x 0) :named neg))
(check-sat)
SMT
)
expected='sat
((x 3)
 (y 6))
sat
((b #xff))
unsat'
[ "\$out" = "\$expected" ] || { printf 'z3 printed:\n%s\n' "\$out" >&2; exit 1; }
[ "\$(run test rational mpz hashtable 2> /dev/null | grep -c '^PASS\$')" = 3 ]
printf 'int main(void)\\n{\\n  int a[10];\\n  a[10] = 0;\\n  return a[0];\\n}\\n' > bad.c
grep -q '^Cppcheck $cv\$' <<< "\$(run cppcheck --version)"
grep -q '^4:arrayIndexOutOfBounds\$' <<< "\$(run cppcheck -q --template='{line}:{id}' bad.c 2>&1)"
grep -q '^Number of tests: [1-9]' <<< "\$(run cppcheck-test TestMathLib)"
CHECK
  chmod +x check.sh
}

what=${WORKLOADS:-git cxx}
for w in $what; do "prepare_$w"; done
log "done: $(for w in $what; do printf '%s ' "$work/$w/link.rsp"; done)"
