#!/usr/bin/python3
"""Cell texts of the first worksheet of .xls and .xlsx workbooks, read with xlrd and openpyxl.

    independent_reader.py FILE|FOLDER ...

Prints one JSON line per workbook file (folders are walked for *.xls and *.xlsx):
    {"file": PATH, "ok": true, "error": "", "size": [ROWS, COLUMNS], "rows": [["text", ...], ...]}
    {"file": PATH, "ok": false, "error": "why", "size": [0, 0], "rows": []}
Each row runs to its last non-empty text; the cells after it are empty.
Texts follow the program's rule for cells: numbers with every digit of a whole number and the
shortest round-trip text otherwise; under a date format YYYY-MM-DD HH:MM:SS, YYYY-MM-DD or
HH:MM:SS, elapsed formats with whole days kept in the hours; TRUE/FALSE; errors as Excel writes
them. Rows and columns that hold only empty texts at the end are left out.
"""
import decimal
import json
import math
import multiprocessing
import os
import resource
import signal
import sys

SECONDS_PER_FILE = 20
MEMORY_PER_WORKER = 3 << 30

PLAIN, DATE, TIME, DATETIME, ELAPSED = range(5)


def builtin_kind(fmt_id):
    if 14 <= fmt_id <= 17:
        return DATE
    if 18 <= fmt_id <= 21 or fmt_id in (45, 47):
        return TIME
    if fmt_id == 22:
        return DATETIME
    if fmt_id == 46:
        return ELAPSED
    if 27 <= fmt_id <= 36 or 50 <= fmt_id <= 58:
        return DATE
    return PLAIN


def _sections(code):
    """(character, inside-brackets text or None) of the first section, literals skipped."""
    i, n = 0, len(code)
    while i < n:
        c = code[i]
        if c == ';':
            return
        if c == '"':
            end = code.find('"', i + 1)
            if end < 0:
                return
            i = end + 1
            continue
        if c in '\\_*':
            i += 2
            continue
        if c == '[':
            end = code.find(']', i + 1)
            if end < 0:
                return
            yield None, code[i + 1:end], i
            i = end + 1
            continue
        yield c, None, i
        i += 1


def code_kind(code):
    date = time = elapsed = False
    skip_to = -1
    for c, bracket, at in _sections(code):
        if at < skip_to:
            continue
        if bracket is not None:
            low = bracket.lower()
            if low and low[0] in 'hms' and all(k == low[0] for k in low):
                elapsed = True
            continue
        if code[at:at + 5].lower() == 'am/pm':
            time, skip_to = True, at + 5
            continue
        if code[at:at + 3].lower() == 'a/p':
            time, skip_to = True, at + 3
            continue
        low = c.lower()
        if low in 'yd':
            date = True
        elif low in 'hs':
            time = True
    if elapsed:
        return ELAPSED
    if date and time:
        return DATETIME
    if date:
        return DATE
    if time:
        return TIME
    if any(c is not None and c.lower() == 'm' for c, _, _ in _sections(code)):
        return DATE
    return PLAIN


def _fixed(digits, exp):
    """Plain notation of the decimal digits * 10**exp."""
    s = ''.join(map(str, digits))
    if exp >= 0:
        return s + '0' * exp
    point = len(s) + exp
    if point > 0:
        return s[:point] + '.' + s[point:]
    return '0.' + '0' * (-point) + s


def _scientific(digits, exp):
    s = ''.join(map(str, digits))
    e = exp + len(s) - 1
    mant = s[0] + ('.' + s[1:] if len(s) > 1 else '')
    return '%se%s%02d' % (mant, '-' if e < 0 else '+', abs(e))


def number_text(value):
    value = float(value)
    if not math.isfinite(value):
        return '#NUM!'
    if value == 0:
        return '0'
    sign = '-' if value < 0 else ''
    t = decimal.Decimal(repr(abs(value))).normalize().as_tuple()
    # A whole number shows its exact value: as short as the rounded digits padded with zeros,
    # and nearer (C++'s to_chars picks the nearest of the shortest).
    fixed = str(int(abs(value))) if value.is_integer() else _fixed(t.digits, t.exponent)
    a = abs(value)
    if 1e-6 <= a < 1e21:
        return sign + fixed
    sci = _scientific(t.digits, t.exponent)
    return sign + (fixed if len(fixed) <= len(sci) else sci)


def _civil(days):
    """Proleptic Gregorian (y, m, d) of days since 1970-01-01."""
    z = days + 719468
    era = (z if z >= 0 else z - 146096) // 146097
    doe = z - era * 146097
    yoe = (doe - doe // 1460 + doe // 36524 - doe // 146096) // 365
    y = yoe + era * 400
    doy = doe - (365 * yoe + yoe // 4 - yoe // 100)
    mp = (5 * doy + 2) // 153
    d = doy - (153 * mp + 2) // 5 + 1
    m = mp + 3 if mp < 10 else mp - 9
    return y + (m <= 2), m, d


def _days_from_civil(y, m, d):
    y -= m <= 2
    era = (y if y >= 0 else y - 399) // 400
    yoe = y - era * 400
    doy = (153 * (m + (-3 if m > 2 else 9)) + 2) // 5 + d - 1
    doe = yoe * 365 + yoe // 4 - yoe // 100 + doy
    return era * 146097 + doe - 719468


EPOCH_1900 = _days_from_civil(1899, 12, 31)
EPOCH_1904 = _days_from_civil(1904, 1, 1)
LAST_SERIAL_1900 = 2958466.0
LAST_SERIAL_1904 = LAST_SERIAL_1900 - 1462.0


def _clock(seconds):
    return '%02d:%02d:%02d' % (seconds // 3600, seconds // 60 % 60, seconds % 60)


def serial_text(value, kind, date1904):
    value = float(value)
    last = LAST_SERIAL_1904 if date1904 else LAST_SERIAL_1900
    if kind == PLAIN or not math.isfinite(value) or value < 0 or value >= last:
        return number_text(value)
    total = math.floor(value * 86400.0 + 0.5)
    days, seconds = divmod(total, 86400)
    if kind == ELAPSED:
        return _clock(total)
    if kind == TIME:
        return _clock(seconds)
    if days == 0 and kind == DATETIME and seconds:
        return _clock(seconds)
    if not date1904 and days == 0:
        y, m, d = 1900, 1, 0
    elif not date1904 and days == 60:
        y, m, d = 1900, 2, 29
    else:
        if not date1904 and days > 60:
            days -= 1
        y, m, d = _civil((EPOCH_1904 if date1904 else EPOCH_1900) + days)
    if kind == DATE:
        return '%04d-%02d-%02d' % (y, m, d)
    return '%04d-%02d-%02d %s' % (y, m, d, _clock(seconds))


def moment_text(value, kind):
    """An .xlsx cell that holds a date itself (openpyxl gives datetime, date or time)."""
    import datetime
    if isinstance(value, datetime.datetime):
        has_date, has_time = True, True
        day = value.date()
        secs = value.hour * 3600 + value.minute * 60 + value.second + round(value.microsecond / 1e6)
    elif isinstance(value, datetime.date):
        has_date, has_time, day, secs = True, False, value, 0
    elif isinstance(value, datetime.time):
        has_date, has_time, day = False, True, None
        secs = value.hour * 3600 + value.minute * 60 + value.second + round(value.microsecond / 1e6)
    else:
        return str(value)
    serial = secs / 86400.0
    if has_date:
        days = _days_from_civil(day.year, day.month, day.day) - EPOCH_1900
        if days >= 60:
            days += 1
        if days < 1:
            return value.isoformat()
        serial += days
    if kind == PLAIN:
        kind = TIME if not has_date else (DATETIME if has_time and secs else DATE)
    return serial_text(serial, kind, False)


class Cells(dict):
    """{(row, col): text}, bounded like the program bounds a sheet's text."""
    MAX_TEXT = 256 << 20

    def __init__(self):
        super().__init__()
        self.text = 0

    def put(self, row, col, text):
        self.text += len(text)
        if self.text > self.MAX_TEXT:
            raise MemoryError('more than %d MiB of text' % (self.MAX_TEXT >> 20))
        self[(row, col)] = text


def trimmed(cells):
    """[rows, columns] and rows of texts from {(row, col): text}; each row runs to its last
    non-empty text, and rows and columns that hold only empty texts at the end are left out."""
    cells = {k: v for k, v in cells.items() if v != ''}
    if not cells:
        return [0, 0], []
    rows = max(r for r, _ in cells) + 1
    cols = max(c for _, c in cells) + 1
    out = [[] for _ in range(rows)]
    for (r, c), v in sorted(cells.items()):
        row = out[r]
        row.extend([''] * (c - len(row)))
        row.append(v)
    return [rows, cols], out


def read_xls(path):
    import xlrd
    with open(os.devnull, 'w') as quiet:
        book = xlrd.open_workbook(path, formatting_info=True, on_demand=True, logfile=quiet)
        if book.nsheets == 0:
            raise ValueError('the workbook holds no worksheet')
        sheet = book.sheet_by_index(0)
        codes = {f.format_key: f.format_str for f in book.format_list}
        kinds = {}
        for i, xf in enumerate(book.xf_list):
            key = xf.format_key
            kinds[i] = code_kind(codes[key]) if key in codes and codes[key] is not None else builtin_kind(key)
        date1904 = book.datemode == 1
        error_text = xlrd.error_text_from_code
        cells = Cells()
        for r in range(sheet.nrows):
            types, values, xfs = sheet.row_types(r), sheet.row_values(r), sheet._cell_xf_indexes[r]
            for c, t in enumerate(types):
                if t in (xlrd.XL_CELL_EMPTY, xlrd.XL_CELL_BLANK):
                    continue
                v = values[c]
                if t in (xlrd.XL_CELL_NUMBER, xlrd.XL_CELL_DATE):
                    text = serial_text(v, kinds.get(xfs[c], PLAIN), date1904)
                elif t == xlrd.XL_CELL_TEXT:
                    text = v
                elif t == xlrd.XL_CELL_BOOLEAN:
                    text = 'TRUE' if v else 'FALSE'
                elif t == xlrd.XL_CELL_ERROR:
                    text = error_text.get(v, '')
                else:
                    continue
                cells.put(r, c, text)
        return trimmed(cells)


def read_xlsx(path):
    import openpyxl
    from openpyxl.worksheet._reader import WorkSheetParser
    from openpyxl.styles.numbers import BUILTIN_FORMATS_MAX_SIZE
    wb = openpyxl.load_workbook(path, read_only=True, data_only=True)
    try:
        if not wb.worksheets:
            raise ValueError('the workbook holds no worksheet')
        ws = wb.worksheets[0]
        date1904 = wb.epoch != openpyxl.utils.datetime.WINDOWS_EPOCH

        def kind_of(style_id):
            if style_id >= len(wb._cell_styles):
                return PLAIN
            fmt_id = wb._cell_styles[style_id].numFmtId
            if fmt_id < BUILTIN_FORMATS_MAX_SIZE:
                return builtin_kind(fmt_id)
            return code_kind(wb._number_formats[fmt_id - BUILTIN_FORMATS_MAX_SIZE])

        cells = Cells()
        with ws._get_source() as src:
            # No date conversion: the serials are shown under the program's own rule below.
            parser = WorkSheetParser(src, ws._shared_strings, data_only=True, epoch=wb.epoch,
                                     date_formats=set(), timedelta_formats=set())
            for _, row in parser.parse():
                for cell in row:
                    v, t = cell['value'], cell['data_type']
                    if v is None:
                        continue
                    if t == 'n':
                        text = serial_text(v, kind_of(cell['style_id']), date1904)
                    elif t == 'b':
                        text = 'TRUE' if v else 'FALSE'
                    elif t == 'd':
                        text = moment_text(v, kind_of(cell['style_id']))
                    else:
                        text = str(v)
                    cells.put(cell['row'] - 1, cell['column'] - 1, text)
        return trimmed(cells)
    finally:
        wb.close()


def _timeout(signum, frame):
    raise TimeoutError('took longer than %d s' % SECONDS_PER_FILE)


def _limit_worker():
    resource.setrlimit(resource.RLIMIT_AS, (MEMORY_PER_WORKER, MEMORY_PER_WORKER))
    signal.signal(signal.SIGALRM, _timeout)


def _read(path):
    with open(path, 'rb') as f:
        head = f.read(8)
    # xlrd also takes the single-stream workbooks of Excel 2.x-4.0 (no compound file).
    return read_xlsx(path) if head.startswith(b'PK\x03\x04') else read_xls(path)


def read(path):
    result = {'file': path, 'ok': False, 'error': '', 'size': [0, 0], 'rows': []}
    try:
        signal.alarm(SECONDS_PER_FILE)
        try:
            result['size'], result['rows'] = _read(path)
            result['ok'] = True
        finally:
            signal.alarm(0)
    except BaseException as e:  # whatever the library raises, the file counts as unread
        result['error'] = '%s: %s' % (type(e).__name__, str(e)[:200])
    return result


def workbook_files(args):
    for a in args:
        if os.path.isdir(a):
            for root, dirs, names in os.walk(a):
                dirs.sort()
                for n in sorted(names):
                    if n.lower().endswith(('.xls', '.xlsx')):
                        yield os.path.join(root, n)
        else:
            yield a


def main():
    files = list(workbook_files(sys.argv[1:]))
    if not files:
        print(__doc__, file=sys.stderr)
        return 2
    with multiprocessing.Pool(min(2, len(files)), initializer=_limit_worker, maxtasksperchild=50) as pool:
        for result in pool.imap(read, files, chunksize=4):
            print(json.dumps(result, ensure_ascii=False), flush=True)
    return 0


if __name__ == '__main__':
    sys.exit(main())
