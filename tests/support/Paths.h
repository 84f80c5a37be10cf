// Where the tests find the built programs (set by CMake).
#pragma once

namespace vantrel::test {

inline const char* vantrelBinary() {
    return VANTREL_BINARY;
}
inline const char* toolsDir() {
    return VANTREL_TOOLS_DIR;
}

}  // namespace vantrel::test
