/*
 * Holds the one shared set of hooks, created on first use.
 */
#include "device/AppLink.h"

namespace OrvelConnect {

AppLink& AppLink::instance() {
  static AppLink link;
  return link;
}

}  // namespace OrvelConnect
