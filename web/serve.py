#!/usr/bin/env python3
"""Serves the built page's folder, and nothing outside it, on 127.0.0.1.

usage: serve.py FOLDER [PORT]   (PORT 0, the default, takes any free port)

Prints the page's address once it listens, then serves until stopped. Python's handler maps each
request into FOLDER and refuses paths that would leave it.
"""
import functools
import http.server
import sys


class Handler(http.server.SimpleHTTPRequestHandler):
    extensions_map = {
        **http.server.SimpleHTTPRequestHandler.extensions_map,
        ".wasm": "application/wasm",
        ".js": "text/javascript",
    }

    def log_message(self, format, *args):  # quiet: the address line is what a user needs
        pass


def main():
    if len(sys.argv) not in (2, 3):
        print("usage: serve.py FOLDER [PORT]", file=sys.stderr)
        return 2
    try:
        port = int(sys.argv[2]) if len(sys.argv) == 3 else 0
    except ValueError:
        print(f"serve.py: the port must be a number, not '{sys.argv[2]}'", file=sys.stderr)
        return 2
    handler = functools.partial(Handler, directory=sys.argv[1])
    try:
        server = http.server.ThreadingHTTPServer(("127.0.0.1", port), handler)
    except OSError as error:
        print(f"serve.py: cannot listen on 127.0.0.1:{port}: {error.strerror}", file=sys.stderr)
        return 1
    with server:
        print(f"polyglow page: http://127.0.0.1:{server.server_address[1]}/", flush=True)
        try:
            server.serve_forever()
        except KeyboardInterrupt:
            pass
    return 0


if __name__ == "__main__":
    sys.exit(main())
