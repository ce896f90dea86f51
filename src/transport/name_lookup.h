#pragma once

namespace transport {

/// Holds the C library's host and service lookups to the services built into it (its own
/// reading of /etc/hosts, /etc/services and DNS), whatever /etc/nsswitch.conf names, in a
/// program that carries its own C library; in one that uses the system's, does nothing.
/// Call at start-up, before any lookup.
void HoldNameLookupToBuiltIns();

}  // namespace transport
