// The shared ARM code's report of a broken invariant.
#ifndef QUARN_COMMON_ARM_ARM_UNREACHABLE_H
#define QUARN_COMMON_ARM_ARM_UNREACHABLE_H

namespace quarn
{

// A program's own report of an internal error; it does not return.
typedef void (*Arm_unreachable_handler)(const char* file, int line, const char* function);
void set_arm_unreachable_handler(Arm_unreachable_handler handler);

// Reports a broken invariant of the shared ARM code through the handler
// (by default: the message on standard error and status 1).
[[noreturn]] void arm_code_unreachable_at(const char* file, int line, const char* function);
#define arm_code_unreachable() ::quarn::arm_code_unreachable_at(__FILE__, __LINE__, __func__)

} // namespace quarn

#endif // QUARN_COMMON_ARM_ARM_UNREACHABLE_H
