# C++ exceptions across objects on 64-bit ARM, linked through
# clang++ --ld-path against the cross C++ runtime, shared and static, run
# under qemu-aarch64: the output matches the ld.lld-linked program.
source "$QUARN_E2E_LIB"

A64=aarch64-linux-gnu
SYSROOT=/usr/$A64

write_file thrower.cc <<'CXX'
#include <stdexcept>
#include <string>
struct Guard { int* n; ~Guard() { ++*n; } };
int unwound = 0;
[[gnu::noinline]] int level2(int n)
{
  Guard g{ &unwound };
  if (n > 1)
    throw std::runtime_error("deep " + std::to_string(n));
  return n;
}
[[gnu::noinline]] int level1(int n) { Guard g{ &unwound }; return level2(n + 1) + 1; }
[[gnu::noinline]] void throw_int(int v) { throw v; }
CXX
write_file catcher.cc <<'CXX'
#include <cstdio>
#include <stdexcept>
#include <vector>
int level1(int);
void throw_int(int);
extern int unwound;
int main()
{
  std::vector<int> seen;
  for (int i = 0; i < 3; ++i)
    try { seen.push_back(level1(i)); }
    catch (const std::runtime_error& e) { std::printf("caught %s\n", e.what()); }
  try { throw_int(42); } catch (int v) { std::printf("int %d\n", v); }
  std::printf("seen %zu unwound %d\n", seen.size(), unwound);
  return 0;
}
CXX
compile_for $A64 thrower.o thrower.cc -O1
compile_for $A64 catcher.o catcher.cc -O1

for mode in shared static; do
  flags=()
  [ $mode = static ] && flags=(-static)
  clang++ --target=$A64 -fuse-ld=lld "${flags[@]}" thrower.o catcher.o -o $mode.lld \
    || fail "ld.lld link ($mode)"
  run_capture link clang++ --target=$A64 --ld-path="$QUARN" "${flags[@]}" thrower.o catcher.o \
    -o $mode.quarn
  expect_eq "$mode: link status" 0 "$link_status"
  capture expected qemu-aarch64 -L "$SYSROOT" ./$mode.lld
  capture actual qemu-aarch64 -L "$SYSROOT" ./$mode.quarn
  expect_contains "$mode: exceptions caught" "caught deep 2" "$actual"
  expect_eq "$mode: output" "$expected" "$actual"
done
