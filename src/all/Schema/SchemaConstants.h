#pragma once
// The shared vocabulary of object type descriptions: key texts, value type
// words, units, node categories and log-level names.
//
// The constants are inline variables defined in this header. Any translation
// unit that uses one includes this header before defining its own statics, and
// inline variables defined earlier in every such unit are initialised first,
// so a static initialiser elsewhere in the library may read them safely.

#include <string>

namespace orvane {

inline const std::string LOG_LEVEL_NONE = "none";
inline const std::string LOG_LEVEL_ERROR = "error";
inline const std::string LOG_LEVEL_WARNING = "warning";
inline const std::string LOG_LEVEL_INFO = "info";
inline const std::string LOG_LEVEL_DEBUG = "debug";
inline const std::string LOG_LEVEL_TRACE = "trace";

}  // namespace orvane
