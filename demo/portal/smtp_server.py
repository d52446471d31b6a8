#!/usr/bin/python3
"""SMTP server of the Hirelark demo portal: aiosmtpd on loopback with AUTH LOGIN and PLAIN.

    smtp_server.py --port 8825 --dir DATA/mail --user demo --password demo-secret

Accepts every recipient once the client has logged in with the given user and password (plain
authentication is allowed without TLS: the server listens on loopback only). Every message is
saved as <n>.eml (as received) with <n>.json beside it: envelope, login, greeting name, subject,
and each MIME part with its content type, file name, size and SHA-256. Stops on SIGTERM or Ctrl-C.
"""
import argparse
import asyncio
import datetime
import email
import email.policy
import hashlib
import json
import os
import signal

from aiosmtpd.controller import Controller
from aiosmtpd.smtp import AuthResult, LoginPassword


class Recorder:
    def __init__(self, folder):
        self.folder = folder
        os.makedirs(folder, exist_ok=True)

    async def handle_DATA(self, server, session, envelope):
        stamp = datetime.datetime.now()
        base = os.path.join(self.folder, stamp.strftime("%Y%m%d-%H%M%S-%f"))
        with open(base + ".eml", "wb") as f:
            f.write(envelope.original_content)
        message = email.message_from_bytes(envelope.original_content, policy=email.policy.default)
        parts = []
        for part in message.walk():
            if part.is_multipart():
                continue
            payload = part.get_payload(decode=True) or b""
            parts.append({"content_type": part.get_content_type(), "filename": part.get_filename(),
                          "size": len(payload), "sha256": hashlib.sha256(payload).hexdigest()})
        login = session.auth_data.login.decode() if isinstance(session.auth_data, LoginPassword) else None
        record = {"time": stamp.isoformat(timespec="seconds"), "login": login, "greeting": session.host_name,
                  "mail_from": envelope.mail_from, "rcpt_tos": envelope.rcpt_tos,
                  "subject": str(message.get("Subject", "")), "size": len(envelope.original_content),
                  "eml": os.path.basename(base + ".eml"), "parts": parts}
        with open(base + ".json", "w", encoding="utf-8") as f:
            json.dump(record, f, ensure_ascii=False, indent=2)
        return "250 Message accepted for delivery"


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--port", type=int, required=True)
    parser.add_argument("--dir", required=True)
    parser.add_argument("--user", required=True)
    parser.add_argument("--password", required=True)
    args = parser.parse_args()

    def authenticator(server, session, envelope, mechanism, auth_data):
        ok = (isinstance(auth_data, LoginPassword) and auth_data.login == args.user.encode()
              and auth_data.password == args.password.encode())
        return AuthResult(success=ok, auth_data=auth_data if ok else None)

    controller = Controller(Recorder(args.dir), hostname="127.0.0.1", port=args.port,
                            authenticator=authenticator, auth_required=True,
                            auth_require_tls=False, server_hostname="demo-portal.test")
    controller.start()
    print("SMTP server listening on 127.0.0.1:%d" % args.port, flush=True)
    loop = asyncio.new_event_loop()
    stop = asyncio.Event()
    for sig in (signal.SIGTERM, signal.SIGINT):
        loop.add_signal_handler(sig, stop.set)
    loop.run_until_complete(stop.wait())
    controller.stop()


if __name__ == "__main__":
    main()
