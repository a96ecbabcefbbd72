#!/usr/bin/python3
"""Reads one value from a TDS server with pytds (python3-tds), a client that
shares no code with FreeTDS, and compares it with the bytes of a file.

tds_check.py --port P --user U --password W --database D --sql SQL --expect FILE
             [--cafile PEM]
With --cafile the whole connection is encrypted and the server's certificate
checked against that CA and the name 127.0.0.1.
The first column of the first row is compared: bytes as they are, text as
its UTF-8 form. Prints "OK <length>" and exits 0 when equal; otherwise prints
what differs and exits 1.

tds_check.py ... --sql SQL --dump
Prints every row, a line each: its values as "x" and hex (bytes as they are, text
as UTF-8, numbers as their text), separated by spaces, "-" for a null.
"""
import argparse
import sys

import pytds


def as_bytes(v):
    if isinstance(v, str):
        return v.encode('utf-8')
    if isinstance(v, (bytes, bytearray)):
        return bytes(v)
    return str(v).encode('ascii')


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument('--port', type=int, required=True)
    ap.add_argument('--user', required=True)
    ap.add_argument('--password', required=True)
    ap.add_argument('--database', required=True)
    ap.add_argument('--sql', required=True)
    ap.add_argument('--expect')
    ap.add_argument('--dump', action='store_true')
    ap.add_argument('--cafile')
    a = ap.parse_args()
    with pytds.connect(server='127.0.0.1', port=a.port, database=a.database, user=a.user,
                       password=a.password, autocommit=True, login_timeout=10, timeout=60,
                       cafile=a.cafile, validate_host=True) as conn:
        with conn.cursor() as cur:
            cur.execute(a.sql)
            rows = cur.fetchall()
    if a.dump:
        for r in rows:
            print(' '.join('-' if v is None else 'x' + as_bytes(v).hex() for v in r))
        return 0
    with open(a.expect, 'rb') as f:
        expected = f.read()
    row = rows[0] if rows else None
    if row is None:
        print('NO ROW')
        return 1
    value = row[0]
    got = value.encode('utf-8') if isinstance(value, str) else (b'' if value is None else bytes(value))
    if got == expected:
        print('OK %d' % len(got))
        return 0
    first = next((i for i in range(min(len(got), len(expected))) if got[i] != expected[i]),
                 min(len(got), len(expected)))
    print('MISMATCH length %d, expected %d, first difference at %d' % (len(got), len(expected), first))
    return 1


if __name__ == '__main__':
    sys.exit(main())
