#!/usr/bin/python3
"""A small SQL Server stand-in that speaks TDS 7.4 on 127.0.0.1, for tests.

It answers what a real server answers to the statements the odbc provider and
the cross-checking client (pytds) send: PRELOGIN, TLS as SQL Server does it
when started with a certificate (the handshake's TLS records carried inside
PRELOGIN packets, then TLS on the socket for the rest of the connection;
without a certificate it declines encryption), LOGIN7 (checking the configured user and password), SQL batches, RPCs
(sp_executesql, sp_prepare, sp_prepexec, sp_execute, sp_unprepare),
transaction-manager requests and ATTENTION. Tables live in memory; their
definitions and rows come from a JSON scenario. It understands a small SQL
subset: the catalogue queries of the provider, SELECT / UPDATE / INSERT over
one table with AND-ed equality conditions, SET, and SCOPE_IDENTITY().

Start: tds_server.py --user U --password P --database DB [--scenario FILE]
                     [--cert PEM --key PEM]
It prints "READY <tds port> <control port>" on stdout once it listens.

The control port takes one command per line and answers lines ending with
"END":
  LOAD <file>              replace all tables with the scenario in <file>
  PRELOGIN                 the ENCRYPTION byte of the last client PRELOGIN
  RECEIVED                 every message received since CLEAR, one line each:
                           its packet type in hex, then "tls" when it came
                           inside the TLS session, "handshake" for the TLS
                           handshake's own PRELOGIN packets (a LOGIN7 is "10")
  PARAMS                   the value parameters of every RPC since CLEAR:
                           "<rpc number> <name> <tds type hex> <length> <sha256>"
                           per line (length -1 for NULL)
  STATEMENTS               every statement text received since CLEAR
  RPCS                     the procedure of every RPC since CLEAR, in order
  CLEAR                    forgets the parameters and statements seen
  FAULT DROP <table> <n>   the next result that reads <table> is cut after
                           <n> bytes and the connection closed
  FAULT CUT <n>            the next request of more than <n> bytes (after the
                           login) is abandoned once <n> of them arrived: the
                           connection is closed and nothing of it is run
  QUIT                     stop the server
Values in a scenario: JSON numbers, strings and null, {"hex": "..."},
{"pattern": [seed, size]} (the bytes of Pattern below) or
{"repeat": [text, count]}. A table with "refuse": text fails every UPDATE
and INSERT with that text, as a trigger raising an error would.
"""

import argparse
import copy
import datetime
import decimal
import hashlib
import json
import re
import socket
import socketserver
import ssl
import struct
import sys
import threading
import uuid

# ---------------------------------------------------------------------------
# Values

BLOCK = 65536


def pattern(seed, size):
    """Deterministic bytes with zeros in them: a pseudo-random block of 64 KiB,
    repeated, with each block's first 8 bytes holding its number (little
    endian). The C++ tests build the same bytes."""
    x = (seed * 2654435761 + 1) & 0xFFFFFFFF
    # Only as much of the block as a short value needs: its first bytes are
    # the same either way.
    base = bytearray(min(BLOCK, size))
    for i in range(len(base)):
        x = (x * 1103515245 + 12345) & 0xFFFFFFFF
        base[i] = (x >> 16) & 0xFF
    out = bytearray()
    block = 0
    while len(out) < size:
        b = bytearray(base)
        b[0:8] = struct.pack('<Q', block)
        out += b
        block += 1
    return bytes(out[:size])


class ColType:
    """A column type: base name plus length (in the declared unit, -1 for
    max), precision and scale."""

    def __init__(self, text):
        m = re.fullmatch(r'\s*(\w+)\s*(?:\(\s*(max|\d+)\s*(?:,\s*(\d+)\s*)?\))?\s*', text, re.I)
        if not m:
            raise ValueError('bad type ' + text)
        self.name = m.group(1).lower()
        arg = m.group(2)
        self.length = None
        self.precision = None
        self.scale = None
        if self.name in ('decimal', 'numeric'):
            self.precision = int(arg) if arg else 18
            self.scale = int(m.group(3)) if m.group(3) else 0
        elif self.name in ('datetime2', 'datetimeoffset', 'time'):
            self.scale = int(arg) if arg else 7
        elif arg is not None:
            self.length = -1 if arg.lower() == 'max' else int(arg)
        elif self.name in ('varchar', 'nvarchar', 'varbinary', 'char', 'nchar', 'binary'):
            self.length = 1

    @property
    def is_max(self):
        return self.length == -1

    def max_length(self):
        """sys.columns.max_length."""
        fixed = {'int': 4, 'smallint': 2, 'tinyint': 1, 'bigint': 8, 'bit': 1, 'float': 8,
                 'real': 4, 'money': 8, 'smallmoney': 4, 'datetime': 8, 'smalldatetime': 4,
                 'date': 3, 'uniqueidentifier': 16, 'timestamp': 8, 'image': 16, 'text': 16,
                 'ntext': 16, 'xml': -1, 'sql_variant': 8016, 'datetime2': 8,
                 'datetimeoffset': 10, 'time': 5}
        if self.name in fixed:
            return fixed[self.name]
        if self.name in ('decimal', 'numeric'):
            return decimal_bytes(self.precision) - 1
        if self.is_max:
            return -1
        if self.name in ('nvarchar', 'nchar'):
            return self.length * 2
        return self.length


def decimal_bytes(precision):
    if precision <= 9:
        return 5
    if precision <= 19:
        return 9
    if precision <= 28:
        return 13
    return 17


EPOCH_1900 = datetime.datetime(1900, 1, 1)
DATE_0001 = datetime.date(1, 1, 1)


def parse_datetime(text):
    text = text.strip().replace('T', ' ')
    m = re.fullmatch(r'(\d{4})-(\d{2})-(\d{2})(?: (\d{1,2}):(\d{2})(?::(\d{2})(?:\.(\d+))?)?)?'
                     r'\s*(?:([+-])(\d{2}):(\d{2}))?', text)
    if not m:
        raise ValueError('Conversion failed when converting date and/or time from character string.')
    y, mo, d = int(m.group(1)), int(m.group(2)), int(m.group(3))
    h = int(m.group(4) or 0)
    mi = int(m.group(5) or 0)
    s = int(m.group(6) or 0)
    frac = (m.group(7) or '')[:6].ljust(6, '0')
    dt = datetime.datetime(y, mo, d, h, mi, s, int(frac))
    if m.group(8):
        minutes = int(m.group(9)) * 60 + int(m.group(10))
        if m.group(8) == '-':
            minutes = -minutes
        dt = dt.replace(tzinfo=datetime.timezone(datetime.timedelta(minutes=minutes)))
    return dt


def parse_time(text):
    m = re.fullmatch(r'\s*(\d{1,2}):(\d{2})(?::(\d{2})(?:\.(\d+))?)?\s*', text)
    if not m:
        raise ValueError('Conversion failed when converting date and/or time from character string.')
    frac = (m.group(4) or '')[:6].ljust(6, '0')
    return datetime.time(int(m.group(1)), int(m.group(2)), int(m.group(3) or 0), int(frac))


def coerce(ct, v):
    """A value as the column stores it (SQL Server's implicit conversion)."""
    if v is None:
        return None
    n = ct.name
    try:
        if n in ('int', 'smallint', 'tinyint', 'bigint'):
            if isinstance(v, str):
                return int(decimal.Decimal(v.strip()))
            return int(v)
        if n == 'bit':
            if isinstance(v, str):
                return v.strip() not in ('0', 'false', 'False', '')
            return bool(v)
        if n in ('float', 'real'):
            return float(v)
        if n in ('decimal', 'numeric', 'money', 'smallmoney'):
            scale = 4 if n in ('money', 'smallmoney') else ct.scale
            return decimal.Decimal(str(v)).quantize(decimal.Decimal(1).scaleb(-scale))
        if n in ('datetime', 'smalldatetime', 'datetime2', 'datetimeoffset'):
            if isinstance(v, str):
                v = parse_datetime(v)
            if isinstance(v, datetime.date) and not isinstance(v, datetime.datetime):
                v = datetime.datetime(v.year, v.month, v.day)
            if n != 'datetimeoffset' and v.tzinfo is not None:
                v = v.replace(tzinfo=None)
            if n == 'datetimeoffset' and v.tzinfo is None:
                v = v.replace(tzinfo=datetime.timezone.utc)
            if n == 'datetime':
                ticks = round((v.hour * 3600 + v.minute * 60 + v.second + v.microsecond / 1e6) * 300)
                v = datetime.datetime(v.year, v.month, v.day) + datetime.timedelta(seconds=ticks / 300)
            if n == 'smalldatetime':
                v = v.replace(second=0, microsecond=0)
            return v
        if n == 'date':
            if isinstance(v, str):
                v = parse_datetime(v)
            return v.date() if isinstance(v, datetime.datetime) else v
        if n == 'time':
            if isinstance(v, str):
                return parse_time(v)
            return v.time() if isinstance(v, datetime.datetime) else v
        if n == 'uniqueidentifier':
            return v if isinstance(v, uuid.UUID) else uuid.UUID(str(v).strip().strip('{}'))
        if n in ('binary', 'varbinary', 'image', 'timestamp'):
            if isinstance(v, str):
                raise ValueError('Implicit conversion from data type nvarchar to %s is not allowed. '
                                 'Use the CONVERT function to run this query.' % n)
            v = bytes(v)
            if n == 'binary' and ct.length:
                v = v[:ct.length].ljust(ct.length, b'\0')
            if ct.length and ct.length > 0 and len(v) > ct.length:
                raise ValueError('String or binary data would be truncated.')
            return v
        if n in ('varchar', 'char', 'text', 'nvarchar', 'nchar', 'ntext', 'xml'):
            if isinstance(v, (bytes, bytearray)):
                if n in ('ntext', 'nvarchar', 'nchar', 'xml'):
                    raise ValueError('Implicit conversion from data type varbinary to %s is not allowed.' % n)
                raise ValueError('Operand type clash: varbinary(max) is incompatible with %s' % n)
            v = str(v)
            if n in ('char', 'nchar') and ct.length:
                v = v.ljust(ct.length)
            if ct.length and ct.length > 0 and len(v) > ct.length:
                raise ValueError('String or binary data would be truncated.')
            return v
        if n == 'sql_variant':
            return v
    except (ValueError, decimal.InvalidOperation, TypeError) as e:
        raise SqlError(245, 16, str(e) or 'Conversion failed.')
    return v


def same(ct, a, b):
    """SQL equality under a case-insensitive collation (NULL never equals)."""
    if a is None or b is None:
        return False
    if isinstance(a, str) and isinstance(b, str):
        return a.rstrip().lower() == b.rstrip().lower()
    return a == b


def scenario_value(v):
    if isinstance(v, dict):
        if 'hex' in v:
            return bytes.fromhex(v['hex'])
        if 'pattern' in v:
            return pattern(*v['pattern'])
        if 'repeat' in v:
            return v['repeat'][0] * v['repeat'][1]
        raise ValueError('bad value ' + repr(v))
    return v


class SqlError(Exception):
    def __init__(self, number, severity, text):
        super().__init__(text)
        self.number = number
        self.severity = severity
        self.text = text


# ---------------------------------------------------------------------------
# The database

class Column:
    def __init__(self, definition, column_id):
        self.name = definition['name']
        self.type = ColType(definition['type'])
        self.nullable = definition.get('nullable', True)
        self.identity = definition.get('identity', False)
        self.computed = definition.get('computed', False)
        self.default = definition.get('default')
        self.column_id = column_id


class Table:
    def __init__(self, definition, object_id):
        self.schema = definition.get('schema', 'dbo')
        self.name = definition['name']
        self.kind = definition.get('type', 'U')
        self.ms_shipped = definition.get('ms_shipped', False)
        self.object_id = object_id
        self.columns = [Column(c, i + 1) for i, c in enumerate(definition['columns'])]
        self.primary_key = definition.get('primary_key', [])
        self.unique = definition.get('unique', [])
        # Like a trigger that raises an error: every UPDATE and INSERT of the
        # table fails with this text.
        self.refuse = definition.get('refuse')
        self.next_identity = 1
        self.next_timestamp = 1
        self.rows = []
        for r in definition.get('rows', []):
            self.rows.append([coerce(c.type, scenario_value(v)) for c, v in zip(self.columns, r)])
            for c in self.columns:
                if c.identity:
                    self.next_identity = max(self.next_identity, self.rows[-1][self.columns.index(c)] + 1)

    def col(self, name):
        for c in self.columns:
            if c.name.lower() == name.lower():
                return c
        raise SqlError(207, 16, "Invalid column name '%s'." % name)

    def index(self, name):
        return self.columns.index(self.col(name))


class Database:
    def __init__(self):
        self.lock = threading.RLock()
        self.tables = []

    def load(self, scenario):
        with self.lock:
            self.tables = [Table(t, 1000 + i) for i, t in enumerate(scenario.get('tables', []))]

    def find(self, schema, name):
        for t in self.tables:
            if t.name.lower() == name.lower() and (schema is None or t.schema.lower() == schema.lower()):
                return t
        raise SqlError(208, 16, "Invalid object name '%s'." % (name if schema is None else schema + '.' + name))


DB = Database()
STATE = {'prelogin': None, 'params': [], 'statements': [], 'rpcs': [], 'fault': None, 'cut': None, 'rpc': 0,
         'received': []}
TLS_CONTEXT = None  # an ssl.SSLContext when started with a certificate
STATE_LOCK = threading.Lock()

# ---------------------------------------------------------------------------
# SQL

CATALOG_TABLES = ("SELECT o.object_id, s.name, o.name, o.type FROM sys.objects AS o "
                  "JOIN sys.schemas AS s ON s.schema_id = o.schema_id "
                  "WHERE o.type IN ('U', 'V') AND o.is_ms_shipped = 0 ORDER BY o.type, s.name, o.name")
CATALOG_COLUMNS = ("SELECT c.column_id, c.name, COALESCE(TYPE_NAME(c.system_type_id), TYPE_NAME(c.user_type_id)), "
                   "c.max_length, c.is_identity, c.is_computed FROM sys.columns AS c "
                   "WHERE c.object_id = @P1 ORDER BY c.column_id")
CATALOG_KEYS = ("SELECT i.index_id, i.is_primary_key, ic.column_id FROM sys.indexes AS i "
                "JOIN sys.index_columns AS ic ON ic.object_id = i.object_id AND ic.index_id = i.index_id "
                "WHERE i.object_id = @P1 AND i.is_unique = 1 AND i.has_filter = 0 AND i.is_disabled = 0 "
                "AND ic.is_included_column = 0 ORDER BY i.is_primary_key DESC, i.index_id, ic.key_ordinal")

TOKEN_RE = re.compile(r"\s*(?:(\[(?:[^\]]|\]\])*\])|(@\w+)|(0x[0-9a-fA-F]*)|(N?'(?:[^']|'')*')|"
                      r"(-?\d+(?:\.\d+)?)|(\w+)|(<>|<=|>=|[(),.;=*<>]))")


def tokenize(sql):
    out = []
    pos = 0
    sql = sql.rstrip()
    while pos < len(sql):
        m = TOKEN_RE.match(sql, pos)
        if not m or m.end() == pos:
            raise SqlError(102, 15, "Incorrect syntax near '%s'." % sql[pos:pos + 10].strip())
        pos = m.end()
        ident, param, hexlit, string, number, word, punct = m.groups()
        if ident:
            out.append(('id', ident[1:-1].replace(']]', ']')))
        elif param:
            out.append(('param', param))
        elif hexlit:
            out.append(('lit', bytes.fromhex(hexlit[2:])))
        elif string:
            s = string[1:] if string.startswith('N') else string
            out.append(('lit', s[1:-1].replace("''", "'")))
        elif number:
            out.append(('lit', decimal.Decimal(number) if '.' in number else int(number)))
        elif word:
            out.append(('word', word.upper(), word))
        else:
            out.append(('p', punct))
    return out


class Parser:
    def __init__(self, tokens, params):
        self.t = tokens
        self.i = 0
        self.params = params

    def peek(self, kind=None, value=None):
        if self.i >= len(self.t):
            return None
        tok = self.t[self.i]
        if kind and tok[0] != kind:
            return None
        if value is not None and tok[1] != value:
            return None
        return tok

    def take(self, kind=None, value=None):
        tok = self.peek(kind, value)
        if tok is None:
            near = self.t[self.i][-1] if self.i < len(self.t) else ''
            raise SqlError(102, 15, "Incorrect syntax near '%s'." % near)
        self.i += 1
        return tok

    def name(self):
        tok = self.take()
        if tok[0] == 'id':
            return tok[1]
        if tok[0] == 'word':
            return tok[2]
        raise SqlError(102, 15, "Incorrect syntax near '%s'." % tok[-1])

    def qualified(self):
        first = self.name()
        if self.peek('p', '.'):
            self.take()
            return first, self.name()
        return None, first

    def value(self):
        tok = self.take()
        if tok[0] == 'lit':
            return tok[1]
        if tok[0] == 'param':
            key = tok[1].lower()
            if key not in self.params:
                raise SqlError(137, 15, 'Must declare the scalar variable "%s".' % tok[1])
            return self.params[key]
        if tok[0] == 'word' and tok[1] == 'NULL':
            return None
        raise SqlError(102, 15, "Incorrect syntax near '%s'." % tok[-1])

    def where(self, table):
        conds = []
        if not self.peek('word', 'WHERE'):
            return conds
        self.take()
        while True:
            col = table.col(self.name())
            if self.peek('word', 'IS'):
                self.take()
                self.take('word', 'NULL')
                conds.append((col, 'null', None))
            else:
                self.take('p', '=')
                conds.append((col, 'eq', coerce(col.type, self.value())))
            if not self.peek('word', 'AND'):
                break
            self.take()
        return conds


def matches(table, row, conds):
    for col, op, v in conds:
        cur = row[table.columns.index(col)]
        if op == 'null':
            if cur is not None:
                return False
        elif not same(col.type, cur, v):
            return False
    return True


class Result:
    """One statement's outcome: a result set (columns + rows) or a count."""

    def __init__(self, columns=None, rows=None, count=None, table=None):
        self.columns = columns  # list of (name, ColType, nullable)
        self.rows = rows
        self.count = count
        self.table = table


class Session:
    def __init__(self):
        self.in_tran = False
        self.saved = None
        self.last_identity = None
        self.prepared = {}
        self.next_handle = 1

    # -- transactions (the whole database is saved at BEGIN)
    def begin(self):
        with DB.lock:
            self.saved = copy.deepcopy(DB.tables)
            self.in_tran = True

    def commit(self):
        self.saved = None
        self.in_tran = False

    def rollback(self):
        with DB.lock:
            if self.saved is not None:
                DB.tables = self.saved
        self.saved = None
        self.in_tran = False

    def run(self, sql, params):
        """Runs a batch; returns a list of Results. Raises SqlError."""
        with STATE_LOCK:
            STATE['statements'].append(sql.replace('\n', ' '))
        compact = ' '.join(sql.split())
        if compact == CATALOG_TABLES:
            return [self.catalog_tables()]
        if compact == CATALOG_COLUMNS:
            return [self.catalog_columns(params.get('@p1'))]
        if compact == CATALOG_KEYS:
            return [self.catalog_keys(params.get('@p1'))]
        results = []
        tokens = tokenize(sql)
        statements = [[]]
        for tok in tokens:
            if tok == ('p', ';'):
                statements.append([])
            else:
                statements[-1].append(tok)
        with DB.lock:
            for st in statements:
                if st:
                    results.append(self.statement(Parser(st, params)))
        return results

    def statement(self, p):
        head = p.take('word')[1]
        if head == 'SET':
            return Result(count=None)
        if head == 'SELECT':
            return self.select(p)
        if head == 'UPDATE':
            return self.update(p)
        if head == 'INSERT':
            return self.insert(p)
        raise SqlError(102, 15, "Incorrect syntax near '%s'." % head.lower())

    def select(self, p):
        if p.peek('word', 'SCOPE_IDENTITY'):
            p.take()
            p.take('p', '(')
            p.take('p', ')')
            return Result([('', ColType('numeric(38,0)'), True)],
                          [[None if self.last_identity is None else decimal.Decimal(self.last_identity)]])
        items = []
        while True:
            if p.peek('word', 'COUNT'):
                p.take()
                p.take('p', '(')
                p.take('p', '*')
                p.take('p', ')')
                items.append(('count',))
            elif p.peek('lit'):
                items.append(('lit', p.take()[1]))
            else:
                items.append(('col', p.name()))
            if not p.peek('p', ','):
                break
            p.take()
        p.take('word', 'FROM')
        schema, name = p.qualified()
        table = DB.find(schema, name)
        conds = p.where(table)
        order = []
        if p.peek('word', 'ORDER'):
            p.take()
            p.take('word', 'BY')
            while True:
                order.append(table.index(p.name()))
                if not p.peek('p', ','):
                    break
                p.take()
        if p.i != len(p.t):
            raise SqlError(102, 15, "Incorrect syntax near '%s'." % p.t[p.i][-1])
        rows = [r for r in table.rows if matches(table, r, conds)]
        for k in reversed(order):
            rows.sort(key=lambda r: (r[k] is not None, r[k].lower() if isinstance(r[k], str) else r[k]))
        if any(i[0] == 'count' for i in items):
            return Result([('', ColType('int'), False)], [[len(rows)]], table=table)
        cols = []
        getters = []
        for item in items:
            if item[0] == 'lit':
                cols.append(('', ColType('int'), False))
                getters.append(lambda r, v=item[1]: v)
            else:
                c = table.col(item[1])
                cols.append((c.name, c.type, c.nullable))
                idx = table.columns.index(c)
                getters.append(lambda r, k=idx: r[k])
        return Result(cols, [[g(r) for g in getters] for r in rows], table=table)

    def update(self, p):
        schema, name = p.qualified()
        table = DB.find(schema, name)
        if table.refuse:
            raise SqlError(50000, 16, table.refuse)
        p.take('word', 'SET')
        sets = []
        while True:
            col = table.col(p.name())
            p.take('p', '=')
            if col.identity or col.computed or col.type.name == 'timestamp':
                raise SqlError(8102, 16, "Cannot update identity column '%s'." % col.name)
            sets.append((table.columns.index(col), coerce(col.type, p.value())))
            if not p.peek('p', ','):
                break
            p.take()
        conds = p.where(table)
        n = 0
        for r in table.rows:
            if matches(table, r, conds):
                for k, v in sets:
                    if v is None and not table.columns[k].nullable:
                        raise SqlError(515, 16, "Cannot insert the value NULL into column '%s'." % table.columns[k].name)
                    r[k] = v
                self.touch(table, r)
                n += 1
        return Result(count=n, table=table)

    def touch(self, table, row):
        for i, c in enumerate(table.columns):
            if c.type.name == 'timestamp':
                row[i] = struct.pack('>Q', table.next_timestamp)
                table.next_timestamp += 1

    def insert(self, p):
        p.take('word', 'INTO')
        schema, name = p.qualified()
        table = DB.find(schema, name)
        if table.refuse:
            raise SqlError(50000, 16, table.refuse)
        row = [None] * len(table.columns)
        given = set()
        if p.peek('word', 'DEFAULT'):
            p.take()
            p.take('word', 'VALUES')
        else:
            p.take('p', '(')
            names = []
            while True:
                names.append(table.col(p.name()))
                if not p.peek('p', ','):
                    break
                p.take()
            p.take('p', ')')
            p.take('word', 'VALUES')
            p.take('p', '(')
            for i, col in enumerate(names):
                if i:
                    p.take('p', ',')
                if col.identity:
                    raise SqlError(544, 16, "Cannot insert explicit value for identity column in table '%s' "
                                            "when IDENTITY_INSERT is set to OFF." % table.name)
                k = table.columns.index(col)
                row[k] = coerce(col.type, p.value())
                given.add(k)
            p.take('p', ')')
        for k, c in enumerate(table.columns):
            if c.identity:
                row[k] = table.next_identity
                self.last_identity = table.next_identity
                table.next_identity += 1
            elif k not in given and c.default is not None:
                row[k] = coerce(c.type, c.default)
            if row[k] is None and not c.nullable and c.type.name != 'timestamp':
                raise SqlError(515, 16, "Cannot insert the value NULL into column '%s', table '%s'; "
                                        "column does not allow nulls. INSERT fails." % (c.name, table.name))
        for key in [table.primary_key] + table.unique:
            if key:
                ks = [table.index(n) for n in key]
                for r in table.rows:
                    if all(same(table.columns[k].type, r[k], row[k]) for k in ks):
                        raise SqlError(2627, 14, "Violation of PRIMARY KEY constraint. Cannot insert duplicate key "
                                                 "in object '%s.%s'." % (table.schema, table.name))
        self.touch(table, row)
        table.rows.append(row)
        return Result(count=1, table=table)

    # -- the catalogue
    def catalog_tables(self):
        rows = []
        with DB.lock:
            for t in DB.tables:
                if t.kind in ('U', 'V') and not t.ms_shipped:
                    rows.append([t.object_id, t.schema, t.name, t.kind + ' '])
        rows.sort(key=lambda r: (r[3], r[1].lower(), r[2].lower()))
        return Result([('object_id', ColType('int'), False), ('name', ColType('nvarchar(128)'), False),
                       ('name', ColType('nvarchar(128)'), False), ('type', ColType('char(2)'), False)], rows)

    def table_by_id(self, object_id):
        for t in DB.tables:
            if object_id is not None and t.object_id == int(object_id):
                return t
        return None

    def catalog_columns(self, object_id):
        rows = []
        with DB.lock:
            t = self.table_by_id(object_id)
            if t:
                for c in t.columns:
                    rows.append([c.column_id, c.name, c.type.name, c.type.max_length(), c.identity, c.computed])
        return Result([('column_id', ColType('int'), False), ('name', ColType('nvarchar(128)'), True),
                       ('', ColType('nvarchar(128)'), True), ('max_length', ColType('smallint'), False),
                       ('is_identity', ColType('bit'), True), ('is_computed', ColType('bit'), False)], rows)

    def catalog_keys(self, object_id):
        rows = []
        with DB.lock:
            t = self.table_by_id(object_id)
            if t:
                if t.primary_key:
                    for n in t.primary_key:
                        rows.append([1, True, t.col(n).column_id])
                for i, u in enumerate(t.unique):
                    for n in u:
                        rows.append([2 + i, False, t.col(n).column_id])
        return Result([('index_id', ColType('int'), False), ('is_primary_key', ColType('bit'), True),
                       ('column_id', ColType('int'), False)], rows)


# ---------------------------------------------------------------------------
# TDS encoding

COLLATION = bytes([0x04, 0x08, 0xD0, 0x00, 0x00])  # Chinese_PRC_CI_AS: LCID 0x0804, code page 936
CODEC = 'gbk'


def b_varchar(s):
    e = s.encode('utf-16-le')
    return bytes([len(e) // 2]) + e


def us_varchar(s):
    e = s.encode('utf-16-le')
    return struct.pack('<H', len(e) // 2) + e


def envchange(kind, new, old):
    body = bytes([kind]) + new + old
    return b'\xe3' + struct.pack('<H', len(body)) + body


def message_token(token, number, state, severity, text, server='varnook-test', proc='', line=1):
    body = struct.pack('<iBB', number, state, severity) + us_varchar(text) + b_varchar(server) + \
        b_varchar(proc) + struct.pack('<i', line)
    return bytes([token]) + struct.pack('<H', len(body)) + body


def done(token, status, count=0):
    return bytes([token]) + struct.pack('<HHQ', status, 0xC1, count)


DONE, DONEPROC, DONEINPROC = 0xFD, 0xFE, 0xFF
MORE, ERROR_BIT, COUNT, ATTN = 0x01, 0x02, 0x10, 0x20
PLP_CHUNK = 8000


def plp(data):
    if data is None:
        return b'\xff' * 8
    out = [struct.pack('<Q', len(data))]
    for i in range(0, len(data), PLP_CHUNK):
        part = data[i:i + PLP_CHUNK]
        out.append(struct.pack('<I', len(part)))
        out.append(part)
    out.append(b'\0\0\0\0')
    return b''.join(out)


def time_bytes(t, scale):
    units = (t.hour * 3600 + t.minute * 60 + t.second) * 10 ** scale + t.microsecond * 10 ** scale // 10 ** 6
    n = 3 if scale <= 2 else 4 if scale <= 4 else 5
    return units.to_bytes(n, 'little')


def date_bytes(d):
    return (d - DATE_0001).days.to_bytes(3, 'little')


def type_info(ct):
    n = ct.name
    if n in ('int', 'smallint', 'tinyint', 'bigint'):
        return bytes([0x26, {'int': 4, 'smallint': 2, 'tinyint': 1, 'bigint': 8}[n]])
    if n == 'bit':
        return b'\x68\x01'
    if n == 'float':
        return b'\x6d\x08'
    if n == 'real':
        return b'\x6d\x04'
    if n == 'money':
        return b'\x6e\x08'
    if n == 'smallmoney':
        return b'\x6e\x04'
    if n in ('decimal', 'numeric'):
        return bytes([0x6a if n == 'decimal' else 0x6c, decimal_bytes(ct.precision), ct.precision, ct.scale])
    if n == 'datetime':
        return b'\x6f\x08'
    if n == 'smalldatetime':
        return b'\x6f\x04'
    if n == 'date':
        return b'\x28'
    if n == 'time':
        return bytes([0x29, ct.scale])
    if n == 'datetime2':
        return bytes([0x2a, ct.scale])
    if n == 'datetimeoffset':
        return bytes([0x2b, ct.scale])
    if n == 'uniqueidentifier':
        return b'\x24\x10'
    if n == 'timestamp':
        return b'\xad\x08\x00'
    if n == 'binary':
        return b'\xad' + struct.pack('<H', ct.length)
    if n == 'varbinary':
        return b'\xa5' + struct.pack('<H', 0xFFFF if ct.is_max else ct.length)
    if n in ('varchar', 'char'):
        return bytes([0xa7 if n == 'varchar' else 0xaf]) + \
            struct.pack('<H', 0xFFFF if ct.is_max else ct.length) + COLLATION
    if n in ('nvarchar', 'nchar'):
        return bytes([0xe7 if n == 'nvarchar' else 0xef]) + \
            struct.pack('<H', 0xFFFF if ct.is_max else ct.length * 2) + COLLATION
    if n == 'image':
        return b'\x22' + struct.pack('<i', 0x7FFFFFFF)
    if n == 'text':
        return b'\x23' + struct.pack('<i', 0x7FFFFFFF) + COLLATION
    if n == 'ntext':
        return b'\x63' + struct.pack('<i', 0x7FFFFFFE) + COLLATION
    if n == 'xml':
        return b'\xf1\x00'
    if n == 'sql_variant':
        return b'\x62' + struct.pack('<i', 8016)
    raise SqlError(4000, 16, 'type %s cannot be sent' % n)


def table_name_part(ct, table):
    if ct.name in ('image', 'text', 'ntext'):
        return b'\x01' + us_varchar(table.name if table else 't')
    return b''


def colmetadata(columns, table):
    out = [b'\x81', struct.pack('<H', len(columns))]
    for name, ct, nullable in columns:
        user_type = 80 if ct.name == 'timestamp' else 0
        flags = (0x01 if nullable else 0) | 0x08
        out.append(struct.pack('<IH', user_type, flags))
        out.append(type_info(ct))
        out.append(table_name_part(ct, table))
        out.append(b_varchar(name))
    return b''.join(out)


def text_bytes(ct, v):
    if ct.name in ('nvarchar', 'nchar', 'ntext', 'xml'):
        return v.encode('utf-16-le')
    return v.encode(CODEC, errors='replace')


def value_bytes(ct, v):
    n = ct.name
    if n in ('int', 'smallint', 'tinyint', 'bigint'):
        size = {'int': 4, 'smallint': 2, 'tinyint': 1, 'bigint': 8}[n]
        return b'\0' if v is None else bytes([size]) + int(v).to_bytes(size, 'little', signed=(n != 'tinyint'))
    if n == 'bit':
        return b'\0' if v is None else b'\x01' + (b'\x01' if v else b'\x00')
    if n in ('float', 'real'):
        if v is None:
            return b'\0'
        return b'\x08' + struct.pack('<d', v) if n == 'float' else b'\x04' + struct.pack('<f', v)
    if n in ('money', 'smallmoney'):
        if v is None:
            return b'\0'
        units = int(v * 10000)
        if n == 'smallmoney':
            return b'\x04' + struct.pack('<i', units)
        return b'\x08' + struct.pack('<iI', units >> 32, units & 0xFFFFFFFF)
    if n in ('decimal', 'numeric'):
        if v is None:
            return b'\0'
        size = decimal_bytes(ct.precision)
        units = int(v.scaleb(ct.scale))
        return bytes([size, 1 if units >= 0 else 0]) + abs(units).to_bytes(size - 1, 'little')
    if n == 'datetime':
        if v is None:
            return b'\0'
        delta = v - EPOCH_1900
        ticks = round((delta.seconds + delta.microseconds / 1e6) * 300)
        return b'\x08' + struct.pack('<iI', delta.days, ticks)
    if n == 'smalldatetime':
        if v is None:
            return b'\0'
        delta = v - EPOCH_1900
        return b'\x04' + struct.pack('<HH', delta.days, delta.seconds // 60)
    if n == 'date':
        return b'\0' if v is None else b'\x03' + date_bytes(v)
    if n == 'time':
        if v is None:
            return b'\0'
        tb = time_bytes(v, ct.scale)
        return bytes([len(tb)]) + tb
    if n == 'datetime2':
        if v is None:
            return b'\0'
        tb = time_bytes(v.time(), ct.scale) + date_bytes(v.date())
        return bytes([len(tb)]) + tb
    if n == 'datetimeoffset':
        if v is None:
            return b'\0'
        offset = int(v.utcoffset().total_seconds() // 60)
        utc = v.astimezone(datetime.timezone.utc).replace(tzinfo=None)
        tb = time_bytes(utc.time(), ct.scale) + date_bytes(utc.date()) + struct.pack('<h', offset)
        return bytes([len(tb)]) + tb
    if n == 'uniqueidentifier':
        return b'\0' if v is None else b'\x10' + v.bytes_le
    if n in ('timestamp', 'binary') or (n == 'varbinary' and not ct.is_max):
        return b'\xff\xff' if v is None else struct.pack('<H', len(v)) + v
    if n == 'varbinary':
        return plp(v)
    if n in ('varchar', 'char', 'nvarchar', 'nchar'):
        if ct.is_max:
            return plp(None if v is None else text_bytes(ct, v))
        if v is None:
            return b'\xff\xff'
        e = text_bytes(ct, v)
        return struct.pack('<H', len(e)) + e
    if n == 'xml':
        return plp(None if v is None else text_bytes(ct, v))
    if n in ('image', 'text', 'ntext'):
        if v is None:
            return b'\0'
        data = v if n == 'image' else text_bytes(ct, v)
        return b'\x10' + b'\xaa' * 16 + b'\0' * 8 + struct.pack('<i', len(data)) + data
    if n == 'sql_variant':
        if v is None:
            return b'\0\0\0\0'
        if isinstance(v, int):
            body = b'\x38\x00' + struct.pack('<i', v)
        else:
            e = str(v).encode('utf-16-le')
            body = b'\xe7\x07' + COLLATION + struct.pack('<H', len(e)) + e
        return struct.pack('<i', len(body)) + body
    raise SqlError(4000, 16, 'type %s cannot be sent' % n)


def result_set(r):
    out = [colmetadata(r.columns, r.table)]
    for row in r.rows:
        out.append(b'\xd1')
        for (name, ct, nullable), v in zip(r.columns, row):
            out.append(value_bytes(ct, v))
    return b''.join(out)


# ---------------------------------------------------------------------------
# TDS decoding of RPC parameters

class Reader:
    def __init__(self, data, pos=0):
        self.d = data
        self.p = pos

    def take(self, n):
        if self.p + n > len(self.d):
            raise ValueError('truncated')
        b = self.d[self.p:self.p + n]
        self.p += n
        return b

    def u8(self):
        return self.take(1)[0]

    def u16(self):
        return struct.unpack('<H', self.take(2))[0]

    def u32(self):
        return struct.unpack('<I', self.take(4))[0]

    def u64(self):
        return struct.unpack('<Q', self.take(8))[0]

    def at_end(self):
        return self.p >= len(self.d)


def read_plp(r):
    total = r.u64()
    if total == 0xFFFFFFFFFFFFFFFF:
        return None
    parts = []
    while True:
        n = r.u32()
        if n == 0:
            break
        parts.append(r.take(n))
    return b''.join(parts)


def read_param_value(r):
    """TYPE_INFO and value of one RPC parameter: (tds type, python value, raw bytes)."""
    t = r.u8()
    if t in (0x26, 0x68, 0x6d, 0x6e, 0x6f, 0x24):  # INTN BITN FLTN MONEYN DATETIMN GUIDN
        r.u8()
        n = r.u8()
        if n == 0:
            return t, None, None
        raw = r.take(n)
        if t == 0x26:
            return t, int.from_bytes(raw, 'little', signed=True), raw
        if t == 0x68:
            return t, raw[0] != 0, raw
        if t == 0x6d:
            return t, struct.unpack('<d' if n == 8 else '<f', raw)[0], raw
        if t == 0x6e:
            if n == 8:
                hi, lo = struct.unpack('<iI', raw)
                units = (hi << 32) | lo
            else:
                units = struct.unpack('<i', raw)[0]
            return t, decimal.Decimal(units).scaleb(-4), raw
        if t == 0x6f:
            if n == 8:
                days, ticks = struct.unpack('<iI', raw)
                return t, EPOCH_1900 + datetime.timedelta(days=days, seconds=ticks / 300), raw
            days, minutes = struct.unpack('<HH', raw)
            return t, EPOCH_1900 + datetime.timedelta(days=days, minutes=minutes), raw
        return t, uuid.UUID(bytes_le=bytes(raw)), raw
    if t in (0x38, 0x34, 0x30, 0x7f, 0x32, 0x3e, 0x3b, 0x3d):  # fixed-length types
        size = {0x38: 4, 0x34: 2, 0x30: 1, 0x7f: 8, 0x32: 1, 0x3e: 8, 0x3b: 4, 0x3d: 8}[t]
        raw = r.take(size)
        if t == 0x3e:
            return t, struct.unpack('<d', raw)[0], raw
        return t, int.from_bytes(raw, 'little', signed=True), raw
    if t in (0x6a, 0x6c):  # DECIMALN NUMERICN
        r.u8()
        r.u8()
        scale = r.u8()
        n = r.u8()
        if n == 0:
            return t, None, None
        raw = r.take(n)
        units = int.from_bytes(raw[1:], 'little')
        if raw[0] == 0:
            units = -units
        return t, decimal.Decimal(units).scaleb(-scale), raw
    if t == 0x28:  # DATEN
        n = r.u8()
        if n == 0:
            return t, None, None
        raw = r.take(n)
        return t, DATE_0001 + datetime.timedelta(days=int.from_bytes(raw, 'little')), raw
    if t in (0x29, 0x2a, 0x2b):  # TIMEN DATETIME2N DATETIMEOFFSETN
        scale = r.u8()
        n = r.u8()
        if n == 0:
            return t, None, None
        raw = r.take(n)
        tlen = 3 if scale <= 2 else 4 if scale <= 4 else 5
        units = int.from_bytes(raw[:tlen], 'little')
        micro = units * 10 ** 6 // 10 ** scale
        tm = (datetime.datetime.min + datetime.timedelta(microseconds=micro)).time()
        if t == 0x29:
            return t, tm, raw
        d = DATE_0001 + datetime.timedelta(days=int.from_bytes(raw[tlen:tlen + 3], 'little'))
        dt = datetime.datetime.combine(d, tm)
        if t == 0x2b:
            offset = struct.unpack('<h', raw[tlen + 3:tlen + 5])[0]
            dt = dt.replace(tzinfo=datetime.timezone.utc).astimezone(
                datetime.timezone(datetime.timedelta(minutes=offset)))
        return t, dt, raw
    if t in (0xa5, 0xad, 0xa7, 0xaf, 0xe7, 0xef):
        maxlen = r.u16()
        if t in (0xa7, 0xaf, 0xe7, 0xef):
            r.take(5)
        if maxlen == 0xFFFF:
            raw = read_plp(r)
        else:
            n = r.u16()
            raw = None if n == 0xFFFF else r.take(n)
        if raw is None:
            return t, None, None
        if t in (0xe7, 0xef):
            return t, raw.decode('utf-16-le'), raw
        if t in (0xa7, 0xaf):
            return t, raw.decode(CODEC), raw
        return t, bytes(raw), raw
    if t in (0x63, 0x23, 0x22):  # NTEXT TEXT IMAGE
        r.u32()
        if t != 0x22:
            r.take(5)
        n = r.u32()
        if n == 0xFFFFFFFF:
            return t, None, None
        raw = r.take(n)
        if t == 0x63:
            return t, raw.decode('utf-16-le'), raw
        if t == 0x23:
            return t, raw.decode(CODEC), raw
        return t, bytes(raw), raw
    raise ValueError('parameter type 0x%02x not understood' % t)


RPC_NAMES = {10: 'sp_executesql', 11: 'sp_prepare', 12: 'sp_execute', 13: 'sp_prepexec', 15: 'sp_unprepare'}


def parse_rpc(payload):
    r = Reader(payload)
    skip = r.u32()  # ALL_HEADERS total length
    r.p = skip
    n = r.u16()
    if n == 0xFFFF:
        proc = RPC_NAMES.get(r.u16(), 'unknown')
    else:
        proc = r.take(n * 2).decode('utf-16-le')
    r.u16()  # option flags
    params = []
    while not r.at_end():
        nlen = r.u8()
        name = r.take(nlen * 2).decode('utf-16-le')
        status = r.u8()
        t, value, raw = read_param_value(r)
        params.append({'name': name, 'status': status, 'type': t, 'value': value, 'raw': raw})
    proc = proc.split('..')[-1].split('.')[-1].strip('[]').lower()
    return proc, params


# ---------------------------------------------------------------------------
# The connection

class Cut(Exception):
    pass


def record(ptype, how=''):
    with STATE_LOCK:
        STATE['received'].append(('%02x %s' % (ptype, how)).strip())


class Handler(socketserver.BaseRequestHandler):
    def setup(self):
        self.packet_size = 4096
        self.session = Session()
        self.tls = None  # (SSLObject, incoming BIO, outgoing BIO) once encrypted
        self.request.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)

    def recv_some(self, n):
        if self.tls is None:
            chunk = self.request.recv(n)
        else:
            obj, incoming, _ = self.tls
            while True:
                try:
                    chunk = obj.read(n)
                    break
                except ssl.SSLWantReadError:
                    data = self.request.recv(65536)
                    if not data:
                        raise ConnectionError('closed')
                    incoming.write(data)
        if not chunk:
            raise ConnectionError('closed')
        return chunk

    def read_exact(self, n):
        buf = bytearray()
        while len(buf) < n:
            buf += self.recv_some(n - len(buf))
        return bytes(buf)

    def read_message(self, how=None, request=False):
        """The packets of one message: (type, payload). A request (after the
        login) may be cut off by FAULT CUT."""
        payload = bytearray()
        while True:
            head = self.read_exact(8)
            ptype, status, length = head[0], head[1], struct.unpack('>H', head[2:4])[0]
            payload += self.read_exact(length - 8)
            if request:
                with STATE_LOCK:
                    cut = STATE['cut']
                    if cut is not None and len(payload) > cut:
                        STATE['cut'] = None
                        raise Cut()
            if status & 0x01:
                record(ptype, how if how is not None else ('tls' if self.tls else ''))
                return ptype, bytes(payload)

    def write_raw(self, data):
        if self.tls is None:
            self.request.sendall(data)
        else:
            obj, _, outgoing = self.tls
            obj.write(data)
            self.request.sendall(outgoing.read())

    def send(self, data, cut_after=None, ptype=0x04):
        body = self.packet_size - 8
        pieces = [data[i:i + body] for i in range(0, len(data), body)] or [b'']
        out = bytearray()
        for i, piece in enumerate(pieces):
            last = i == len(pieces) - 1
            out += struct.pack('>BBHHBB', ptype, 0x01 if last else 0x00, len(piece) + 8, 51, 1, 0) + piece
        if cut_after is not None:
            self.write_raw(bytes(out[:cut_after]))
            raise Cut()
        self.write_raw(bytes(out))

    def start_tls(self):
        """The TLS handshake as SQL Server does it: each flight of TLS records
        inside PRELOGIN packets, both ways; afterwards TLS on the socket."""
        incoming, outgoing = ssl.MemoryBIO(), ssl.MemoryBIO()
        obj = TLS_CONTEXT.wrap_bio(incoming, outgoing, server_side=True)
        while True:
            try:
                obj.do_handshake()
                break
            except ssl.SSLWantReadError:
                flight = outgoing.read()
                if flight:
                    self.send(flight, ptype=0x12)
                ptype, payload = self.read_message('handshake')
                if ptype != 0x12:
                    raise ConnectionError('not a handshake packet')
                incoming.write(payload)
        flight = outgoing.read()
        if flight:
            self.send(flight, ptype=0x12)
        self.tls = (obj, incoming, outgoing)

    def handle(self):
        try:
            ptype, payload = self.read_message()
            if ptype != 0x12:
                return
            if self.prelogin(payload):
                self.start_tls()
            ptype, payload = self.read_message()
            if ptype != 0x10 or not self.login(payload):
                return
            while True:
                ptype, payload = self.read_message(request=True)
                if ptype == 0x01:
                    self.batch(payload)
                elif ptype == 0x03:
                    self.rpc(payload)
                elif ptype == 0x0E:
                    self.transaction(payload)
                elif ptype == 0x06:
                    self.send(done(DONE, ATTN))
                else:
                    return
        except (ConnectionError, Cut, OSError, ssl.SSLError):
            pass
        finally:
            if self.session.in_tran:
                self.session.rollback()

    def prelogin(self, payload):
        enc = None
        i = 0
        while i < len(payload) and payload[i] != 0xFF:
            token, off, length = payload[i], struct.unpack('>H', payload[i + 1:i + 3])[0], \
                struct.unpack('>H', payload[i + 3:i + 5])[0]
            if token == 0x01 and length >= 1:
                enc = payload[off]
            i += 5
        with STATE_LOCK:
            STATE['prelogin'] = enc
        # With a certificate the whole connection is encrypted (ON) unless
        # the client cannot encrypt (NOT_SUP, answered in kind); without one
        # the server declines (NOT_SUP).
        encrypt = TLS_CONTEXT is not None and enc is not None and enc != 0x02
        options = [(0x00, bytes([0x10, 0x00, 0x10, 0x00, 0x00, 0x00])),
                   (0x01, b'\x01' if encrypt else b'\x02'), (0x02, b'\x00'),
                   (0x03, b''), (0x04, b'\x00')]
        head = bytearray()
        data = bytearray()
        offset = 5 * len(options) + 1
        for token, value in options:
            head += struct.pack('>BHH', token, offset + len(data), len(value))
            data += value
        head += b'\xff'
        self.send(bytes(head + data))
        return encrypt

    def login(self, payload):
        def field(off):
            o, n = struct.unpack('<HH', payload[off:off + 4])
            return payload[o:o + 2 * n]
        user = field(40).decode('utf-16-le')
        raw = field(44)
        password = bytes((((b ^ 0xA5) << 4) & 0xF0) | ((b ^ 0xA5) >> 4) for b in raw).decode('utf-16-le')
        database = field(68).decode('utf-16-le') or ARGS.database
        packet_size = struct.unpack('<I', payload[8:12])[0]
        if user != ARGS.user or password != ARGS.password:
            self.send(message_token(0xAA, 18456, 1, 14, "Login failed for user '%s'." % user) +
                      done(DONE, ERROR_BIT))
            return False
        if database.lower() != ARGS.database.lower():
            self.send(message_token(0xAA, 4060, 1, 11, 'Cannot open database "%s" requested by the login. '
                                                       'The login failed.' % database) +
                      message_token(0xAA, 18456, 1, 14, "Login failed for user '%s'." % user) +
                      done(DONE, ERROR_BIT))
            return False
        if 512 <= packet_size <= 32767:
            self.packet_size = packet_size
        prog = 'Microsoft SQL Server'.encode('utf-16-le')
        ack_body = b'\x01' + bytes([0x74, 0x00, 0x00, 0x04]) + bytes([len(prog) // 2]) + prog + \
            bytes([16, 0, 0x10, 0x00])
        reply = (envchange(1, b_varchar(ARGS.database), b_varchar('master')) +
                 message_token(0xAB, 5701, 2, 0, "Changed database context to '%s'." % ARGS.database) +
                 envchange(7, bytes([5]) + COLLATION, b'\x00') +
                 envchange(2, b_varchar('us_english'), b_varchar('')) +
                 b'\xad' + struct.pack('<H', len(ack_body)) + ack_body +
                 envchange(4, b_varchar(str(self.packet_size)), b_varchar('4096')) +
                 done(DONE, 0))
        self.send(reply)
        return True

    def fault_for(self, results):
        with STATE_LOCK:
            fault = STATE['fault']
            if not fault:
                return None
            for r in results:
                if r.table is not None and r.table.name.lower() == fault[0].lower():
                    STATE['fault'] = None
                    return fault[1]
        return None

    def statement_tokens(self, results, inproc):
        token = DONEINPROC if inproc else DONE
        out = []
        for r in results:
            if r.columns is not None:
                out.append(result_set(r))
                out.append(done(token, COUNT, len(r.rows)))
            elif r.count is not None:
                out.append(done(token, COUNT, r.count))
            else:
                out.append(done(token, 0))
        return out

    @staticmethod
    def chain(tokens):
        """Sets DONE_MORE on every DONE-type token but the last."""
        out = []
        for i, t in enumerate(tokens):
            if i < len(tokens) - 1 and t[0] in (DONE, DONEPROC, DONEINPROC) and len(t) == 13:
                status = struct.unpack('<H', t[1:3])[0] | MORE
                t = t[:1] + struct.pack('<H', status) + t[3:]
            out.append(t)
        return b''.join(out)

    def error_tokens(self, e, final_token):
        return message_token(0xAA, e.number, 1, e.severity, e.text) + done(final_token, ERROR_BIT)

    def batch(self, payload):
        skip = struct.unpack('<I', payload[:4])[0]
        sql = payload[skip:].decode('utf-16-le')
        try:
            results = self.session.run(sql, {})
        except SqlError as e:
            self.send(self.error_tokens(e, DONE))
            return
        tokens = self.statement_tokens(results, False) or [done(DONE, 0)]
        self.send(self.chain(tokens), self.fault_for(results))

    def rpc(self, payload):
        try:
            proc, params = parse_rpc(payload)
        except ValueError as e:
            self.send(self.error_tokens(SqlError(8009, 16, 'RPC not understood: %s' % e), DONEPROC))
            return
        sess = self.session
        handle_token = b''
        values = []
        sql = None
        describe_only = False
        if proc == 'sp_executesql':
            sql, values = params[0]['value'], params[2:]
        elif proc in ('sp_prepexec', 'sp_prepare'):
            sql = params[2]['value']
            handle = sess.next_handle
            sess.next_handle += 1
            sess.prepared[handle] = sql
            handle_token = b'\xac' + struct.pack('<H', 0) + b_varchar('') + b'\x01' + \
                struct.pack('<IH', 0, 0) + b'\x26\x04\x04' + struct.pack('<i', handle)
            values = params[3:]
            describe_only = proc == 'sp_prepare'
        elif proc == 'sp_execute':
            sql = sess.prepared.get(params[0]['value'])
            values = params[1:]
        elif proc == 'sp_unprepare':
            with STATE_LOCK:
                STATE['rpcs'].append(proc)
            sess.prepared.pop(params[0]['value'], None)
            self.send(b'\x79' + struct.pack('<i', 0) + done(DONEPROC, 0))
            return
        if sql is None:
            self.send(self.error_tokens(SqlError(2812, 16, "Could not find stored procedure '%s'." % proc),
                                        DONEPROC))
            return
        with STATE_LOCK:
            STATE['rpcs'].append(proc)
            STATE['rpc'] += 1
            for p in values:
                raw = p['raw']
                STATE['params'].append((STATE['rpc'], p['name'], p['type'], -1 if raw is None else len(raw),
                                        hashlib.sha256(raw or b'').hexdigest()))
        named = {}
        for i, p in enumerate(values):
            named['@p%d' % (i + 1)] = p['value']
            if p['name']:
                named[p['name'].lower()] = p['value']
        try:
            if describe_only:
                results = sess.run(sql, {k: None for k in named} or {'@p%d' % i: None for i in range(1, 20)})
                tokens = []
                for r in results:
                    if r.columns is not None:
                        tokens.append(colmetadata(r.columns, r.table))
                tokens.append(done(DONEINPROC, 0))
            else:
                results = sess.run(sql, named)
                tokens = self.statement_tokens(results, True)
        except SqlError as e:
            self.send(self.error_tokens(e, DONEPROC))
            return
        tokens += [b'\x79' + struct.pack('<i', 0)]
        if handle_token:
            tokens.append(handle_token)
        tokens.append(done(DONEPROC, 0))
        self.send(self.chain(tokens), self.fault_for(results))

    def transaction(self, payload):
        skip = struct.unpack('<I', payload[:4])[0]
        request = struct.unpack('<H', payload[skip:skip + 2])[0]
        descriptor = b'\x01\x10\x00\x00\x00\x00\x00\x00'
        sess = self.session
        if request == 5:
            sess.begin()
            self.send(envchange(8, bytes([8]) + descriptor, b'\x00') + done(DONE, 0))
        elif request in (7, 8):
            begin_again = False
            rest = payload[skip + 2:]
            if len(rest) >= 2:
                name_len = rest[0]
                flags_at = 1 + name_len
                begin_again = len(rest) > flags_at and rest[flags_at] & 0x01
            if request == 7:
                sess.commit()
                tokens = envchange(9, b'\x00', bytes([8]) + descriptor)
            else:
                sess.rollback()
                tokens = envchange(10, b'\x00', bytes([8]) + descriptor)
            if begin_again:
                sess.begin()
                tokens += envchange(8, bytes([8]) + descriptor, b'\x00')
            self.send(tokens + done(DONE, 0))
        else:
            self.send(done(DONE, 0))


class Server(socketserver.ThreadingTCPServer):
    daemon_threads = True
    allow_reuse_address = True


# ---------------------------------------------------------------------------
# Control

class Control(socketserver.StreamRequestHandler):
    def handle(self):
        for line in self.rfile:
            words = line.decode('utf-8').strip().split(' ')
            cmd = words[0].upper()
            out = []
            try:
                if cmd == 'LOAD':
                    with open(' '.join(words[1:]), encoding='utf-8') as f:
                        DB.load(json.load(f))
                    with STATE_LOCK:
                        STATE.update(params=[], statements=[], rpcs=[], fault=None, cut=None)
                    out.append('OK')
                elif cmd == 'PRELOGIN':
                    with STATE_LOCK:
                        out.append('%d' % (-1 if STATE['prelogin'] is None else STATE['prelogin']))
                elif cmd == 'RECEIVED':
                    with STATE_LOCK:
                        out.extend(STATE['received'])
                elif cmd == 'PARAMS':
                    with STATE_LOCK:
                        for seq, name, t, length, digest in STATE['params']:
                            out.append('%d %s 0x%02x %d %s' % (seq, name or '-', t, length, digest))
                elif cmd == 'CLEAR':
                    with STATE_LOCK:
                        STATE['params'] = []
                        STATE['statements'] = []
                        STATE['rpcs'] = []
                        STATE['received'] = []
                    out.append('OK')
                elif cmd == 'RPCS':
                    with STATE_LOCK:
                        out.extend(STATE['rpcs'])
                elif cmd == 'STATEMENTS':
                    with STATE_LOCK:
                        out.extend(STATE['statements'])
                elif cmd == 'FAULT' and words[1].upper() == 'DROP':
                    with STATE_LOCK:
                        STATE['fault'] = (words[2], int(words[3]))
                    out.append('OK')
                elif cmd == 'FAULT' and words[1].upper() == 'CUT':
                    with STATE_LOCK:
                        STATE['cut'] = int(words[2])
                    out.append('OK')
                elif cmd == 'QUIT':
                    self.wfile.write(b'OK\nEND\n')
                    self.wfile.flush()
                    threading.Thread(target=shutdown, daemon=True).start()
                    return
                else:
                    out.append('ERROR unknown command')
            except Exception as e:  # the test sees the reason
                out.append('ERROR %s' % e)
            self.wfile.write(('\n'.join(out + ['END']) + '\n').encode('utf-8'))
            self.wfile.flush()


def shutdown():
    SERVER.shutdown()
    CONTROL.shutdown()


def main():
    global ARGS, SERVER, CONTROL
    ap = argparse.ArgumentParser()
    ap.add_argument('--user', required=True)
    ap.add_argument('--password', required=True)
    ap.add_argument('--database', required=True)
    ap.add_argument('--scenario')
    ap.add_argument('--cert')
    ap.add_argument('--key')
    ARGS = ap.parse_args()
    global TLS_CONTEXT
    if ARGS.cert:
        TLS_CONTEXT = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        # TLS 1.2 as SQL Server speaks it inside TDS 7.x.
        TLS_CONTEXT.maximum_version = ssl.TLSVersion.TLSv1_2
        TLS_CONTEXT.load_cert_chain(ARGS.cert, ARGS.key)
    if ARGS.scenario:
        with open(ARGS.scenario, encoding='utf-8') as f:
            DB.load(json.load(f))
    SERVER = Server(('127.0.0.1', 0), Handler)
    CONTROL = Server(('127.0.0.1', 0), Control)
    threading.Thread(target=CONTROL.serve_forever, daemon=True).start()
    sys.stdout.write('READY %d %d\n' % (SERVER.server_address[1], CONTROL.server_address[1]))
    sys.stdout.flush()
    SERVER.serve_forever()


if __name__ == '__main__':
    main()
