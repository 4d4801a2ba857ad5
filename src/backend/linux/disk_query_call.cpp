#include "backend/disk_query_call.hpp"

#include "platform/helper_program.hpp"

namespace veldrin_desktop {

// Veldrin's own disk query reads sysfs; it takes no arguments.
ChildCall disk_query_call() {
  return {locate_helper_program("veldrin-disk-query"), {}};
}

}  // namespace veldrin_desktop
