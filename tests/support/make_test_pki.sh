#!/bin/sh
# Makes the certificates of the HTTPS tests in directory $1 with the openssl command line:
#   root.pem           test root (the one the tests trust)
#   inter.pem          intermediate under root.pem
#   other_root.pem     a second root, never trusted
#   leaf.key           the key of every leaf (EC P-256), rsa_leaf.key for rsa_chain.pem
#   chain.pem          papi.icbc.com.cn + intermediate        (good)
#   leaf_only.pem      papi.icbc.com.cn without intermediate
#   expired_chain.pem  expired papi.icbc.com.cn + intermediate
#   wrong_host_chain.pem  other.example.com + intermediate
#   client_only_chain.pem papi.icbc.com.cn for client authentication only + intermediate
#   untrusted_chain.pem   papi.icbc.com.cn under other_root.pem
#   rsa_chain.pem      papi.icbc.com.cn with an RSA key + intermediate
#   cn_only_chain.pem  CN=papi.icbc.com.cn without subject alternative names + intermediate
#   partial_wildcard_chain.pem  DNS:pa*.icbc.com.cn, a wildcard inside a label + intermediate
set -eu
dir=$1
mkdir -p "$dir"
cd "$dir"

ec_key() { openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-256 -out "$1" 2>/dev/null; }

# OpenSSL 1.1 (as on older systems) wants a [req] section with a distinguished_name in a
# file given to req -config, even with -subj.
cat > ext.cnf <<'EOF'
[req]
distinguished_name = dn
[dn]
[ca]
basicConstraints = critical, CA:true
keyUsage = critical, keyCertSign, cRLSign
subjectKeyIdentifier = hash
[inter]
basicConstraints = critical, CA:true, pathlen:0
keyUsage = critical, keyCertSign, cRLSign
subjectKeyIdentifier = hash
authorityKeyIdentifier = keyid
[server]
basicConstraints = critical, CA:false
keyUsage = critical, digitalSignature, keyEncipherment
extendedKeyUsage = serverAuth
subjectAltName = DNS:papi.icbc.com.cn
authorityKeyIdentifier = keyid
[wrong_host]
basicConstraints = critical, CA:false
keyUsage = critical, digitalSignature
extendedKeyUsage = serverAuth
subjectAltName = DNS:other.example.com
authorityKeyIdentifier = keyid
[partial_wildcard]
basicConstraints = critical, CA:false
keyUsage = critical, digitalSignature
extendedKeyUsage = serverAuth
subjectAltName = DNS:pa*.icbc.com.cn
authorityKeyIdentifier = keyid
[cn_only]
basicConstraints = critical, CA:false
keyUsage = critical, digitalSignature
extendedKeyUsage = serverAuth
authorityKeyIdentifier = keyid
[client_only]
basicConstraints = critical, CA:false
keyUsage = critical, digitalSignature
extendedKeyUsage = clientAuth
subjectAltName = DNS:papi.icbc.com.cn
authorityKeyIdentifier = keyid
EOF

# Roots and the intermediate.
for name in root other_root; do
  ec_key $name.key
  openssl req -x509 -new -key $name.key -subj "/O=Fxtally Tests/CN=Fxtally Test $name" \
    -days 30 -config ext.cnf -extensions ca -out $name.pem
done
ec_key inter.key
openssl req -new -key inter.key -subj "/O=Fxtally Tests/CN=Fxtally Test Intermediate" -out inter.csr
openssl x509 -req -in inter.csr -CA root.pem -CAkey root.key -CAcreateserial -days 30 \
  -extfile ext.cnf -extensions inter -out inter.pem 2>/dev/null

ec_key leaf.key
openssl req -new -key leaf.key -subj "/CN=papi.icbc.com.cn" -out leaf.csr
sign() {  # sign <csr> <issuer> <extensions> <out>
  openssl x509 -req -in "$1" -CA "$2.pem" -CAkey "$2.key" -CAcreateserial -days 30 \
    -extfile ext.cnf -extensions "$3" -out "$4" 2>/dev/null
}
sign leaf.csr inter server leaf.pem
sign leaf.csr inter wrong_host wrong_host.pem
sign leaf.csr inter client_only client_only.pem
sign leaf.csr other_root server untrusted.pem
sign leaf.csr inter cn_only cn_only.pem
sign leaf.csr inter partial_wildcard partial_wildcard.pem

# An expired leaf needs explicit dates, which only "openssl ca" takes here.
mkdir -p ca_db
: > ca_db/index.txt
echo 1000 > ca_db/serial
cat > ca.cnf <<'EOF'
[ca]
default_ca = test
[test]
database = ca_db/index.txt
serial = ca_db/serial
new_certs_dir = ca_db
default_md = sha256
policy = any
copy_extensions = none
[any]
commonName = supplied
EOF
openssl ca -batch -config ca.cnf -cert inter.pem -keyfile inter.key -in leaf.csr \
  -startdate 20200101000000Z -enddate 20210101000000Z -extfile ext.cnf -extensions server \
  -notext -out expired.pem 2>/dev/null

openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:2048 -out rsa_leaf.key 2>/dev/null
openssl req -new -key rsa_leaf.key -subj "/CN=papi.icbc.com.cn" -out rsa_leaf.csr
sign rsa_leaf.csr inter server rsa_leaf.pem

cat leaf.pem inter.pem > chain.pem
cp leaf.pem leaf_only.pem
cat expired.pem inter.pem > expired_chain.pem
cat wrong_host.pem inter.pem > wrong_host_chain.pem
cat client_only.pem inter.pem > client_only_chain.pem
cp untrusted.pem untrusted_chain.pem
cat rsa_leaf.pem inter.pem > rsa_chain.pem
cat cn_only.pem inter.pem > cn_only_chain.pem
cat partial_wildcard.pem inter.pem > partial_wildcard_chain.pem
