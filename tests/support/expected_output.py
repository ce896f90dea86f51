"""What the programs print, for the Python checks: the files of tests/data/, which the C++ tests
read too (expected_output.h), and the forms of the lines that vary from run to run."""
import os
import re

DATA = os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "data")


def expected(name):
    """The bytes of tests/data/`name`."""
    with open(os.path.join(DATA, name), "rb") as f:
        return f.read()


BANNER = expected("banner.txt")
# The usage under its first line, which names the program as it was started.
USAGE_LINES = b"  -author\n    \t\n"
# The stderr of a failed quote run: its time, the fixed words, then why (group 1).
FAILURE_LINE = re.compile(rb"\d{4}/\d{2}/\d{2} \d{2}:\d{2}:\d{2} "
                          + "获取工商银行牌价错误：".encode() + rb"(.*)\r\n", re.DOTALL)
# Why, when the request could not be sent (as without a network).
REQUEST_FAILED = re.compile(
    rb'Post "https://papi\.icbc\.com\.cn/exchanges/ns/getLatest": [^\r\n]+')


def is_failed_request(stderr):
    """Whether `stderr` is exactly the failure line of a request that could not be sent."""
    line = FAILURE_LINE.fullmatch(stderr)
    return bool(line and REQUEST_FAILED.fullmatch(line[1]))
