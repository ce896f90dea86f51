#!/usr/bin/env python3
"""A scripted HTTPS server for the transport tests, on 127.0.0.1 and an ephemeral port.

Usage: https_test_server.py LOG_DIR PKI_DIR SCENARIO_JSON [--stop-at-stdin-eof]
Prints the port on the first line of standard output once it listens. With
--stop-at-stdin-eof it ends when its standard input reaches end of file: given a pipe whose
other end only the test holds, it cannot outlive the test however the test ends.

Scenario keys (all optional):
  port                the port to listen on instead of an ephemeral one (443 in a network
                      namespace of the caller's, where the host name leads to 127.0.0.1)
  chain, key          PEM files in PKI_DIR: the chain to send (leaf first) and its key
                      (default chain.pem and leaf.key)
  alpn                protocols the server selects from (default ["h2", "http/1.1"], so the
                      log shows whether the client offered any)
  require_h2          after the handshake, answer anything but ALPN "h2" as an HTTP/2-only
                      server would: a SETTINGS frame, a GOAWAY, then close
  max_tls, ciphers    "1.2" to stop at TLS 1.2; an OpenSSL cipher list for TLS 1.2
  handshake_delay     seconds to wait after accepting before the TLS handshake
  hello_wait          seconds to wait for the ClientHello before logging none (default 5; an
                      emulated client on a busy machine can take longer)
  responses           one per request in arrival order, the last one repeated:
      status, reason, headers ([[name, value], ...]), body (text)
      body_file       instead of body: the bytes of this file (a body too large for a
                      command line)
      gzip            send the body gzip-coded with "Content-Encoding: gzip" (unless headers
                      name a Content-Encoding of their own)
      gzip_truncate   with gzip: leave out this many bytes at the end of the coded body
      deflate         send the body zlib-coded (HTTP's "deflate"), adding no header field
      gzip_zeros      instead of body: this many zero bytes, gzip-coded
      header_delay    seconds to wait after the request before answering
      trickle         seconds between the body's bytes, sent one at a time
      header_line     a header line of this many bytes ("X-Long: lll...")
      header_padding  bytes of extra header lines to add, 8000 a line
      declared_length a "Content-Length" to announce instead of the true one; the
                      connection is closed after the body

Logs in LOG_DIR: request-N.bin (N from 1: the raw request as received, head and body) and
connections.txt (one line per TLS connection: its number, the ALPN protocol selected and the
TLS version) and hellos.txt (one line per connection, also a refused one: what its ClientHello offered, as
"groups=11ec,001d,... shares=11ec:1216,001d:32 versions=0304,0303 alpn=none", code points in
hex, each share with the length of its key), and server-names.txt (one line per connection:
the host name its ClientHello asked for, or "none").
"""
import gzip
import json
import os
import socket
import ssl
import struct
import sys
import threading
import time
import zlib

log_dir, pki_dir = sys.argv[1], sys.argv[2]
scenario = json.loads(sys.argv[3])
lock = threading.Lock()
counters = {"request": 0, "connection": 0}


def next_number(kind):
    with lock:
        counters[kind] += 1
        return counters[kind]


def make_context():
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(os.path.join(pki_dir, scenario.get("chain", "chain.pem")),
                            os.path.join(pki_dir, scenario.get("key", "leaf.key")))
    context.set_alpn_protocols(scenario.get("alpn", ["h2", "http/1.1"]))
    if scenario.get("max_tls") == "1.2":
        context.maximum_version = ssl.TLSVersion.TLSv1_2
    if "ciphers" in scenario:
        context.set_ciphers(scenario["ciphers"])
    return context


def read_request(conn, pending):
    """Returns (raw request, bytes left over) or (None, ...) when the client is gone."""
    while b"\r\n\r\n" not in pending:
        data = conn.recv(65536)
        if not data:
            return None, b""
        pending += data
    end = pending.index(b"\r\n\r\n") + 4
    head, rest = pending[:end], pending[end:]
    length = 0
    chunked = False
    for line in head.split(b"\r\n")[1:]:
        name, _, value = line.partition(b":")
        if name.strip().lower() == b"content-length":
            length = int(value.strip() or b"0")
        if name.strip().lower() == b"transfer-encoding" and b"chunked" in value.lower():
            chunked = True
    if chunked:
        while b"0\r\n\r\n" not in rest:
            data = conn.recv(65536)
            if not data:
                break
            rest += data
        end = rest.find(b"0\r\n\r\n") + 5 if b"0\r\n\r\n" in rest else len(rest)
        return head + rest[:end], rest[end:]
    while len(rest) < length:
        data = conn.recv(65536)
        if not data:
            break
        rest += data
    return head + rest[:length], rest[length:]


def answer(conn, reply):
    time.sleep(reply.get("header_delay", 0))
    if "gzip_zeros" in reply:
        body = gzip.compress(bytes(reply["gzip_zeros"]), compresslevel=1)
    else:
        if "body_file" in reply:
            with open(reply["body_file"], "rb") as f:
                body = f.read()
        else:
            body = reply.get("body", "").encode()
        if reply.get("gzip"):
            body = gzip.compress(body)
            body = body[:len(body) - reply.get("gzip_truncate", 0)]
        if reply.get("deflate"):
            body = zlib.compress(body)
    status = reply.get("status", 200)
    lines = ["HTTP/1.1 %d %s" % (status, reply.get("reason", "Status"))]
    lines += ["%s: %s" % (name, value) for name, value in reply.get("headers", [])]
    labelled = any(name.lower() == "content-encoding" for name, _ in reply.get("headers", []))
    if (reply.get("gzip") or "gzip_zeros" in reply) and not labelled:
        lines.append("Content-Encoding: gzip")
    lines.append("Content-Length: %d" % reply.get("declared_length", len(body)))
    if "header_line" in reply:
        lines.append("X-Long: " + "l" * reply["header_line"])
    padding = reply.get("header_padding", 0)
    while padding > 0:
        lines.append("X-Padding: " + "p" * min(padding, 8000))
        padding -= 8000
    conn.sendall(("\r\n".join(lines) + "\r\n\r\n").encode())
    if "trickle" in reply:
        for i in range(len(body)):
            conn.sendall(body[i:i + 1])
            time.sleep(reply["trickle"])
    else:
        conn.sendall(body)


def http2_refusal(conn):
    settings = struct.pack(">I", 0)[1:] + bytes([4, 0]) + struct.pack(">I", 0)
    goaway = struct.pack(">I", 8)[1:] + bytes([7, 0]) + struct.pack(">I", 0) + struct.pack(">II", 0, 1)
    conn.sendall(settings + goaway)


def peek_client_hello(raw):
    """The first TLS record, read without taking it from the socket, or b"" on a timeout."""
    raw.settimeout(scenario.get("hello_wait", 5))
    try:
        data = raw.recv(5, socket.MSG_PEEK)
        while len(data) >= 5 and len(data) < 5 + struct.unpack(">H", data[3:5])[0]:
            time.sleep(0.005)
            data = raw.recv(5 + struct.unpack(">H", data[3:5])[0], socket.MSG_PEEK)
        return data
    except OSError:
        return b""
    finally:
        raw.settimeout(None)


def client_hello_extensions(record):
    """(type, data) of each extension of a ClientHello record, or None for another record."""
    if len(record) < 9 or record[0] != 0x16 or record[5] != 1:
        return None
    body = record[9:]
    at = 2 + 32
    at += 1 + body[at]                                      # session id
    at += 2 + struct.unpack(">H", body[at:at + 2])[0]       # cipher suites
    at += 1 + body[at]                                      # compression methods
    end = at + 2 + struct.unpack(">H", body[at:at + 2])[0]
    at += 2
    found = []
    while at + 4 <= end:
        kind, length = struct.unpack(">HH", body[at:at + 4])
        found.append((kind, body[at + 4:at + 4 + length]))
        at += 4 + length
    return found


def client_hello_server_name(record):
    """The host name of a ClientHello's server_name extension, or "none"."""
    for kind, data in client_hello_extensions(record) or []:
        if kind == 0x0000 and len(data) > 5 and data[2] == 0:
            return data[5:5 + struct.unpack(">H", data[3:5])[0]].decode(errors="replace")
    return "none"


def describe_client_hello(record):
    """The groups, key shares, versions and ALPN protocols that a ClientHello record offers."""
    extensions = client_hello_extensions(record)
    if extensions is None:
        return "not a ClientHello"
    found = {"groups": "none", "shares": "none", "versions": "none", "alpn": "none"}
    for kind, data in extensions:
        if kind == 0x000a:
            found["groups"] = ",".join("%04x" % g for g in struct.unpack(">%dH" % ((len(data) - 2) // 2), data[2:]))
        elif kind == 0x0033:
            shares, pos = [], 2
            while pos + 4 <= len(data):
                group, size = struct.unpack(">HH", data[pos:pos + 4])
                shares.append("%04x:%d" % (group, size))
                pos += 4 + size
            found["shares"] = ",".join(shares)
        elif kind == 0x002b:
            found["versions"] = ",".join("%04x" % v for v in struct.unpack(">%dH" % (data[0] // 2), data[1:1 + data[0]]))
        elif kind == 0x0010:
            names, pos = [], 2
            while pos < len(data):
                names.append(data[pos + 1:pos + 1 + data[pos]].decode(errors="replace"))
                pos += 1 + data[pos]
            found["alpn"] = ",".join(names)
    return " ".join("%s=%s" % item for item in found.items())


def serve(raw):
    try:
        raw.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        time.sleep(scenario.get("handshake_delay", 0))
        record = peek_client_hello(raw)
        with lock, open(os.path.join(log_dir, "hellos.txt"), "a") as log:
            log.write(describe_client_hello(record) + "\n")
        with lock, open(os.path.join(log_dir, "server-names.txt"), "a") as log:
            log.write(client_hello_server_name(record) + "\n")
        conn = make_context().wrap_socket(raw, server_side=True)
        number = next_number("connection")
        with lock, open(os.path.join(log_dir, "connections.txt"), "a") as log:
            log.write("%d alpn=%s version=%s\n" % (number, conn.selected_alpn_protocol(), conn.version()))
        if scenario.get("require_h2") and conn.selected_alpn_protocol() != "h2":
            http2_refusal(conn)
            conn.close()
            return
        pending = b""
        responses = scenario.get("responses", [{}])
        while True:
            request, pending = read_request(conn, pending)
            if request is None:
                break
            number = next_number("request")
            with open(os.path.join(log_dir, "request-%d.bin" % number), "wb") as log:
                log.write(request)
            reply = responses[min(number, len(responses)) - 1]
            answer(conn, reply)
            if "declared_length" in reply:
                break
        conn.close()
    except (OSError, ssl.SSLError):
        pass  # the client gave up or refused us: that is what several tests want
    finally:
        raw.close()


def stop_at_stdin_eof():
    while os.read(0, 4096):
        pass
    os._exit(0)


def main():
    if "--stop-at-stdin-eof" in sys.argv[4:]:
        threading.Thread(target=stop_at_stdin_eof, daemon=True).start()
    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind(("127.0.0.1", scenario.get("port", 0)))
    listener.listen(16)
    print(listener.getsockname()[1], flush=True)
    while True:
        raw, _ = listener.accept()
        threading.Thread(target=serve, args=(raw,), daemon=True).start()


main()
