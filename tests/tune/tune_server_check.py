#!/usr/bin/python3
"""Checks `zelquin --tune` as a server, over real sockets: it listens on 127.0.0.1 only,
refuses requests without the token or with a foreign Host header, bounds what a request
may carry (counting headers as they arrive), serves the page while slow clients hold
connections, and on Ctrl-C ends at once with status 0 and prints the command line.

    tune_server_check.py ZELQUIN_EXE CLIP
"""
import http.client
import signal
import socket
import subprocess
import sys
import threading
import time


def fail(message):
    print("FAIL: " + message, file=sys.stderr)
    sys.exit(1)


def listening_sockets(port):
    """(address, family) of every listening TCP socket on this port, from /proc/net."""
    found = []
    for name, family in (("/proc/net/tcp", 4), ("/proc/net/tcp6", 6)):
        try:
            lines = open(name).read().splitlines()[1:]
        except OSError:
            continue
        for line in lines:
            fields = line.split()
            address, local_port = fields[1].split(":")
            if int(local_port, 16) == port and fields[3] == "0A":  # LISTEN
                found.append((address, family))
    return found


def request(port, method, path, headers=None, host=None):
    connection = http.client.HTTPConnection("127.0.0.1", port, timeout=20)
    connection.putrequest(method, path, skip_host=True, skip_accept_encoding=True)
    connection.putheader("Host", host if host is not None else "127.0.0.1:%d" % port)
    for key, value in (headers or {}).items():
        connection.putheader(key, value)
    connection.endheaders()
    response = connection.getresponse()
    body = response.read()
    connection.close()
    return response.status, dict(response.getheaders()), body


def raw(port, data):
    """Sends bytes as they are; the status of the answer, or 0 when the server hung up."""
    with socket.create_connection(("127.0.0.1", port), timeout=20) as s:
        try:
            s.sendall(data)
        except OSError:
            return 0
        reply = b""
        try:
            while b"\r\n" not in reply:
                chunk = s.recv(4096)
                if not chunk:
                    break
                reply += chunk
        except OSError:
            pass
    return int(reply.split()[1]) if reply.startswith(b"HTTP/1.1 ") else 0


def main():
    exe, clip = sys.argv[1:3]
    tool = subprocess.Popen([exe, "--tune", clip, "--port", "0"], stdout=subprocess.PIPE,
                            stderr=subprocess.PIPE, text=True)
    try:
        url = tool.stdout.readline().strip()
        prefix = "http://127.0.0.1:"
        if not url.startswith(prefix) or "/?token=" not in url:
            fail("printed %r, not the address" % url)
        port = int(url[len(prefix):].split("/")[0])
        token = url.split("token=")[1]
        if len(token) != 32 or int(token, 16) < 0:
            fail("the token is not 128 bits in hex: " + token)

        sockets = listening_sockets(port)
        if sockets != [("0100007F", 4)]:
            fail("listens on %r, not on 127.0.0.1 alone" % sockets)

        status, headers, body = request(port, "GET", "/?token=" + token)
        if status != 200 or b"<!DOCTYPE html>" not in body or "text/html" not in headers.get("Content-Type", ""):
            fail("the page: %d %r" % (status, headers))
        cookie = headers.get("Set-Cookie", "").split(";")[0]
        checks = [
            ("no token", request(port, "GET", "/")[0], (401,)),
            ("no token, API", request(port, "GET", "/api/clip")[0], (401,)),
            ("the cookie", request(port, "GET", "/api/clip", {"Cookie": cookie})[0], (200,)),
            ("foreign Host", request(port, "GET", "/?token=" + token, host="rebound.example:%d" % port)[0], (403,)),
            ("no Host", request(port, "GET", "/?token=" + token, host="")[0], (400, 403)),
            ("a folder", request(port, "GET", "/api/?token=" + token)[0], (404,)),
            ("a file path", request(port, "GET", "/../../etc/passwd?token=" + token)[0], (400, 404)),
            ("huge header", request(port, "GET", "/?token=" + token, {"X-Big": "x" * 20000})[0], (400, 413, 431)),
            ("huge request line", request(port, "GET", "/?token=" + token + "&x=" + "y" * 20000)[0], (400, 414)),
            ("huge body", raw(port, ("POST /api/done?token=%s HTTP/1.1\r\nHost: 127.0.0.1:%d\r\n"
                                     "Content-Length: 100000000\r\n\r\n" % (token, port)).encode() + b"x" * 65536),
             (0, 413)),
            ("garbage", raw(port, b"\x00\xff GARBAGE\r\n\r\n"), (0, 400)),
        ]
        for what, status, allowed in checks:
            if status not in allowed:
                fail("%s: status %d, expected one of %r" % (what, status, allowed))
        # The port is this process's alone: a second one cannot listen beside it.
        second = subprocess.run([exe, "--tune", clip, "--port", str(port)], stdout=subprocess.PIPE,
                                stderr=subprocess.PIPE, text=True, timeout=60)
        if second.returncode != 1 or "cannot listen" not in second.stderr or second.stdout:
            fail("a second server on the port: exit %d, %r %r" % (second.returncode, second.stdout, second.stderr))

        # Still serving after all that.
        if request(port, "GET", "/api/clip?token=" + token)[0] != 200:
            fail("the server stopped answering")

        # Headers are counted as they arrive: the 65th is refused before the head ends.
        with socket.create_connection(("127.0.0.1", port), timeout=20) as s:
            s.sendall(b"GET / HTTP/1.1\r\nHost: 127.0.0.1:%d\r\n" % port + b"X-Filler: 1\r\n" * 64)
            reply = s.recv(4096)
            if not reply.startswith(b"HTTP/1.1 431 "):
                fail("65 headers, the head not ended: %r, not 431" % reply[:40])

        # Slow clients, each sending a header line a second and never ending its head, hold
        # neither the page nor Ctrl-C.
        slow = [socket.create_connection(("127.0.0.1", port), timeout=20) for _ in range(8)]
        stop_trickle = threading.Event()

        def trickle():
            for s in slow:
                s.sendall(b"GET /api/clip HTTP/1.1\r\n")
            while not stop_trickle.wait(1.0):
                for s in slow:
                    try:
                        s.sendall(b"X-Slow: 1\r\n")
                    except OSError:
                        pass

        trickler = threading.Thread(target=trickle)
        trickler.start()
        try:
            time.sleep(2.5)
            if request(port, "GET", "/api/clip?token=" + token)[0] != 200:
                fail("no answer while slow clients are connected")
            tool.send_signal(signal.SIGINT)
            try:
                # Hung for more than 30 s once; the server now ends within about a second.
                tool.wait(timeout=5)
            except subprocess.TimeoutExpired:
                fail("Ctrl-C did not end it while slow clients were connected")
        finally:
            stop_trickle.set()
            trickler.join()
            for s in slow:
                s.close()
        rest = tool.stdout.read().strip()
        if tool.returncode != 0 or not rest.startswith("zelquin ") or clip not in rest:
            fail("after Ctrl-C: exit %d, printed %r" % (tool.returncode, rest))
        print("ok: " + rest)
        return 0
    finally:
        if tool.poll() is None:
            tool.kill()
            tool.wait()


if __name__ == "__main__":
    sys.exit(main())
