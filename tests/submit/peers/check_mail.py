#!/usr/bin/python3
"""Parses a saved message with Python's email package and prints what the tests check, as JSON:
the decoded subject, the raw header lines, and every leaf part with its type, character set,
disposition, file name, decoded bytes (base64) and, for text parts, the decoded text."""
import base64
import email
import email.policy
import json
import sys


def main():
    with open(sys.argv[1], "rb") as f:
        data = f.read()
    msg = email.message_from_bytes(data, policy=email.policy.default)
    raw = email.message_from_bytes(data, policy=email.policy.compat32)
    parts = []
    for part in msg.walk():
        if part.is_multipart():
            continue
        payload = part.get_payload(decode=True) or b""
        entry = {
            "type": part.get_content_type(),
            "charset": part.get_content_charset(),
            "disposition": part.get_content_disposition(),
            "filename": part.get_filename(),
            "cte": part.get("Content-Transfer-Encoding"),
            "bytes": base64.b64encode(payload).decode(),
        }
        if part.get_content_maintype() == "text":
            entry["text"] = part.get_content()
        parts.append(entry)
    out = {
        "subject": str(msg["Subject"]) if msg["Subject"] is not None else None,
        "content_type": msg.get_content_type(),
        "headers": [[k, v] for k, v in raw.items()],
        "defects": [str(d) for d in msg.defects],
        "parts": parts,
    }
    json.dump(out, sys.stdout)


if __name__ == "__main__":
    main()
