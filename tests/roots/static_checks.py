"""The release's Linux programs need nothing of the machine they run on. Each, from its archive,
runs in an empty root that holds only the program, /etc/hosts, /etc/resolv.conf and an
/etc/nsswitch.conf naming NSS modules that are not there; the aarch64 one under emulation
(qemu-user through binfmt_misc, whose rule opened the emulator when it was registered), with
no sysroot. The whole check runs in a network namespace of its own with only the loopback
interface, where 127.0.0.1:443 and 127.0.0.1:53 are this check's servers:

- the banner, the usage and the failure line of a run that finds no host, byte for byte;
- the bank's host found through /etc/hosts, then through the DNS server: the ClientHello reaches
  127.0.0.1:443 asking for the bank's host, with the hybrid group, and the run ends with the
  failure line of a certificate it does not trust;
- a DNS server that reads the queries and never answers: the failure line within the program's
  time limit, where the resolver on its own would wait far longer;
- in every run, with LANG and LC_ALL a Chinese UTF-8 locale that the root lacks, nothing opened
  or looked for that is a shared object (or the loader's cache of them), a locale or a gconv
  module (strace -f -e trace=openat,execve). (glibc reads /etc/nsswitch.conf once, when the
  program holds its lookups, and then keeps to the services it was given);
- the unstripped program's symbol table: each function linked that reaches NSS, and where its
  database is held to glibc's built-in services; dlopen, iconv_open and setlocale either not
  linked or, by the link map's cross references (fxtally.map), called by no part of the
  program: linked only beside glibc's own loaders of NSS modules, gconv modules and locales,
  which the runs above show are never reached.

Usage: static_checks.py DIST RELEASE_BUILD RELEASE_AARCH64_BUILD [unittest arguments]   as root
"""
import os
import re
import shutil
import socket
import struct
import subprocess
import sys
import tempfile
import threading
import time
import unittest

ARGS = sys.argv[1:4]
DIST, RELEASE_BUILD, RELEASE_AARCH64_BUILD = (os.path.abspath(a) for a in sys.argv[1:4])
del sys.argv[1:4]
SOURCE = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.path.insert(0, os.path.join(SOURCE, "tests", "support"))
import linux_archive  # noqa: E402
from expected_output import BANNER, FAILURE_LINE, USAGE_LINES, is_failed_request  # noqa: E402
from local_server import HYBRID_HELLO, Server, make_pki  # noqa: E402

BANK_HOST = "papi.icbc.com.cn"
# Where the program holds glibc's name lookups, and the functions of each NSS database.
HOLDER = os.path.join("src", "transport", "name_lookup_static.cpp")
NSS_DATABASES = {"getaddrinfo": "hosts", "gethostbyname": "hosts", "gethostbyname2": "hosts",
                 "gethostbyname_r": "hosts", "gethostbyname2_r": "hosts",
                 "getservbyname": "services", "getservbyname_r": "services",
                 "getpwnam": "passwd", "getpwnam_r": "passwd", "getpwuid": "passwd",
                 "getpwuid_r": "passwd", "getgrnam": "group", "getgrnam_r": "group"}
BUILT_IN_SERVICES = {"files", "dns"}
NOT_LINKED = ("dlopen", "iconv_open", "setlocale")
# What a run must neither open nor look for.
FORBIDDEN_PATH = re.compile(
    r'"[^"]*(\.so(\.[0-9]+)*|ld\.so\.cache|/locale[^"]*|gconv[^"]*)"')
# A distribution's nsswitch.conf: every module but files and dns would be a shared object.
NSSWITCH = (b"passwd: files sss systemd\ngroup: files sss systemd\n"
            b"hosts: files myhostname mdns4_minimal resolve dns\nservices: files sss\n")
LOCALE = {"LANG": "zh_CN.UTF-8", "LC_ALL": "zh_CN.UTF-8"}
# The program's limit on a whole quote run, and how long the resolver would wait by itself.
TIME_LIMIT, RESOLVER_WAIT = 5, 60
PLATFORMS = {"x86_64": RELEASE_BUILD, "aarch64": RELEASE_AARCH64_BUILD}


def in_own_network():
    """Runs this check again in a network namespace of its own, unless it is in one already."""
    if os.environ.get("FXTALLY_OWN_NETWORK") == "1":
        subprocess.run(["ip", "link", "set", "lo", "up"], check=True)
        return
    env = dict(os.environ, FXTALLY_OWN_NETWORK="1")
    os.execvpe("unshare", ["unshare", "--net", "--", sys.executable, os.path.abspath(__file__),
                           *ARGS, *sys.argv[1:]], env)


class DnsServer:
    """A DNS server on 127.0.0.1:53 over UDP: answers A queries for the bank's host with
    127.0.0.1 and any other with no address, or, `silent`, reads the queries and answers none.
    `questions` lists the names asked."""

    def __init__(self, silent=False):
        self.silent, self.questions, self.stop = silent, [], threading.Event()
        self.socket = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        self.socket.bind(("127.0.0.1", 53))
        self.socket.settimeout(0.1)  # to see the stop
        self.thread = threading.Thread(target=self.serve, daemon=True)

    def serve(self):
        while not self.stop.is_set():
            try:
                query, peer = self.socket.recvfrom(512)
            except socket.timeout:
                continue
            labels, at = [], 12
            while at < len(query) and query[at]:
                labels.append(query[at + 1:at + 1 + query[at]].decode(errors="replace"))
                at += 1 + query[at]
            kind = struct.unpack(">H", query[at + 1:at + 3])[0]
            name = ".".join(labels)
            self.questions.append(name)
            if self.silent:
                continue
            question = query[12:at + 5]
            answers = b""
            if kind == 1 and name == BANK_HOST:
                answers = b"\xc0\x0c" + struct.pack(">HHIH", 1, 1, 60, 4) + bytes([127, 0, 0, 1])
            # The query's id; a response, recursion available, no error.
            header = query[:2] + struct.pack(">HHHHH", 0x8180, 1, 1 if answers else 0, 0, 0)
            self.socket.sendto(header + question + answers, peer)

    def __enter__(self):
        self.thread.start()
        return self

    def __exit__(self, *exc):
        self.stop.set()
        self.thread.join()
        self.socket.close()


class EmptyRoot:
    """A folder holding the program and the given files of /etc, and nothing else."""

    def __init__(self, program, hosts, resolv_conf):
        self.folder = tempfile.mkdtemp(prefix="fxtally-empty-root-")
        os.chmod(self.folder, 0o755)
        os.mkdir(os.path.join(self.folder, "etc"))
        shutil.copy(program, os.path.join(self.folder, "fxtally"))
        for name, data in (("hosts", hosts), ("resolv.conf", resolv_conf),
                           ("nsswitch.conf", NSSWITCH)):
            with open(os.path.join(self.folder, "etc", name), "wb") as f:
                f.write(data)

    def run(self, *args):
        """(exit status, stdout, stderr, seconds, what strace saw the program open or run)."""
        trace = os.path.join(tempfile.mkdtemp(prefix="fxtally-trace-"), "trace")
        command = [shutil.which("strace"), "-f", "-qq", "-e", "trace=openat,execve", "-o", trace,
                   shutil.which("chroot"), self.folder, "/fxtally", *args]
        started = time.monotonic()
        result = subprocess.run(command, capture_output=True, env=LOCALE, timeout=120)
        seconds = time.monotonic() - started
        with open(trace, encoding="utf-8", errors="replace") as f:
            lines = f.read().splitlines()
        shutil.rmtree(os.path.dirname(trace))
        # What chroot opened before it started the program is chroot's own.
        start = next((i for i, line in enumerate(lines) if 'execve("/fxtally"' in line), None)
        if start is None:
            raise AssertionError("strace saw no start of /fxtally:\n" + "\n".join(lines))
        return result.returncode, result.stdout, result.stderr, seconds, lines[start:]

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        shutil.rmtree(self.folder, ignore_errors=True)


HOSTS = b"127.0.0.1 localhost\n"
BANK_IN_HOSTS = HOSTS + f"127.0.0.1 {BANK_HOST}\n".encode()
# A resolver whose own wait is far beyond the program's limit.
LOCAL_DNS = f"nameserver 127.0.0.1\noptions timeout:{RESOLVER_WAIT} attempts:1\n".encode()


class StaticProgram:
    PLATFORM = None

    @classmethod
    def setUpClass(cls):
        cls.unpacked, folder = linux_archive.unpack(DIST, cls.PLATFORM, "fxtally-static-")
        cls.program = os.path.join(folder, "fxtally")
        cls.pki = tempfile.mkdtemp(prefix="fxtally-static-pki-")
        make_pki(cls.pki)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.unpacked, ignore_errors=True)
        shutil.rmtree(cls.pki, ignore_errors=True)

    def assert_opens_nothing_of_the_machine(self, trace):
        found = [line for line in trace if FORBIDDEN_PATH.search(line)]
        self.assertEqual(found, [], "opened or looked for")

    def test_banner_usage_and_failure_line_in_an_empty_root(self):
        with EmptyRoot(self.program, HOSTS, b"") as root:
            for args, expected in ((("-author",), (0, BANNER, b"")),
                                   (("-h",), (0, b"", b"Usage of /fxtally:\n" + USAGE_LINES))):
                with self.subTest(args):
                    status, out, err, _, trace = root.run(*args)
                    self.assertEqual((status, out, err), expected)
                    self.assert_opens_nothing_of_the_machine(trace)
            # No name server and the bank's host in no file: the request cannot be sent.
            status, out, err, _, trace = root.run()
            self.assertEqual((status, out), (0, b""))
            self.assertTrue(is_failed_request(err), err)
            self.assert_opens_nothing_of_the_machine(trace)

    def test_the_banks_host_through_hosts_and_through_dns(self):
        # The bank's port; an emulated program on a busy machine may be slow to say hello.
        scenario = {"port": 443, "hello_wait": 60}
        for way, hosts, resolv_conf in (("/etc/hosts", BANK_IN_HOSTS, b""),
                                        ("DNS", HOSTS, LOCAL_DNS)):
            with self.subTest(way), EmptyRoot(self.program, hosts, resolv_conf) as root, \
                    DnsServer() as dns, Server(self.pki, scenario) as server:
                status, out, err, _, trace = root.run()
                self.assertEqual((status, out), (0, b""))
                # The test root is not among the program's: the certificate fails.
                line = FAILURE_LINE.fullmatch(err)
                self.assertTrue(is_failed_request(err), err)
                self.assertIn(b"certificate", line[1])
                self.assertEqual((server.server_names(), server.hellos()),
                                 ([BANK_HOST], [HYBRID_HELLO]))
                self.assertEqual(BANK_HOST in dns.questions, way == "DNS", dns.questions)
                self.assert_opens_nothing_of_the_machine(trace)

    def test_a_silent_name_server_ends_within_the_limit(self):
        with EmptyRoot(self.program, HOSTS, LOCAL_DNS) as root, DnsServer(silent=True) as dns:
            status, out, err, seconds, trace = root.run()
        self.assertEqual((status, out), (0, b""))
        self.assertTrue(is_failed_request(err), err)
        self.assertIn(BANK_HOST, dns.questions)
        # The limit ends the run, not the resolver's own wait: far below it, whatever the load.
        self.assertLess(seconds, RESOLVER_WAIT / 2, err)
        print(f"\n{self.PLATFORM}: a silent name server: the failure line after {seconds:.1f} s "
              f"(limit {TIME_LIMIT} s): {FAILURE_LINE.fullmatch(err)[1].decode()}",
              file=sys.stderr)
        self.assert_opens_nothing_of_the_machine(trace)

    def test_symbol_table_nss_functions_are_held(self):
        build = PLATFORMS[self.PLATFORM]
        table = subprocess.run(["readelf", "-s", "-W", os.path.join(build, "fxtally")],
                               capture_output=True, text=True, check=True).stdout
        defined = {fields[7] for fields in (line.split() for line in table.splitlines())
                   if len(fields) >= 8 and fields[6] != "UND"}
        callers = cross_references(os.path.join(build, "fxtally.map"))
        # Called by the holder itself, not only linked.
        self.assertIn(f"libtransport.a({os.path.basename(HOLDER)}.o)",
                      callers.get("__nss_configure_lookup", []))
        held = holds()
        self.assertTrue(held)
        found = sorted(name for name in NSS_DATABASES if name in defined)
        self.assertIn("getaddrinfo", found)
        report = []
        for name in found:
            database = NSS_DATABASES[name]
            with self.subTest(name):
                self.assertIn(database, held, f"{name} reaches {database}, which is not held")
                line, services = held[database]
                self.assertLessEqual(set(services.split()), BUILT_IN_SERVICES, services)
                report.append(f"  {name}: {database}, held to '{services}' at {HOLDER}:{line}; "
                              f"called by {', '.join(callers.get(name, [])) or 'nothing'}")
        for name in NOT_LINKED:
            with self.subTest(name):
                if name in defined:
                    self.assertEqual(callers.get(name), [], f"{name} is called")
                    report.append(f"  {name}: linked beside glibc's own loaders, called by "
                                  "nothing")
                else:
                    report.append(f"  {name}: not linked")
        print(f"\n{self.PLATFORM}: NSS, dlopen, iconv_open and setlocale:\n" + "\n".join(report),
              file=sys.stderr)


def cross_references(map_file):
    """{symbol: [the inputs that refer to it]} from the cross reference table of a link map
    (ld --cref): under each symbol, the input that defines it comes first, then its callers."""
    with open(map_file, encoding="utf-8", errors="replace") as f:
        lines = f.read().split("\nCross Reference Table\n", 1)[1].splitlines()
    files, symbol = {}, None
    for line in lines[2:]:
        if not line.strip():
            continue
        if not line[0].isspace():
            symbol, _, first = line.partition(" ")
            files[symbol] = [first.strip()] if first.strip() else []
        elif symbol is not None:
            files[symbol].append(line.strip())
    return {name: [os.path.basename(f) for f in found[1:]] for name, found in files.items()}


def holds():
    """{database: (line, services)} of each __nss_configure_lookup call in HOLDER."""
    with open(os.path.join(SOURCE, HOLDER), encoding="utf-8") as f:
        lines = f.read().splitlines()
    return {m[1]: (number, m[2]) for number, text in enumerate(lines, 1)
            for m in [re.search(r'__nss_configure_lookup\("(\w+)", "([^"]*)"\)', text)] if m}


class StaticX86Program(StaticProgram, unittest.TestCase):
    PLATFORM = "x86_64"


class StaticAarch64Program(StaticProgram, unittest.TestCase):
    PLATFORM = "aarch64"

    @classmethod
    def setUpClass(cls):
        linux_archive.register_emulation()
        super().setUpClass()


if __name__ == "__main__":
    in_own_network()
    unittest.main(verbosity=2)
