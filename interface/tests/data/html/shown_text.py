#!/usr/bin/env python3
"""Prints the text an HTML page shows in the HTML view, by Python's own
html.parser: every character of the page's text outside the title, scripts
and style sheets, with the entities the view knows decoded (amp, copy, gt,
lt, nbsp, quot, reg, trade and decimal numbers; a number above 255 shows
as '?') and every other entity shown as written. White space is left out:
the view breaks lines where it likes. Bytes are kept as they are (the page
is read as Latin-1), so that the output compares byte for byte.

usage: shown_text.py PAGE...  (writes each page's text to standard output,
each followed by a NUL byte)
"""
import sys
from html.parser import HTMLParser

ENTITIES = {"amp": 38, "copy": 169, "gt": 62, "lt": 60, "nbsp": 32,
            "quot": 34, "reg": 174, "trade": 153}
HIDDEN = {"title", "script", "style"}


class ShownText(HTMLParser):
    def __init__(self):
        super().__init__(convert_charrefs=False)
        self.out = []
        self.hidden = None

    def handle_starttag(self, tag, attrs):
        if tag in HIDDEN and self.hidden is None:
            self.hidden = tag

    def handle_endtag(self, tag):
        if tag == self.hidden:
            self.hidden = None

    def handle_data(self, data):
        if self.hidden is None:
            self.out.append(data)

    def handle_entityref(self, name):
        if self.hidden is not None:
            return
        code = ENTITIES.get(name.lower())
        self.out.append(chr(code) if code else "&" + name + ";")

    def handle_charref(self, name):
        if self.hidden is not None:
            return
        if name.isdigit() and int(name) > 0:
            self.out.append(chr(int(name)) if int(name) <= 255 else "?")
        else:
            self.out.append("&#" + name + ";")


def main():
    for name in sys.argv[1:]:
        with open(name, encoding="latin-1", newline="") as f:
            page = f.read()
        parser = ShownText()
        parser.feed(page)
        parser.close()
        text = "".join(parser.out).encode("latin-1")
        sys.stdout.buffer.write(bytes(b for b in text if b > 32) + b"\0")


if __name__ == "__main__":
    main()
