"""The Windows build under wine, checked against the Linux build of the same sources.

Usage: wine_checks.py WINDOWS_BUILD LINUX_BUILD [unittest arguments]

Run inside tests/windows/with_wine.sh, which sets up the prefix and one wineserver. The
production programs (fxtally, fxtally.exe) run only inside a network namespace of their own
(unshare -rn); the quote runs go through the test-only fxtally_local_run, which trusts a test
root and sends the bank's host to the local HTTPS test server on 127.0.0.1.
"""
import itertools
import json
import os
import re
import shutil
import socket
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "support"))
import crowded_certificate  # noqa: E402
from expected_output import BANNER, FAILURE_LINE  # noqa: E402
from local_server import HYBRID_HELLO, Server, make_pki  # noqa: E402
from network_isolation import isolated  # noqa: E402

WINDOWS_BUILD = os.path.abspath(sys.argv.pop(1))
LINUX_BUILD = os.path.abspath(sys.argv.pop(1))
SOURCE = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
DATA = os.path.join(SOURCE, "tests", "data")


def read(path):
    with open(path, "rb") as file:
        return file.read()


EXAMPLE_ANSWER = read(os.path.join(DATA, "example_answer.json")).decode()
EXAMPLE_TABLE = read(os.path.join(DATA, "example_table.txt")) + read(os.path.join(DATA, "notes.txt"))
CONSOLE_FLAGS = 0x0001 | 0x0004  # processed output, virtual-terminal processing
CONSOLE_RUNS = itertools.count()


ISOLATED = isolated()


def wine(program, *args, isolate=False, **kwargs):
    """Runs a program of the Windows build under wine, from its folder."""
    command = ["wine", program, *args]
    if isolate:
        command = ISOLATED + command
    kwargs.setdefault("capture_output", "stdout" not in kwargs)
    return subprocess.run(command, cwd=WINDOWS_BUILD, timeout=120, **kwargs)


def linux(program, *args, isolate=False, **kwargs):
    command = [os.path.join(LINUX_BUILD, program), *args]
    if isolate:
        command = ISOLATED + command
    kwargs.setdefault("capture_output", "stdout" not in kwargs)
    return subprocess.run(command, cwd=LINUX_BUILD, timeout=120, **kwargs)


class WindowsBuild(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.pki = tempfile.mkdtemp(prefix="fxtally-wine-pki-")
        make_pki(cls.pki)
        cls.roots = os.path.join(cls.pki, "root.pem")

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.pki, ignore_errors=True)

    def require_isolation(self):
        if ISOLATED is None:
            self.skipTest("no network namespace can be made here (unshare -rn)")

    # --- the program alone -------------------------------------------------------------

    def test_imports_only_system_dlls(self):
        dump = subprocess.run(["x86_64-w64-mingw32-objdump", "-p",
                               os.path.join(WINDOWS_BUILD, "fxtally.exe")],
                              capture_output=True, check=True, text=True).stdout
        dlls = sorted(set(re.findall(r"DLL Name: (\S+)", dump)))
        # Loaded at start: the core API and the C runtime. Sockets (WS2_32) and random numbers
        # (bcrypt) are loaded at their first call. No message box or event log for OpenSSL's
        # fatal errors (USER32, ADVAPI32), no certificate store (CRYPT32), no command-line
        # parser (SHELL32).
        allowed = {"KERNEL32.dll", "msvcrt.dll"}
        self.assertTrue(set(dlls) <= allowed, dlls)

    def test_sections_are_page_aligned_in_the_file(self):
        # Else wine reads the whole image into memory at each start instead of mapping it.
        dump = subprocess.run(["x86_64-w64-mingw32-objdump", "-p",
                               os.path.join(WINDOWS_BUILD, "fxtally.exe")],
                              capture_output=True, check=True, text=True).stdout
        self.assertRegex(dump, r"FileAlignment\s+0*1000\n")

    def test_banner_usage_and_command_line_error(self):
        self.require_isolation()
        banner = wine("fxtally.exe", "-author", isolate=True)
        self.assertEqual((banner.returncode, banner.stdout, banner.stderr), (0, BANNER, b""))

        usage = wine("fxtally.exe", "-h", isolate=True)
        self.assertEqual((usage.returncode, usage.stdout), (0, b""))
        self.assertRegex(usage.stderr, rb"\AUsage of [^\n]*fxtally\.exe:\n  -author\n    \t\n\Z")

        error = wine("fxtally.exe", "-author=yes", isolate=True)
        self.assertEqual((error.returncode, error.stdout), (2, b""))
        self.assertTrue(error.stderr.startswith(
            b'invalid boolean value "yes" for -author: parse error\nUsage of '), error.stderr)

    def test_non_ascii_arguments_and_program_name_are_the_linux_ones(self):
        # The arguments come from the wide command line, whatever the ANSI code page.
        self.require_isolation()
        with tempfile.TemporaryDirectory() as folder:
            renamed = {}
            for run, built, name in ((wine, WINDOWS_BUILD, "汇率.exe"), (linux, LINUX_BUILD, "汇率")):
                renamed[run] = os.path.join(folder, name)
                shutil.copy(os.path.join(built, "fxtally.exe" if run is wine else "fxtally"),
                            renamed[run])
            for args, first_line in ((["-作者"], "flag provided but not defined: -作者\n"),
                                     (["-author=是"],
                                      'invalid boolean value "是" for -author: parse error\n'),
                                     (["-h"], "")):
                outputs = []
                for run in (wine, linux):
                    result = run(renamed[run], *args, isolate=True)
                    status = 0 if args == ["-h"] else 2
                    self.assertEqual((result.returncode, result.stdout), (status, b""), args)
                    expected_name = "汇率.exe" if run is wine else "汇率"
                    usage = re.match(re.escape(first_line.encode()) + rb"Usage of ([^\n]*):\n",
                                     result.stderr)
                    self.assertIsNotNone(usage, result.stderr)
                    self.assertTrue(usage.group(1).endswith(expected_name.encode()),
                                    result.stderr)
                    outputs.append(result.stderr[usage.end():])
                self.assertEqual(outputs[0], outputs[1], args)

    def test_output_to_a_file_is_the_linux_bytes(self):
        self.require_isolation()
        with tempfile.TemporaryDirectory() as folder:
            for name, run in (("windows", wine), ("linux", linux)):
                with open(os.path.join(folder, name), "wb") as out:
                    program = "fxtally.exe" if run is wine else "fxtally"
                    self.assertEqual(run(program, "-author", isolate=True, stdout=out,
                                         stderr=subprocess.DEVNULL).returncode, 0)
            windows = read(os.path.join(folder, "windows"))
            self.assertEqual(windows, read(os.path.join(folder, "linux")))
            self.assertEqual(windows, BANNER)

    def test_quote_run_without_network_prints_the_failure_line(self):
        self.require_isolation()
        run = wine("fxtally.exe", isolate=True)
        self.assertEqual((run.returncode, run.stdout), (0, b""))
        match = FAILURE_LINE.fullmatch(run.stderr)
        self.assertIsNotNone(match, run.stderr)
        self.assertTrue(match.group(1).startswith(
            b'Post "https://papi.icbc.com.cn/exchanges/ns/getLatest": '), run.stderr)

    # --- quote runs against the local server ---------------------------------------------

    def quote_run(self, run, scenario, *args, roots=None, **kwargs):
        program = "fxtally_local_run.exe" if run is wine else "fxtally_local_run"
        with Server(self.pki, scenario) as server:
            result = run(program, roots or self.roots, server.port, *args, **kwargs)
            return result, server.hellos()

    def test_dlls_planted_beside_the_program_are_not_loaded(self):
        # WS2_32 and bcrypt, loaded at their first call, come from the system folder only: a
        # DLL of that name beside the program (in a Downloads folder, say) stays unloaded.
        # Wine is told to prefer such a DLL to its own, as Windows does for a name that its
        # KnownDLLs list does not cover; load_dll.exe shows that the plant is then taken.
        self.require_isolation()
        planted = ("bcrypt.dll", "ws2_32.dll")
        env = dict(os.environ, WINEDLLOVERRIDES="bcrypt,ws2_32=n,b")
        with tempfile.TemporaryDirectory() as folder:
            def program(name):
                return os.path.join(folder, name)

            def loaded():
                return [name for name in planted if os.path.exists(program(name + ".loaded"))]

            for name in ("fxtally.exe", "fxtally_local_run.exe", "load_dll.exe"):
                shutil.copy(os.path.join(WINDOWS_BUILD, name), folder)
            for name in planted:
                shutil.copy(os.path.join(WINDOWS_BUILD, "planted_dll.dll"), program(name))
                self.assertEqual(wine(program("load_dll.exe"), name, env=env).returncode, 0)
                self.assertEqual(loaded(), [name])
                os.remove(program(name + ".loaded"))

            with Server(self.pki, {"responses": [{"body": EXAMPLE_ANSWER}]}) as server:
                result = wine(program("fxtally_local_run.exe"), self.roots, server.port, env=env)
            self.assertEqual((result.returncode, result.stdout, result.stderr),
                             (0, EXAMPLE_TABLE, b""))
            self.assertEqual(loaded(), [])

            run = wine(program("fxtally.exe"), isolate=True, env=env)
            self.assertIsNotNone(FAILURE_LINE.fullmatch(run.stderr), run.stderr)
            self.assertEqual(loaded(), [])

    def test_example_answer_prints_the_table_and_offers_the_groups(self):
        scenario = {"responses": [{"gzip": True, "body": EXAMPLE_ANSWER}]}
        for run in (wine, linux):
            result, hellos = self.quote_run(run, scenario)
            self.assertEqual((result.returncode, result.stdout, result.stderr),
                             (0, EXAMPLE_TABLE, b""), run.__name__)
            self.assertEqual(hellos, [HYBRID_HELLO], run.__name__)

    def test_a_large_answer_prints_the_linux_table(self):
        # Tens of thousands of records, gzip-coded: the records are read from the answer as the
        # table is written, twice, and the body grows without a declared length.
        records = json.loads(EXAMPLE_ANSWER)["data"]
        records.append({"currencyCHName": "\u6e2f\u5e01 \"q\"", "cashBuy": "\ud800"})
        answer = json.dumps({"code": 0, "data": records * (60000 // len(records))})
        with tempfile.TemporaryDirectory() as folder:
            body = os.path.join(folder, "answer.json")
            with open(body, "w", encoding="utf-8") as f:
                f.write(answer)
            scenario = {"responses": [{"gzip": True, "body_file": body}]}
            tables = []
            for run in (wine, linux):
                result, _ = self.quote_run(run, scenario)
                self.assertEqual((result.returncode, result.stderr), (0, b""), run.__name__)
                tables.append(result.stdout)
        self.assertEqual(tables[0], tables[1])
        self.assertEqual(tables[1].count(b"\n"), 4 + 60000 // len(records) * len(records) + 3)

    def test_failure_lines_are_the_linux_ones(self):
        cases = [
            ({"responses": [{"body": '{"code":7,"data":[]}'}]},
             b'resp code is 7, body is {"code":7,"data":[]}'),
            ({"responses": [{"status": 502, "body": "<html>bad gateway</html>"}]},
             b"invalid character '<' looking for beginning of value"),
            ({"responses": [{"body": ""}]}, b"unexpected end of JSON input"),
            ({"chain": "untrusted_chain.pem"}, None),
            ({"chain": "expired_chain.pem"}, None),
        ]
        for scenario, expected in cases:
            messages = []
            for run in (wine, linux):
                result, _ = self.quote_run(run, scenario)
                self.assertEqual((result.returncode, result.stdout), (0, b""), scenario)
                match = FAILURE_LINE.fullmatch(result.stderr)
                self.assertIsNotNone(match, result.stderr)
                messages.append(match.group(1))
            self.assertEqual(messages[0], messages[1], scenario)
            if expected is not None:
                self.assertEqual(messages[0], expected)

    def test_a_crowded_certificate_is_refused_quickly_and_in_little_memory(self):
        # Its CRL distribution points, each named relative to a large issuer name, cost an
        # unpatched OpenSSL hundreds of MiB while the chain is built (crowded_certificate.py).
        crowded_certificate.make(self.pki)
        server_program = os.path.join(LINUX_BUILD, "handshake_server")
        programs = ((["wine", "fxtally_local_run.exe"], WINDOWS_BUILD),
                    ([os.path.join(LINUX_BUILD, "fxtally_local_run")], LINUX_BUILD))
        messages = []
        for command, folder in programs:
            with crowded_certificate.ChainServer(server_program, self.pki) as server:
                run = crowded_certificate.run_measured(
                    [*command, self.roots, server.port], timeout=120, cwd=folder)
            self.assertEqual((run.returncode, run.stdout), (0, b""), command)
            match = FAILURE_LINE.fullmatch(run.stderr)
            self.assertIsNotNone(match, run.stderr)
            messages.append(match.group(1))
            print(f"{command[-1]}: refused in {run.seconds:.2f} s, peak {run.peak_kib} KiB")
            self.assertLess(run.seconds, crowded_certificate.TIME_LIMIT_SECONDS, command)
            self.assertLess(run.peak_kib, crowded_certificate.PEAK_BOUND_KIB, command)
        self.assertEqual(messages[0], messages[1])
        self.assertTrue(messages[0].endswith(
            b"SSL certificate problem: unable to get local issuer certificate"), messages[0])

    def test_the_machine_configuration_stays_out(self):
        answer = {"responses": [{"body": EXAMPLE_ANSWER}]}
        with tempfile.TemporaryDirectory() as folder:
            def file_with(name, text):
                path = os.path.join(folder, name)
                with open(path, "w") as file:
                    file.write(text)
                return path

            key_log = os.path.join(folder, "keys.log")
            with socket.socket() as unused:
                unused.bind(("127.0.0.1", 0))
                dead_proxy = "http://127.0.0.1:%d" % unused.getsockname()[1]
            cases = [
                ({"SSLKEYLOGFILE": key_log}, "no key log"),
                ({"OPENSSL_CONF": file_with("broken.cnf", "openssl_conf = init\n[init\nbroken")},
                 "a configuration that cannot be read"),
                ({"OPENSSL_CONF": file_with("ccm.cnf", (
                    "openssl_conf = init\n[init]\nssl_conf = ssl\n[ssl]\nsystem_default = tls\n"
                    "[tls]\nCiphersuites = TLS_AES_128_CCM_8_SHA256\n"))},
                 "a configuration whose only TLS 1.3 suite the server does not have"),
                ({name: dead_proxy for name in ("HTTPS_PROXY", "https_proxy", "HTTP_PROXY",
                                                 "http_proxy", "ALL_PROXY", "all_proxy")},
                 "proxies that do not answer"),
            ]
            for variables, note in cases:
                result, _ = self.quote_run(wine, answer, env=dict(os.environ, **variables))
                self.assertEqual((result.returncode, result.stdout, result.stderr),
                                 (0, EXAMPLE_TABLE, b""), note)
            self.assertFalse(os.path.exists(key_log))

            # Every place OpenSSL or curl could find more roots names the test root, yet only
            # the roots handed to the client count.
            bundle = os.path.join(WINDOWS_BUILD, "curl-ca-bundle.crt")
            shutil.copyfile(self.roots, bundle)
            try:
                stores = {"SSL_CERT_FILE": self.roots, "SSL_CERT_DIR": self.pki,
                          "CURL_CA_BUNDLE": self.roots}
                result, _ = self.quote_run(wine, answer, roots=os.path.join(self.pki, "other_root.pem"),
                                           env=dict(os.environ, **stores))
            finally:
                os.remove(bundle)
            match = FAILURE_LINE.fullmatch(result.stderr)
            self.assertIsNotNone(match, result.stderr)
            self.assertIn(b"unable to get local issuer certificate", match.group(1))

    # --- a real console --------------------------------------------------------------------

    def run_in_console(self, command_line):
        """Runs `wine cmd /c COMMAND_LINE` in a tmux pane; the screen and the console mode."""
        if shutil.which("tmux") is None:
            self.skipTest("tmux is not installed")
        mode_file = os.path.join(WINDOWS_BUILD, "console-mode.txt")
        if os.path.exists(mode_file):
            os.remove(mode_file)
        # A tmux server of its own each time: one just killed may still hold its socket.
        session = "fxtally-wine-%d-%d" % (os.getpid(), next(CONSOLE_RUNS))
        env = {name: os.environ[name] for name in ("PATH", "HOME", "WINEPREFIX", "WINEDEBUG",
                                                    "WINEDLLOVERRIDES") if name in os.environ}
        env.update(LANG="C.UTF-8", TERM="xterm-256color")
        script = "cd %s && wine cmd /c '%s & console_mode.exe console-mode.txt'; sleep 600" % (
            WINDOWS_BUILD, command_line)
        subprocess.run(["tmux", "-L", session, "-f", "/dev/null", "new-session", "-d", "-x",
                        "160", "-y", "40", "-s", session, "env", *["%s=%s" % i for i in env.items()],
                        "sh", "-c", script], check=True)
        try:
            deadline = time.monotonic() + 120
            while not os.path.exists(mode_file) and time.monotonic() < deadline:
                time.sleep(0.2)
            time.sleep(0.5)  # the last screen update
            screen = subprocess.run(["tmux", "-L", session, "capture-pane", "-p", "-t", session],
                                    capture_output=True, check=True).stdout.decode()
        finally:
            subprocess.run(["tmux", "-L", session, "kill-server"], capture_output=True)
        mode = read(mode_file).decode().strip() if os.path.exists(mode_file) else "not written"
        lines = [line.rstrip() for line in screen.splitlines()]
        while lines and not lines[-1]:
            lines.pop()
        return lines, mode

    def mode_flags(self, mode):
        match = re.fullmatch(r"mode=0x([0-9a-f]+)", mode)
        self.assertIsNotNone(match, mode)
        return int(match.group(1), 16)

    def assert_mode_has_the_start_up_flags(self, mode):
        self.assertEqual(self.mode_flags(mode) & CONSOLE_FLAGS, CONSOLE_FLAGS, mode)

    def test_console_shows_the_banner_and_keeps_the_mode(self):
        # A fresh console lacks virtual-terminal processing, so the flag seen after the run
        # is fxtally's doing.
        _, fresh = self.run_in_console("echo")
        self.assertEqual(self.mode_flags(fresh) & CONSOLE_FLAGS, 0x0001, fresh)
        lines, mode = self.run_in_console("fxtally.exe -author")
        self.assertEqual(lines, BANNER.decode().splitlines())
        self.assert_mode_has_the_start_up_flags(mode)

    def test_console_shows_the_table(self):
        with Server(self.pki, {"responses": [{"body": EXAMPLE_ANSWER}]}) as server:
            lines, mode = self.run_in_console(
                "fxtally_local_run.exe %s %s" % (self.roots, server.port))
        self.assertEqual(lines, EXAMPLE_TABLE.decode().splitlines())
        self.assert_mode_has_the_start_up_flags(mode)


if __name__ == "__main__":
    unittest.main(verbosity=2)
