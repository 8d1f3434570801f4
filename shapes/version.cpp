// The version the library was built as, from the same macros its headers carry.
#include "shapes/version.h"

polyglow::Version polyglow::GetVersion() {
  return {POLYGLOW_VERSION_MAJOR, POLYGLOW_VERSION_MINOR, POLYGLOW_VERSION_PATCH};
}
