// The toolchain's version string, shared by every program's banner.
extern const char toolchain_version_string[];
const char toolchain_version_string[] = QUARN_VERSION_STRING;
