// The shared ARM code's report of a broken invariant.
#ifndef QUARN_COMMON_ARM_ARM_UNREACHABLE_H
#define QUARN_COMMON_ARM_ARM_UNREACHABLE_H

namespace quarn
{

// Reports a broken invariant of the shared ARM code and aborts.
[[noreturn]] void arm_code_unreachable_at(const char* file, int line);
#define arm_code_unreachable() ::quarn::arm_code_unreachable_at(__FILE__, __LINE__)

} // namespace quarn

#endif // QUARN_COMMON_ARM_ARM_UNREACHABLE_H
