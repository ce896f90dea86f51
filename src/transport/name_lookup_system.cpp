// A program on the system's C library (a packager's build, the development builds) resolves
// as every other program of that system does, through the modules its /etc/nsswitch.conf
// names (mdns, systemd-resolved...): they are built for that very C library.
#include "transport/name_lookup.h"

namespace transport {

void HoldNameLookupToBuiltIns() {}

}  // namespace transport
