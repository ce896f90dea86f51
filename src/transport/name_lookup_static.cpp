// The static-pie release program carries its own glibc. Every NSS service but glibc's
// built-in "files" and "dns" is a module that glibc would dlopen: one built against the
// machine's glibc, loaded into a process that holds another, which is known to crash. So the
// databases whose lookups the program links are set here to the built-in services alone:
// glibc still reads /etc/nsswitch.conf once, but loads no module whatever it names.
#include <nss.h>

#include "transport/name_lookup.h"

namespace transport {

void HoldNameLookupToBuiltIns() {
  // getaddrinfo (libcurl's resolver thread) reads hosts, and services for a port given by name.
  // Fails only when out of memory, where the run cannot go on anyway.
  static_cast<void>(__nss_configure_lookup("hosts", "files dns"));
  static_cast<void>(__nss_configure_lookup("services", "files"));
}

}  // namespace transport
