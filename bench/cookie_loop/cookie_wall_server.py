#!/usr/bin/env python3
"""A site's cookie wall on 127.0.0.1, for bench/cookie_loop/compare.sh.

GET or HEAD /same answers "302 Location: /same" with "Set-Cookie: seen=1;
Path=/" until the request carries the cookie seen=1, then "200 OK"; any
other path is a 404. Listens on a port the system chooses and prints it as
its first line. Logs nothing (no cookie value ever goes to a log).
"""
import http.server
import sys


class CookieWall(http.server.BaseHTTPRequestHandler):
    def _answer(self):
        if self.path != "/same":
            self.send_response(404)
            self.send_header("Content-Length", "0")
            self.end_headers()
            return
        cookies = [c.strip() for line in self.headers.get_all("Cookie", []) for c in line.split(";")]
        if "seen=1" in cookies:
            self.send_response(200)
        else:
            self.send_response(302)
            self.send_header("Location", "/same")
            self.send_header("Set-Cookie", "seen=1; Path=/")
        self.send_header("Content-Length", "0")
        self.end_headers()

    do_GET = _answer
    do_HEAD = _answer

    def log_message(self, format, *args):
        pass


def main():
    server = http.server.HTTPServer(("127.0.0.1", 0), CookieWall)
    print(server.server_address[1], flush=True)
    server.serve_forever()


if __name__ == "__main__":
    sys.exit(main())
