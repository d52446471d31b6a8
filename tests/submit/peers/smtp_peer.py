#!/usr/bin/python3
"""SMTP peer for the submission tests: an aiosmtpd server on loopback with AUTH LOGIN/PLAIN.

Every accepted message is saved as <dir>/<n>.eml with <dir>/<n>.json holding the envelope and
what the session saw (authenticated login, greeting name). Recipients whose local part starts
with "refused" are refused with 550. Stops on SIGTERM.
"""
import argparse
import asyncio
import json
import os
import signal

from aiosmtpd.smtp import SMTP, AuthResult, LoginPassword


class Handler:
    def __init__(self, folder):
        self.folder = folder
        self.count = 0

    async def handle_RCPT(self, server, session, envelope, address, rcpt_options):
        if address.split("@")[0].startswith("refused"):
            return "550 5.1.1 Recipient refused"
        envelope.rcpt_tos.append(address)
        return "250 OK"

    async def handle_DATA(self, server, session, envelope):
        base = os.path.join(self.folder, "%04d" % self.count)
        self.count += 1
        with open(base + ".eml", "wb") as f:
            f.write(envelope.original_content)
        with open(base + ".json", "w") as f:
            json.dump({"mail_from": envelope.mail_from, "rcpt_tos": envelope.rcpt_tos,
                       "login": (session.auth_data.login.decode()
                                 if isinstance(session.auth_data, LoginPassword) else None),
                       "greeting": session.host_name}, f)
        return "250 Message accepted"


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--port", type=int, required=True)
    parser.add_argument("--dir", required=True)
    parser.add_argument("--user", default="jan")
    parser.add_argument("--password", default="s3cret")
    args = parser.parse_args()

    def authenticator(server, session, envelope, mechanism, auth_data):
        ok = (isinstance(auth_data, LoginPassword) and auth_data.login == args.user.encode()
              and auth_data.password == args.password.encode())
        # handled=False lets the server answer 535 itself on failure.
        return AuthResult(success=ok, handled=False, auth_data=auth_data if ok else None)

    handler = Handler(args.dir)
    loop = asyncio.new_event_loop()
    asyncio.set_event_loop(loop)
    server = loop.run_until_complete(loop.create_server(
        lambda: SMTP(handler, authenticator=authenticator, auth_required=True, auth_require_tls=False,
                     enable_SMTPUTF8=False, decode_data=False),
        host="127.0.0.1", port=args.port))
    loop.add_signal_handler(signal.SIGTERM, loop.stop)
    try:
        loop.run_forever()
    finally:
        server.close()


if __name__ == "__main__":
    main()
