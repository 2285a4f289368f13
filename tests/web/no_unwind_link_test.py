#!/usr/bin/env python3
"""The page's link check over a stand-in linker: a list entry the program
does not have, or a pattern, fails the link and leaves no output behind;
whole names, pointers in their arguments included, pass."""
import os
import subprocess
import sys
import tempfile
import unittest

SCRIPT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "host", "web", "no_unwind_link.py")

# Writes the outputs and says on stderr what the unwinding pass would say.
FAKE_LINK = 'touch "$OUT" "${OUT%.js}.wasm"; printf "%s" "$SAYS" >&2'


def link(entries, says=""):
    with tempfile.TemporaryDirectory() as work:
        listing = os.path.join(work, "list.txt")
        with open(listing, "w", encoding="utf-8") as f:
            f.write("\n".join(entries) + "\n")
        out = os.path.join(work, "page.js")
        env = dict(os.environ, OUT=out, SAYS=says)
        done = subprocess.run([sys.executable, SCRIPT, listing, "--", "sh", "-c", FAKE_LINK, "sh", "-o", out],
                              env=env, capture_output=True, text=True)
        return done.returncode, done.stderr, os.path.exists(out) or os.path.exists(out[:-3] + ".wasm")


class NoUnwindLink(unittest.TestCase):
    def test_whole_names_link(self):
        rc, err, kept = link(["vk_render_audio", "pc::Sound::Impl::MixSpeaker(short*, unsigned long)",
                              "a::B::c(int**, x<int>*&)"])
        self.assertEqual((rc, kept), (0, True), err)

    def test_what_the_program_lacks_fails_and_removes_the_output(self):
        cases = [
            "warning: Asyncify removelist contained a non-existing function name: Gone(int) (Gone\\28int\\29)\n",
            "warning: Asyncify removelist contained a non-matching pattern: Old(short*) (Old\\28short*\\29)\n",
        ]
        for says in cases:
            with self.subTest(says=says):
                rc, err, kept = link(["vk_render_audio"], says)
                self.assertNotEqual(rc, 0)
                self.assertFalse(kept)
                self.assertIn("names what the program does not have", err)

    def test_patterns_are_refused(self):
        for entry in ["pc::Sound::Impl::*", "*::ChipNew*", "pc::Sound::Render*", "*Emulator::*", "f?"]:
            with self.subTest(entry=entry):
                rc, err, _ = link([entry])
                self.assertNotEqual(rc, 0)
                self.assertIn("exact names", err)


if __name__ == "__main__":
    unittest.main()
