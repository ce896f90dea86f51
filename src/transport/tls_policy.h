#pragma once

#include <openssl/ssl.h>

#include <string>

namespace trust {
class RootPool;
}

namespace transport {

/// The TLS 1.2 suites offered: libcurl's defaults, limited to ephemeral elliptic-curve key
/// exchange. TLS 1.3 suites are OpenSSL's own.
inline constexpr char kTls12Ciphers[] = "DEFAULT:!kRSA:!kDHE:!PSK:!kSRP:!3DES";

/// Marks OpenSSL's configuration as loaded without reading any file, so that neither
/// OPENSSL_CONF nor the system's openssl.cnf reaches a handshake. Must come before anything
/// else starts OpenSSL.
void KeepMachineConfigurationOut();

/// The key-exchange groups offered, in order of preference: X25519MLKEM768 first (with a key
/// share of its own beside X25519's) when the OpenSSL in use knows it, else X25519, P-256,
/// P-384, P-521. Asks OpenSSL on every call.
std::string KeyExchangeGroups();

/// What of the policy a client context could not take.
enum class TlsPolicyFault { None, NoRoots, Purpose, Groups, HostCheck };

/// Readies a client context for one host: `roots` its only trust anchors (the context takes a
/// reference to their store), certificates for server authentication, the groups of
/// KeyExchangeGroups, `host` checked in the certificate's DNS names or IP addresses only (never
/// the subject's common name; a wildcard only for a whole label), and no TLS key log.
TlsPolicyFault ApplyTlsPolicy(SSL_CTX* context, trust::RootPool* roots, const std::string& host);

}  // namespace transport
