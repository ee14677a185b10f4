#!/usr/bin/env python3
"""A stand-in version-location service on 127.0.0.1 for the main job.

It answers every GET with status 200 and a fixed Content-Length, which the plug-in's URL ping
logs as the size of the pinged file, and prints each request line it receives. It listens on a
free port and writes that port to --port-file once it is listening.
"""
import argparse
import http.server
import os
import sys


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--port-file", required=True, help="file that receives the port number")
    parser.add_argument("--size", type=int, default=1234, help="Content-Length of every answer")
    args = parser.parse_args()

    class Handler(http.server.BaseHTTPRequestHandler):
        protocol_version = "HTTP/1.0"

        def do_GET(self):
            body = b"v" * args.size
            self.send_response(200)
            self.send_header("Content-Type", "application/octet-stream")
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            try:
                self.wfile.write(body)
            except (BrokenPipeError, ConnectionResetError):
                pass  # the ping stops reading after the header block

        def log_message(self, format, *values):
            sys.stderr.write("version service: %s\n" % (format % values))

    server = http.server.HTTPServer(("127.0.0.1", 0), Handler)
    partial = args.port_file + ".part"
    with open(partial, "w") as out:
        out.write("%d\n" % server.server_address[1])
    os.replace(partial, args.port_file)  # readers never see a half-written number
    try:
        server.serve_forever()
    except KeyboardInterrupt:
        pass


if __name__ == "__main__":
    main()
