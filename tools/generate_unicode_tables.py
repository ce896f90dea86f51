#!/usr/bin/env python3
"""Writes src/text/unicode_tables.cpp from the Unicode Character Database files in tools/ucd/.

Usage: python3 tools/generate_unicode_tables.py [--ucd DIR] [--output FILE]

Defaults: --ucd tools/ucd and --output src/text/unicode_tables.cpp, both relative
to the repository root. The output depends only on the data files, so running the
script again reproduces the committed file byte for byte.
"""

import argparse
import os
import re
import sys

CATEGORY_VERSION = "15.0.0"  # General_Category, simple case mapping, White_Space
WIDTH_VERSION = "17.0.0"  # East_Asian_Width

MAX_CODE_POINT = 0x10FFFF

# Width classes, in the order of WidthClass in unicode_tables.h.
OTHER, ZERO, WIDE, AMBIGUOUS, MIXED = 0, 1, 2, 3, 4
# Word classes, in the order of WordClass in unicode_tables.h.
LOWER, UPPER, DIGIT, WORD_OTHER = 0, 1, 2, 3

# Beyond Mn, Me and Cf: C1 controls, the line and paragraph separators, two noncharacters.
EXTRA_ZERO_WIDTH = [(0x0080, 0x009F), (0x2028, 0x2029), (0xFFFE, 0xFFFF)]
REGIONAL_INDICATORS = (0x1F1E6, 0x1F1FF)
REPLACEMENT_CHARACTER = 0xFFFD

# A packed range holds the first code point in its upper 21 bits and the count
# minus one in its lower 11 bits; longer runs take several entries.
LENGTH_BITS = 11
# The BMP block index of the width runs covers 256 code points per entry.
BLOCK_SHIFT = 8

DATA_LINE = re.compile(r"^([0-9A-Fa-f]{4,6})(?:\.\.([0-9A-Fa-f]{4,6}))?\s*;\s*([^#\s]+)")
MISSING_LINE = re.compile(r"^#\s*@missing:\s*([0-9A-Fa-f]{4,6})\.\.([0-9A-Fa-f]{4,6})\s*;\s*(\S+)")
HEADER_DEFAULT = re.compile(r'default to "(\w+)"')
HEADER_RANGE = re.compile(r"U\+([0-9A-Fa-f]{4,6})\.\.U\+([0-9A-Fa-f]{4,6})")


def read_lines(path):
    with open(path, encoding="utf-8") as f:
        return f.read().splitlines()


def parse_property_file(path):
    """Yields (first, last, value) for each data line."""
    for line in read_lines(path):
        match = DATA_LINE.match(line)
        if match:
            first = int(match.group(1), 16)
            last = int(match.group(2), 16) if match.group(2) else first
            yield first, last, match.group(3)


def code_points_with(path, values):
    points = set()
    for first, last, value in parse_property_file(path):
        if value in values:
            points.update(range(first, last + 1))
    return points


def east_asian_widths(path):
    """East_Asian_Width of every code point, defaults for unlisted ones included.

    Unlisted code points take the value of the @missing lines, and, where the file's
    header names blocks whose unassigned code points default to another value (such as
    W for the CJK ideograph blocks and planes 2 and 3), that value.
    """
    widths = [None] * (MAX_CODE_POINT + 1)
    header_blocks = []
    in_header = True
    header_default = None
    for line in read_lines(path):
        missing = MISSING_LINE.match(line)
        if missing:
            first, last = int(missing.group(1), 16), int(missing.group(2), 16)
            value = missing.group(3)
            for cp in range(first, last + 1):
                widths[cp] = ("missing", value)
            continue
        if line.startswith("#"):
            if not in_header:
                continue
            default = HEADER_DEFAULT.search(line)
            if default:
                header_default = default.group(1)
            elif line.strip("# ").startswith("-"):
                header_default = None
            block = HEADER_RANGE.search(line)
            if block and header_default:
                first, last = int(block.group(1), 16), int(block.group(2), 16)
                header_blocks.append((first, last, header_default))
            continue
        if line.strip():
            in_header = False
    # Header defaults are more specific than @missing; listed values beat both.
    for first, last, value in header_blocks:
        for cp in range(first, last + 1):
            widths[cp] = ("block", value)
    for first, last, value in parse_property_file(path):
        for cp in range(first, last + 1):
            widths[cp] = ("listed", value)
    return [entry[1] if entry else "N" for entry in widths]


def simple_upper_mappings(path):
    """(code point, upper-case code point) pairs of field 12 of UnicodeData.txt."""
    pairs = []
    for line in read_lines(path):
        fields = line.split(";")
        if len(fields) > 12 and fields[12]:
            pairs.append((int(fields[0], 16), int(fields[12], 16)))
    return sorted(pairs)


def to_ranges(points):
    """Sorted inclusive (first, last) ranges of a set of code points."""
    ranges = []
    for cp in sorted(points):
        if ranges and ranges[-1][1] == cp - 1:
            ranges[-1][1] = cp
        else:
            ranges.append([cp, cp])
    return [tuple(r) for r in ranges]


def pack_ranges(ranges):
    packed = []
    longest = 1 << LENGTH_BITS
    for first, last in ranges:
        while first <= last:
            count = min(last - first + 1, longest)
            packed.append((first << LENGTH_BITS) | (count - 1))
            first += count
    return packed


def case_runs(pairs):
    """Groups mappings into runs (first, count, stride, delta) of equal delta, where
    the mapped code points follow each other at a stride of 1 or 2."""
    runs = []
    for cp, upper in pairs:
        delta = upper - cp
        if runs:
            first, count, stride, run_delta = runs[-1]
            last = first + (count - 1) * stride
            if run_delta == delta:
                if count == 1 and cp - last in (1, 2):
                    runs[-1] = (first, 2, cp - last, delta)
                    continue
                if count > 1 and cp - last == stride:
                    runs[-1] = (first, count + 1, stride, delta)
                    continue
        runs.append((cp, 1, 1, delta))
    return runs


def uniform_blocks(width_class):
    """For each 256-code-point block of the BMP: the width class all its code points
    share, or MIXED."""
    size = 1 << BLOCK_SHIFT
    blocks = []
    for start in range(0, 0x10000, size):
        classes = set(width_class[start:start + size])
        blocks.append(classes.pop() if len(classes) == 1 else MIXED)
    return blocks


def block_run_starts(run_firsts):
    """For each 256-code-point block of the BMP, and for U+10000 after it, the index
    of the width run that holds the block's first code point."""
    starts = []
    size = 1 << BLOCK_SHIFT
    run = 0
    for start in range(0, 0x10000 + size, size):
        while run + 1 < len(run_firsts) and run_firsts[run + 1] <= start:
            run += 1
        starts.append(run)
    return starts


def width_boundaries(width_class):
    """Runs of equal width class as packed (first << 2 | class) entries, from U+0000 on."""
    entries = []
    previous = None
    for cp, cls in enumerate(width_class):
        if cls != previous:
            entries.append((cp << 2) | cls)
            previous = cls
    return entries


def word_boundaries(word_class):
    entries = []
    previous = None
    for cp, cls in enumerate(word_class):
        if cls != previous:
            entries.append((cp << 2) | cls)
            previous = cls
    return entries


def format_numbers(values, width, per_line):
    lines = []
    for i in range(0, len(values), per_line):
        chunk = values[i:i + per_line]
        lines.append("    " + ", ".join(f"0x{v:0{width}X}" for v in chunk) + ",")
    return "\n".join(lines)


def format_decimal(values, per_line):
    lines = []
    for i in range(0, len(values), per_line):
        lines.append("    " + ", ".join(str(v) for v in values[i:i + per_line]) + ",")
    return "\n".join(lines)


def format_case_runs(runs):
    lines = []
    for first, count, stride, delta in runs:
        lines.append(f"    {{0x{first:05X}, {count}, {stride}, {delta}}},")
    return "\n".join(lines)


LOOKUP_CODE = r"""
// The class bits of the last entry in [begin, end) whose code point (above the two
// class bits) is at most `c`; the first entry must be at most `c`.
unsigned ClassAt(const std::uint32_t* begin, const std::uint32_t* end, char32_t c) {
  const auto key = (static_cast<std::uint32_t>(c) << 2) | 3u;
  return *(std::upper_bound(begin, end, key) - 1) & 3u;
}

bool InPackedRanges(const std::uint32_t* begin, const std::uint32_t* end, char32_t c) {
  if (c > 0x10FFFF) return false;
  constexpr std::uint32_t kLengthMask = (1u << kLengthBits) - 1;
  const auto key = (static_cast<std::uint32_t>(c) << kLengthBits) | kLengthMask;
  const auto* it = std::upper_bound(begin, end, key);
  if (it == begin) return false;
  const std::uint32_t entry = *(it - 1);
  return c - (entry >> kLengthBits) <= (entry & kLengthMask);
}

}  // namespace

namespace detail {

WidthClass WidthClassFromRuns(char32_t c) {
  if (c < 0x10000) {
    const unsigned block = c >> kBmpBlockShift;
    const std::uint32_t* first = kWidthRuns + kBmpBlockRuns[block];
    const std::uint32_t* last = kWidthRuns + kBmpBlockRuns[block + 1];
    return static_cast<WidthClass>(ClassAt(first, last + 1, c));
  }
  if (c > 0x10FFFF) return WidthClass::Other;
  return static_cast<WidthClass>(ClassAt(std::begin(kWidthRuns), std::end(kWidthRuns), c));
}

}  // namespace detail

WordClass WordClassOf(char32_t c) {
  if (c > 0x10FFFF) return WordClass::Other;
  return static_cast<WordClass>(ClassAt(std::begin(kWordRuns), std::end(kWordRuns), c));
}

bool IsWhiteSpace(char32_t c) {
  return InPackedRanges(std::begin(kWhiteSpace), std::end(kWhiteSpace), c);
}

bool IsPrintable(char32_t c) {
  return InPackedRanges(std::begin(kPrintable), std::end(kPrintable), c);
}

char32_t SimpleUpper(char32_t c) {
  const auto* it = std::upper_bound(std::begin(kUpperRuns), std::end(kUpperRuns), c,
                                    [](char32_t v, const CaseRun& run) { return v < run.first; });
  if (it == std::begin(kUpperRuns)) return c;
  const CaseRun& run = *(it - 1);
  const char32_t offset = c - run.first;
  if (offset % run.stride != 0 || offset / run.stride >= run.count) return c;
  return static_cast<char32_t>(static_cast<std::int32_t>(c) + run.delta);
}

std::size_t StaticDataBytes() {
  return sizeof detail::kBmpWidthBlocks + sizeof kWidthRuns + sizeof kBmpBlockRuns +
         sizeof kWordRuns + sizeof kWhiteSpace + sizeof kPrintable + sizeof kUpperRuns;
}

}  // namespace text::unicode
"""


def generate(ucd_dir):
    category_dir = os.path.join(ucd_dir, CATEGORY_VERSION)
    width_dir = os.path.join(ucd_dir, WIDTH_VERSION)
    general_category = os.path.join(category_dir, "DerivedGeneralCategory.txt")

    zero = code_points_with(general_category, {"Mn", "Me", "Cf"})
    for first, last in EXTRA_ZERO_WIDTH:
        zero.update(range(first, last + 1))

    eaw = east_asian_widths(os.path.join(width_dir, "EastAsianWidth.txt"))
    width_class = [OTHER] * (MAX_CODE_POINT + 1)
    for cp, value in enumerate(eaw):
        if value in ("W", "F"):
            width_class[cp] = WIDE
        elif value == "A" and cp != REPLACEMENT_CHARACTER:
            width_class[cp] = AMBIGUOUS
    for cp in range(REGIONAL_INDICATORS[0], REGIONAL_INDICATORS[1] + 1):
        width_class[cp] = WIDE
    for cp in zero:  # zero width wins over wide and ambiguous
        width_class[cp] = ZERO

    word_class = [WORD_OTHER] * (MAX_CODE_POINT + 1)
    for first, last, value in parse_property_file(general_category):
        cls = {"Ll": LOWER, "Lu": UPPER, "Nd": DIGIT}.get(value)
        if cls is not None:
            for cp in range(first, last + 1):
                word_class[cp] = cls

    printable = set()
    for first, last, value in parse_property_file(general_category):
        if value[0] in "LMNPS":
            printable.update(range(first, last + 1))

    white_space = code_points_with(os.path.join(category_dir, "PropList.txt"), {"White_Space"})
    upper_runs = case_runs(simple_upper_mappings(os.path.join(category_dir, "UnicodeData.txt")))

    width_runs = width_boundaries(width_class)
    block_starts = block_run_starts([entry >> 2 for entry in width_runs])
    blocks = uniform_blocks(width_class)
    word_runs = word_boundaries(word_class)
    white_ranges = pack_ranges(to_ranges(white_space))
    printable_ranges = pack_ranges(to_ranges(printable))

    out = f"""\
// Generated by tools/generate_unicode_tables.py; do not edit.
// Data: Unicode Character Database {CATEGORY_VERSION} (DerivedGeneralCategory, UnicodeData,
// PropList) and {WIDTH_VERSION} (EastAsianWidth), from tools/ucd/.

#include "text/unicode_tables.h"

#include <algorithm>
#include <cstdint>
#include <iterator>

namespace text::unicode {{

namespace detail {{

static_assert(kBmpBlockShift == {BLOCK_SHIFT} && kMixedBmpBlock == {MIXED});

const std::uint8_t kBmpWidthBlocks[{len(blocks)}] = {{
{format_numbers(blocks, 1, 16)}
}};

}}  // namespace detail

namespace {{

constexpr unsigned kLengthBits = {LENGTH_BITS};

// Width runs from U+0000 to U+10FFFF: first code point << 2 | WidthClass; each
// run lasts until the next entry. Zero width (General_Category Mn, Me, Cf and the
// extras), wide (East_Asian_Width W, F, regional indicators), ambiguous
// (East_Asian_Width A but U+FFFD); the sets are disjoint, zero width first.
constexpr std::uint32_t kWidthRuns[{len(width_runs)}] = {{
{format_numbers(width_runs, 7, 8)}
}};

// For each 256-code-point block of the BMP, then for U+10000: the index in kWidthRuns
// of the run holding its first code point. A BMP look-up searches only its block's runs.
constexpr std::uint16_t kBmpBlockRuns[{len(block_starts)}] = {{
{format_decimal(block_starts, 16)}
}};

// Word class runs, first code point << 2 | WordClass: Ll, Lu, Nd, other.
constexpr std::uint32_t kWordRuns[{len(word_runs)}] = {{
{format_numbers(word_runs, 7, 8)}
}};

// White_Space ranges, first code point << kLengthBits | count - 1.
constexpr std::uint32_t kWhiteSpace[{len(white_ranges)}] = {{
{format_numbers(white_ranges, 8, 8)}
}};

// Letters, marks, numbers, punctuation and symbols (General_Category L, M, N, P, S),
// packed like kWhiteSpace.
constexpr std::uint32_t kPrintable[{len(printable_ranges)}] = {{
{format_numbers(printable_ranges, 8, 8)}
}};

// Simple upper-case mapping: `count` code points from `first` at `stride`, each
// mapped to itself plus `delta`.
struct CaseRun {{
  char32_t first;
  std::uint16_t count;
  std::uint8_t stride;
  std::int32_t delta;
}};

constexpr CaseRun kUpperRuns[{len(upper_runs)}] = {{
{format_case_runs(upper_runs)}
}};
"""
    return out + LOOKUP_CODE


def main():
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--ucd", default=os.path.join(root, "tools", "ucd"))
    parser.add_argument("--output", default=os.path.join(root, "src", "text", "unicode_tables.cpp"))
    args = parser.parse_args()
    text = generate(args.ucd)
    with open(args.output, "w", encoding="utf-8", newline="\n") as f:
        f.write(text)
    return 0


if __name__ == "__main__":
    sys.exit(main())
