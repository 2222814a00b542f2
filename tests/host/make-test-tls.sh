#!/usr/bin/env bash
# Throwaway TLS material for the host, transport and remote tests, made with the openssl CLI
# into $1: a CA, a server certificate for IP 127.0.0.1 and a client certificate signed by it,
# and a second, unrelated CA; for the attack tests also, signed by the CA, a server certificate
# for another name and an expired server and client certificate. Never committed.
set -euo pipefail
out=$1
mkdir -p "$out"
cd "$out"
make_ca() {
  openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj "/CN=$1" -keyout "$1.key" -out "$1.pem" 2>/dev/null
}
make_signed() {  # name, extensions[, days valid: -1 for one that expired yesterday]
  openssl req -newkey rsa:2048 -nodes -subj "/CN=$1" -keyout "$1.key" -out "$1.csr" 2>/dev/null
  printf '%s\n' "$2" > "$1.ext"
  openssl x509 -req -in "$1.csr" -CA ca.pem -CAkey ca.key -CAcreateserial -days "${3:-2}" -extfile "$1.ext" \
    -out "$1.pem" 2>/dev/null
}
make_ca ca
make_ca other-ca
make_signed server "subjectAltName=IP:127.0.0.1
extendedKeyUsage=serverAuth"
make_signed client "extendedKeyUsage=clientAuth"
make_signed other-name-server "subjectAltName=DNS:other.example
extendedKeyUsage=serverAuth"
make_signed expired-server "subjectAltName=IP:127.0.0.1
extendedKeyUsage=serverAuth" -1
make_signed expired-client "extendedKeyUsage=clientAuth" -1
