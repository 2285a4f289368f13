#!/usr/bin/python3
"""A static server on the loopback address for the page's tests: serves DIR
as any static host would, optionally with a response header added to every
answer. Prints the port it took on its first line.

    static_server.py DIR [--header 'Name: value']..."""

import argparse
import functools
import http.server
import sys


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument('dir')
    ap.add_argument('--header', action='append', default=[])
    a = ap.parse_args()
    headers = [h.split(':', 1) for h in a.header]

    class Handler(http.server.SimpleHTTPRequestHandler):
        def end_headers(self):
            for name, value in headers:
                self.send_header(name.strip(), value.strip())
            super().end_headers()

        def log_message(self, *args):
            pass

    server = http.server.ThreadingHTTPServer(('127.0.0.1', 0), functools.partial(Handler, directory=a.dir))
    print('port %d' % server.server_address[1], flush=True)
    try:
        server.serve_forever()
    except KeyboardInterrupt:
        pass
    return 0


if __name__ == '__main__':
    sys.exit(main())
