# Sourced by the C++ exception tests of several targets: writes thrower.cc
# and catcher.cc into the scratch directory and sets CXX_EXPECTED to what
# the program prints. One object throws (a std::runtime_error whose message
# is built with std::string, and a plain int) two frames deep with a
# destructor in each frame; the other catches, keeps results in a
# std::vector and prints through iostream.

write_file thrower.cc <<'CXX'
#include <stdexcept>
#include <string>
struct Guard { int* n; ~Guard() { ++*n; } };
int unwound = 0;
[[gnu::noinline]] std::string level2(int n)
{
  Guard g{ &unwound };
  if (n > 1)
    throw std::runtime_error("deep " + std::to_string(n));
  return std::string(n + 1, 'x');
}
[[gnu::noinline]] std::string level1(int n) { Guard g{ &unwound }; return level2(n + 1) + "!"; }
[[gnu::noinline]] void throw_int(int v) { throw v; }
CXX

write_file catcher.cc <<'CXX'
#include <iostream>
#include <stdexcept>
#include <string>
#include <vector>
std::string level1(int);
void throw_int(int);
extern int unwound;
int main()
{
  std::vector<std::string> seen;
  for (int i = 0; i < 4; ++i)
    try { seen.push_back(level1(i)); }
    catch (const std::runtime_error& e) { std::cout << "caught " << e.what() << '\n'; }
  try { throw_int(42); } catch (int v) { std::cout << "int " << v << '\n'; }
  for (const auto& s : seen) std::cout << "seen " << s << '\n';
  std::cout << "unwound " << unwound << std::endl;
  return 0;
}
CXX

CXX_EXPECTED="caught deep 2
caught deep 3
caught deep 4
int 42
seen xx!
unwound 8"
