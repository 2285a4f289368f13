// The version the program shows on its screens and in the application file,
// and the host reports with --version. Any subsystem and the host entry may
// include this.
#pragma once

namespace console {

inline constexpr char kVersion[] = "2.9f";

}  // namespace console
