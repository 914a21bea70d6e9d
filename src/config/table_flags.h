// The bits of the "loaded" and "changed" flags of the configuration and the
// four tables (config_state's tables_loaded and tables_changed).
#pragma once

namespace kestov {

inline constexpr unsigned TABLE_CONFIG = 0x01;
inline constexpr unsigned TABLE_GROUPS = 0x02;
inline constexpr unsigned TABLE_AREAS = 0x04;
inline constexpr unsigned TABLE_USERS = 0x08;
inline constexpr unsigned TABLE_USERAREAS = 0x10;

}  // namespace kestov
