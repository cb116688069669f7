# C++ through the compiler driver with quarn as its linker: the standard
# library's streams, strings and containers and a virtual call, linked
# against the armhf libstdc++ shared object (position-independent, as the
# driver asks), and again as a static program.
source "$QUARN_E2E_LIB"

[ -n "$ARM_GCC_DIR" ] || fail "no armhf gcc directory"
[ -f "$ARM_GCC_DIR/libstdc++.so" ] || fail "no armhf libstdc++ in $ARM_GCC_DIR"

write_file shapes.cc <<'CXX'
#include <iostream>
#include <map>
#include <memory>
#include <string>
#include <vector>

struct Shape
{
  virtual ~Shape() = default;
  virtual std::string name() const = 0;
  virtual int corners() const { return 0; }
};

struct Square : Shape
{
  std::string name() const override { return "square"; }
  int corners() const override { return 4; }
};

struct Circle : Shape
{
  std::string name() const override { return "circle"; }
};

// A global with a constructor and destructor: static initialisation runs
// before main and the registered destructor runs at exit.
struct Announcer
{
  std::string text = "ready";
  ~Announcer() { std::cout << "bye" << std::endl; }
} announcer;

int main(int argc, char**)
{
  std::vector<std::unique_ptr<Shape>> shapes;
  shapes.push_back(std::make_unique<Square>());
  shapes.push_back(std::make_unique<Circle>());
  for (int i = 1; i < argc; ++i)
    shapes.push_back(std::make_unique<Square>());
  std::map<std::string, int> corners;
  for (const auto& s : shapes)
    corners[s->name()] += s->corners();
  std::string line = announcer.text + ":";
  for (const auto& [name, n] : corners)
    line += " " + name + "=" + std::to_string(n);
  std::cout << line << " (" << shapes.size() << ")" << std::endl;
  return 0;
}
CXX
cxx_flags=(--target=$ARM_TRIPLE -march=armv7-a -mfloat-abi=hard -std=c++17 -O1)
clang++ "${cxx_flags[@]}" -c shapes.cc -o shapes.o || fail "clang++ could not compile shapes.cc"

expected_one=$'ready: circle=0 square=4 (2)\nbye'
expected_three=$'ready: circle=0 square=12 (4)\nbye'

# Dynamic: the driver's default, a position-independent executable.
run_capture link clang++ "${cxx_flags[@]}" --ld-path="$QUARN" shapes.o -o shapes
expect_eq "link status ($link_err)" 0 "$link_status"
dynamic=$(llvm-readelf -h -d shapes)
expect_contains "position-independent" "DYN (Shared object file)" "$dynamic"
expect_contains "libstdc++ needed" "Shared library: [libstdc++.so.6]" "$dynamic"
run_capture run run_arm ./shapes
expect_eq "exit status ($run_err)" 0 "$run_status"
expect_eq "output" "$expected_one" "$run_out"
run_capture run run_arm ./shapes a b
expect_eq "output with arguments" "$expected_three" "$run_out"

# Static: libstdc++.a, libm.a and the C library with no dynamic loader.
run_capture link clang++ "${cxx_flags[@]}" -static --ld-path="$QUARN" shapes.o -o shapes-static
expect_eq "static link status ($link_err)" 0 "$link_status"
capture headers llvm-readelf -h -l shapes-static
expect_contains "static executable" "EXEC (Executable file)" "$headers"
expect_not_contains "no interpreter" "INTERP" "$headers"
run_capture run run_arm ./shapes-static
expect_eq "static exit status ($run_err)" 0 "$run_status"
expect_eq "static output" "$expected_one" "$run_out"
