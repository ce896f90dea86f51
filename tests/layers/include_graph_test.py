"""The include-graph check on small made-up trees: what it must let pass and what it must fail."""
import os
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import include_graph  # noqa: E402

GRAPH = "<!-- include graph -->\n```text\n{}\n```\n<!-- end of include graph -->\n"


class IncludeGraph(unittest.TestCase):
    def check(self, graph, files):
        """The faults that the check prints for a tree of `files` under the README `graph`."""
        with tempfile.TemporaryDirectory() as root:
            with open(os.path.join(root, "README.md"), "w", encoding="utf-8") as f:
                f.write("# x\n\n" + GRAPH.format(graph))
            for path, text in files.items():
                os.makedirs(os.path.dirname(os.path.join(root, path)), exist_ok=True)
                with open(os.path.join(root, path), "w", encoding="utf-8") as f:
                    f.write(text)
            graph_read, faults = include_graph.read_graph(os.path.join(root, "README.md"))
            return faults + include_graph.cycle_faults(graph_read) + include_graph.include_faults(root, graph_read)

    def test_allowed_includes_pass(self):
        faults = self.check(
            "low:\nhigh: low openssl",
            {
                "src/low/a.h": "#pragma once\n#include <string>\n",
                "src/high/b.cpp": '#include "high/b.h"\n#include "low/a.h"\n#include <openssl/ssl.h>\n',
                "src/high/b.h": "#pragma once\n",
            },
        )
        self.assertEqual(faults, [])

    def test_each_crossing_is_named_with_its_line(self):
        cases = [
            ('#include "high/b.h"\n', "src/low/a.cpp:1: includes high/b.h, but low may only include low", "upward"),
            ("\n#include <openssl/ssl.h>\n", "src/low/a.cpp:2: includes openssl/ssl.h", "outside library"),
            ('  #  include "b.h"\n', 'src/low/a.cpp:1: includes "b.h", which names no folder of src/', "no folder"),
            ('#include "nowhere/b.h"\n', 'includes "nowhere/b.h", which names no folder', "unknown folder"),
        ]
        for text, expected, note in cases:
            faults = self.check("low:\nhigh: low", {"src/low/a.cpp": text, "src/high/b.h": ""})
            self.assertEqual(len(faults), 1, note)
            self.assertIn(expected, faults[0], note)

    def test_the_graph_itself_is_checked(self):
        cases = [
            ("low:", {"src/low/a.h": "", "src/high/b.h": ""}, "src/high/ is not in the include graph"),
            ("low:\nhigh: low\ngone:", {"src/low/a.h": "", "src/high/b.h": ""}, "names gone, which is no folder"),
            ("low: high\nhigh: low", {"src/low/a.h": "", "src/high/b.h": ""}, "has a cycle"),
            ("low high", {"src/low/a.h": ""}, "not 'folder: what it may include'"),
        ]
        for graph, files, expected in cases:
            faults = self.check(graph, files)
            self.assertTrue(any(expected in fault for fault in faults), (expected, faults))


if __name__ == "__main__":
    unittest.main()
