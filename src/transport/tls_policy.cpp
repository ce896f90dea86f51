#include "transport/tls_policy.h"

#include <openssl/err.h>
#include <openssl/x509v3.h>

#include "trust/root_pool.h"

namespace transport {
namespace {

constexpr char kHybridGroups[] = "*X25519MLKEM768:*X25519:P-256:P-384:P-521";
constexpr char kClassicGroups[] = "X25519:P-256:P-384:P-521";

/// Offers the preferred groups that this OpenSSL knows; the list applied, or nullptr.
const char* ApplyKeyExchangeGroups(SSL_CTX* context) {
  // OpenSSL before 3.5 rejects the hybrid name and the key-share marks outright; a
  // rejected list leaves the context as it was.
  ERR_set_mark();
  const bool hybrid = SSL_CTX_set1_groups_list(context, kHybridGroups) == 1;
  ERR_pop_to_mark();
  if (hybrid) return kHybridGroups;
  return SSL_CTX_set1_groups_list(context, kClassicGroups) == 1 ? kClassicGroups : nullptr;
}

/// Has OpenSSL check the certificate for `host` during the handshake, in its DNS names (or IP
/// addresses) only: libcurl's own check would settle for the subject's common name. A wildcard
/// must stand for a whole label ("*.icbc.com.cn", never "pa*.icbc.com.cn").
bool RequireHostInAltNames(SSL_CTX* context, const std::string& host) {
  if (host.empty()) return false;
  X509_VERIFY_PARAM* param = SSL_CTX_get0_param(context);
  X509_VERIFY_PARAM_set_hostflags(
      param, X509_CHECK_FLAG_NEVER_CHECK_SUBJECT | X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
  ERR_set_mark();
  const bool address = X509_VERIFY_PARAM_set1_ip_asc(param, host.c_str()) == 1;
  ERR_pop_to_mark();
  return address || X509_VERIFY_PARAM_set1_host(param, host.c_str(), host.size()) == 1;
}

}  // namespace

void KeepMachineConfigurationOut() { OPENSSL_init_ssl(OPENSSL_INIT_NO_LOAD_CONFIG, nullptr); }

std::string KeyExchangeGroups() {
  KeepMachineConfigurationOut();
  SSL_CTX* scratch = SSL_CTX_new(TLS_client_method());
  const char* groups = scratch ? ApplyKeyExchangeGroups(scratch) : nullptr;
  SSL_CTX_free(scratch);
  return groups ? groups : "";
}

TlsPolicyFault ApplyTlsPolicy(SSL_CTX* context, trust::RootPool* roots, const std::string& host) {
  X509_STORE* store = roots ? roots->Store() : nullptr;
  if (!store || !X509_STORE_up_ref(store)) return TlsPolicyFault::NoRoots;
  SSL_CTX_set_cert_store(context, store);
  if (!SSL_CTX_set_purpose(context, X509_PURPOSE_SSL_SERVER)) return TlsPolicyFault::Purpose;
  if (!ApplyKeyExchangeGroups(context)) return TlsPolicyFault::Groups;
  if (!RequireHostInAltNames(context, host)) return TlsPolicyFault::HostCheck;
  // Should a key log have been opened after all, no secret reaches it.
  SSL_CTX_set_keylog_callback(context, nullptr);
  return TlsPolicyFault::None;
}

}  // namespace transport
