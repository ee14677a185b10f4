#!/usr/bin/env python3
"""A local RFC 3161 time-stamp service for the signing test: openssl ts answers each request
posted to it over HTTP on 127.0.0.1.

    tests/tsa_server.py CONFIG PORT-FILE

CONFIG is an openssl configuration with a [tsa] section. The server takes a free port, writes
it to PORT-FILE once it listens, and serves until it is stopped.
"""
import http.server
import os
import subprocess
import sys
import tempfile

config, port_file = sys.argv[1], sys.argv[2]


class TimeStampHandler(http.server.BaseHTTPRequestHandler):
    def do_POST(self):
        length = int(self.headers.get("Content-Length", "0"))
        query = self.rfile.read(length)
        with tempfile.TemporaryDirectory() as work:
            query_file = os.path.join(work, "query.tsq")
            reply_file = os.path.join(work, "reply.tsr")
            with open(query_file, "wb") as f:
                f.write(query)
            done = subprocess.run(["openssl", "ts", "-reply", "-config", config, "-queryfile", query_file,
                                   "-out", reply_file], capture_output=True)
            if done.returncode != 0 or not os.path.exists(reply_file):
                sys.stderr.write(done.stderr.decode(errors="replace"))
                self.send_error(500, "openssl ts failed")
                return
            reply = open(reply_file, "rb").read()
        self.send_response(200)
        self.send_header("Content-Type", "application/timestamp-reply")
        self.send_header("Content-Length", str(len(reply)))
        self.end_headers()
        self.wfile.write(reply)

    def log_message(self, format, *args):
        sys.stderr.write("tsa_server: " + (format % args) + "\n")


server = http.server.HTTPServer(("127.0.0.1", 0), TimeStampHandler)
with open(port_file + ".tmp", "w") as f:
    f.write(str(server.server_address[1]))
os.replace(port_file + ".tmp", port_file)
server.serve_forever()
