"""Drives the real program the way a person does: GET RECIPE, both arrows, search, the four chart
tabs, full screen and export. Controls are found by their designed names (accessible descriptions)
in the accessible tree: on the accessibility bus (AT-SPI), or, where none reaches the program
(Windows under Wine), in the tree the qllprobe plugin writes from inside it. Clicks and keys are
real X input events from xdotool. Every wait is bounded by a state it waits for; a step that does
not happen fails the run."""

import argparse
import configparser
import datetime
import json
import os
import sqlite3
import subprocess
import sys
import time

# Tables and trees expose every cell; never walk into them.
OPAQUE = {"table", "tree table", "tree", "list"}


class Node:
    """One accessible object, the same whichever tree it comes from. Each field is a value or a
    function that gives it, asked for once when first read (the bus is slow to ask)."""

    FIELDS = ("name", "description", "role", "showing", "enabled", "extents", "rows", "value")

    def __init__(self, children, **fields):
        self._children, self._fields = children, fields

    def __getattr__(self, field):
        if field not in Node.FIELDS:
            raise AttributeError(field)
        value = self._fields[field]
        if callable(value):
            value = self._fields[field] = value()
        return value

    def children(self):
        return self._children()


class AtspiTree:
    """The program's objects on the accessibility bus, read afresh on every question."""

    def __init__(self):
        import pyatspi
        self.pyatspi = pyatspi

    def node(self, a):
        p = self.pyatspi

        def extents():
            e = a.queryComponent().getExtents(p.DESKTOP_COORDS)
            return e.x, e.y, e.width, e.height

        def kids():
            return [self.node(c) for c in (a.getChildAtIndex(i) for i in range(a.childCount)) if c is not None]

        return Node(kids, name=lambda: a.name, description=lambda: a.description, role=a.getRoleName,
                    showing=lambda: a.getState().contains(p.STATE_SHOWING),
                    enabled=lambda: a.getState().contains(p.STATE_ENABLED), extents=extents,
                    rows=lambda: a.queryTable().nRows, value=lambda: a.queryText().getText(0, -1))

    def windows(self):
        desktop = self.pyatspi.Registry.getDesktop(0)
        for i in range(desktop.childCount):
            app = desktop.getChildAtIndex(i)
            if app is not None and app.name == "QuarnLoaderLogAnalysis":
                return [self.node(w) for w in (app.getChildAtIndex(j) for j in range(app.childCount)) if w is not None]
        return None


class ProbeTree:
    """The tree the qllprobe plugin writes a few times a second; each question reads its newest."""

    def __init__(self, path):
        self.path = path

    def node(self, d):
        kids = [self.node(c) for c in d.get("children", [])]
        return Node(lambda: kids, name=d["name"], description=d["description"], role=d["role"],
                    showing=d["showing"], enabled=d["enabled"], extents=tuple(d["extents"]), rows=d.get("rows"),
                    value=d.get("value", ""))

    def windows(self):
        if not os.path.exists(self.path):
            return None
        with open(self.path, encoding="utf-8") as f:
            return [self.node(w) for w in json.load(f)["windows"]]


class RunFailed(Exception):
    pass


def wait_for(what, probe, bound=60.0):
    end = time.monotonic() + bound
    error = None
    while True:
        try:
            value = probe()
        except Exception as e:  # the accessible tree changes under us while windows come and go
            value, error = None, e
        if value:
            return value
        if time.monotonic() > end:
            raise RunFailed("no " + what + (" (last: %r)" % error if error else ""))
        time.sleep(0.2)


def run(*cmd):
    return subprocess.run(cmd, check=True, capture_output=True, text=True).stdout


class Person:
    def __init__(self, args):
        self.args = args
        self.step = 0
        self.tree = None

    # ---- the accessible tree ----
    def walk(self):
        stack = list(reversed(self.tree.windows() or []))
        while stack:
            a = stack.pop()
            yield a
            if a.role in OPAQUE:
                continue
            stack.extend(reversed(a.children()))

    def find(self, match):
        for a in self.walk():
            if match(a):
                return a
        return None

    def within(self, root, name):
        stack = [root]
        while stack:
            a = stack.pop()
            if a.description == name:
                return a
            if a.role not in OPAQUE:
                stack.extend(a.children())
        raise RunFailed("no %s within %s" % (name, root.description))

    def control(self, name):
        return wait_for("control " + name, lambda: self.find(lambda a: a.description == name))

    def rows(self, name):
        return self.control(name).rows

    def window_named(self, title):
        return lambda: next((w for w in self.tree.windows() or [] if w.name == title and w.showing), None)

    def tab(self, caption):
        def probe():
            return self.find(lambda a: a.role == "page tab" and a.name.replace("&&", "&") == caption and a.showing)
        return wait_for("tab " + caption, probe)

    def x_window(self, title):
        """A window by its title as the X server knows it: also one the toolkit did not make."""
        out = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "^%s$" % title],
                             capture_output=True, text=True).stdout.split()
        return out[0] if out else None

    # ---- input and pictures ----
    def click(self, a):
        x, y, w, h = a.extents
        if w <= 0 or h <= 0:
            raise RunFailed("%s has no place on the screen" % (a.description or a.name))
        run("xdotool", "mousemove", "--sync", str(x + w // 2), str(y + h // 2), "click", "1")

    def press(self, name):
        button = wait_for(name + " enabled and shown",
                          lambda: (lambda b: b if b.enabled and b.showing else None)(self.control(name)))
        self.click(button)

    def shot(self, label):
        self.step += 1
        path = os.path.join(self.args.shots, "%02d-%s.png" % (self.step, label))
        run("import", "-window", "root", path)
        return path

    def saturated_share(self, png, box):
        """Share of strongly coloured pixels in a screen box: bars and legend swatches are
        coloured, an empty plot is black, white and grey."""
        x, y, w, h = box
        out = run("convert", png, "-crop", "%dx%d+%d+%d" % (w, h, x, y), "+repage", "-colorspace", "HSL",
                  "-channel", "G", "-separate", "-threshold", "50%", "-format", "%[fx:mean]", "info:")
        return float(out)

    def chart_drawn(self, png, chart):
        share = self.saturated_share(png, chart.extents)
        if share < 0.002:
            raise RunFailed("%s shows no bars (coloured share %.4f) in %s" % (chart.description, share, png))

    # ---- the data the program should find ----
    def expected(self):
        today = datetime.date.today()
        start = (today - datetime.timedelta(days=1)).strftime("%Y%m%d") + "070000"
        end = today.strftime("%Y%m%d") + "070000"
        ini = configparser.ConfigParser(interpolation=None)
        ini.optionxform = str
        ini.read(self.args.equipment, encoding="utf-8")
        pairs, whole = [], []
        for section in ini.sections():
            eqp = ini[section].get("EquipID", "")
            procs = [ini[section].get(k, "") for k in ("ProcessNO", "ProcessNO2")]
            procs = [p for p in procs if p not in ("", "*")]
            if procs:
                pairs += [(eqp, p) for p in procs]
            else:
                whole.append(eqp)
        cond = " OR ".join(["(EQP=? AND PROCESS=?)"] * len(pairs) + ["EQP=?"] * len(whole))
        params = [v for p in pairs for v in p] + whole
        db = sqlite3.connect(os.path.join(self.args.folder, "DataBase", "LoadData.mdb"))
        where = "DTIME >= ? AND DTIME <= ? AND (%s)" % cond

        def scalar(sql):
            return db.execute(sql % where, [start, end] + params).fetchone()[0]

        result = {"rows": scalar("SELECT COUNT(*) FROM LD_MAIN WHERE %s"),
                  "recipes": scalar("SELECT COUNT(DISTINCT RECIPE) FROM LD_MAIN WHERE %s"),
                  "lots": scalar("SELECT COUNT(DISTINCT LOT) FROM LD_MAIN WHERE %s"),
                  "cassettes": scalar("SELECT COUNT(DISTINCT CST) FROM LD_MAIN WHERE %s")}
        db.close()
        if result["rows"] == 0:
            raise RunFailed("the generated data has nothing in the start-up range")
        return result

    def expected_access(self):
        """What the search over an Access log's days finds, from the rows another reader took out
        of it (one JSON list a row): every row with a time and an equipment, in the range."""
        rows = []
        with open(self.args.access_expected, encoding="utf-8") as f:
            rows = [json.loads(line) for line in f if line.strip()]
        days = sorted({r[1][:8] for r in rows if r[1]})
        first = datetime.datetime.strptime(days[0], "%Y%m%d").date()
        last = datetime.datetime.strptime(days[-1], "%Y%m%d").date() + datetime.timedelta(days=1)
        start, end = first.strftime("%Y%m%d") + "070000", last.strftime("%Y%m%d") + "070000"
        found = [r for r in rows if r[1] and start <= r[1] <= end and r[6]]
        if not found:
            raise RunFailed("the Access log has no rows between %s and %s" % (start, end))
        return {"rows": len(found), "from": first, "to": last}

    def workbook_rows(self, path):
        import openpyxl
        sheet = openpyxl.load_workbook(path, read_only=True).worksheets[0]
        rows = [r for r in sheet.iter_rows(values_only=True)]
        header = [str(c) for c in rows[0]]
        if header[:8] != ["NUM", "DTIME", "RECIPE", "LOT", "CST", "WAFER", "EQP", "PROCESS"]:
            raise RunFailed("exported header is %s" % header)
        return len(rows) - 1

    # ---- the run ----
    def run(self):
        want = self.expected_access() if self.args.access_expected else self.expected()
        os.makedirs(self.args.shots, exist_ok=True)
        log = open(os.path.join(self.args.shots, "program.log"), "w")
        if self.args.wine:
            tree = os.path.join(self.args.shots, "tree.json")
            self.tree = ProbeTree(tree)
            command = ["wine", self.args.program, "-plugin", "qllprobe:" + self.windows_path(tree)]
        else:
            self.tree = AtspiTree()
            command = [self.args.program]
        program = subprocess.Popen(command, cwd=self.args.folder, stdout=log, stderr=subprocess.STDOUT)
        try:
            (self.drive_access if self.args.access_expected else self.drive)(want, program)
        except RunFailed:
            self.shot("failed")
            raise
        finally:
            if program.poll() is None:
                program.terminate()
                try:
                    program.wait(10)
                except subprocess.TimeoutExpired:
                    program.kill()

    def windows_path(self, path):
        return run("winepath", "-w", path).strip()

    def export(self, rows, program, name="export.xlsx"):
        target = os.path.join(self.args.folder, name)
        self.press("Export")
        # On Windows the save dialog is the system's own, outside the program's tree.
        if self.args.wine:
            dialog = wait_for("save dialog", lambda: self.x_window("Save MS Office Excel"))
            run("xdotool", "windowfocus", "--sync", dialog)
        else:
            wait_for("save dialog", self.window_named("Save MS Office Excel"))
        time.sleep(0.5)
        self.shot("save-dialog")
        if self.args.wine:
            # As on Windows: the name without its extension, and the type chosen below it
            # (the second, .XLSX), which the dialog adds as it is spelled there. No name in the
            # folder may begin like it: the dialog's completion list would take the Down key.
            run("xdotool", "type", "--delay", "30", self.windows_path(target)[:-len(".xlsx")])
            run("xdotool", "key", "Tab", "Down")
            time.sleep(0.3)
            self.shot("save-dialog-typed")
        else:
            run("xdotool", "type", "--delay", "30", target)
        run("xdotool", "key", "Return")
        wait_for("'Export complete.'", lambda: self.find(lambda a: a.name == "Export complete."), bound=180)
        self.shot("export-complete")
        run("xdotool", "key", "Return")
        wait_for("notice closed", lambda: self.find(lambda a: a.name == "Export complete.") is None)

        # Windows' file names keep the letter case they were given, and are found in any.
        named = [f for f in os.listdir(self.args.folder) if f.lower() == os.path.basename(target)]
        if self.args.wine and named:
            target = os.path.join(self.args.folder, named[0])
        if not os.path.isfile(target):
            raise RunFailed("no exported file at %s; the folder holds %s" % (target, sorted(os.listdir(self.args.folder))))
        exported = self.workbook_rows(target)
        if exported != rows:
            raise RunFailed("exported %d rows, the search found %d" % (exported, rows))
        if program.poll() is not None:
            raise RunFailed("the program ended with %s during the run" % program.returncode)

    def set_date(self, name, day):
        """A date picker set as from the keyboard: each part (month/day/year) stepped with the
        arrow keys, the year first so that no day is cut to a shorter month on the way."""
        x, y, w, h = self.control(name).extents
        run("xdotool", "mousemove", "--sync", str(x + 12), str(y + h // 2), "click", "1")
        for part, into, wanted in ((2, 7, day.year), (0, 1, day.month), (1, 4, day.day)):
            shown = int(self.control(name).value.split("/")[part])
            run("xdotool", "key", "Home", *(["Right"] * into))
            steps = wanted - shown
            if steps:
                run("xdotool", "key", "--delay", "20", *(["Up" if steps > 0 else "Down"] * abs(steps)))
        wanted = day.strftime("%m/%d/%Y")
        wait_for("%s showing %s (it shows %s)" % (name, wanted, self.control(name).value),
                 lambda: self.control(name).value == wanted, bound=10)

    def drive_access(self, want, program):
        """The loader's own Access log in the place of the log: its days chosen, searched, exported."""
        wait_for("program's accessible tree", lambda: self.tree.windows(), bound=120)
        wait_for("main window", self.window_named("Quarn Loader Log Analysis"))
        self.control("GETRECIPE")
        self.shot("access-start")
        self.set_date("DateTimePicker1", want["from"])
        self.set_date("DateTimePicker3", want["to"])
        self.shot("access-range")
        self.press("GETRECIPE")
        wait_for("recipes listed", lambda: self.rows("vaSpread2") > 0)
        self.press("RecipeToLot")
        wait_for("lots listed", lambda: self.rows("vaSpread3") > 0)
        self.press("LotToCST")
        wait_for("cassettes listed", lambda: self.rows("vaSpread4") > 0)
        self.press("Search")
        wait_for("count %d in Label2 (it reads %s)" % (want["rows"], self.control("Label2").name),
                 lambda: self.control("Label2").name == str(want["rows"]))
        wait_for("result rows", lambda: self.rows("vaSpread1") == want["rows"])
        self.shot("access-search")
        self.export(want["rows"], program, "access-export.xlsx")
        if program.poll() is not None:
            raise RunFailed("the program ended with %s during the run" % program.returncode)
        print("person run on an Access log: %d recipes, %d lots, %d cassettes, %d rows found and exported; "
              "%d screenshots in %s" % (self.rows("vaSpread2"), self.rows("vaSpread3"), self.rows("vaSpread4"),
                                         want["rows"], self.step, self.args.shots))

    def drive(self, want, program):
        wait_for("program's accessible tree", lambda: self.tree.windows(), bound=120)
        wait_for("main window", self.window_named("Quarn Loader Log Analysis"))
        self.control("GETRECIPE")
        self.shot("start")

        self.press("GETRECIPE")
        wait_for("recipes listed", lambda: self.rows("vaSpread2") > 0)
        if self.rows("vaSpread2") != want["recipes"]:
            raise RunFailed("recipe list has %d rows, the database %d" % (self.rows("vaSpread2"), want["recipes"]))
        self.shot("get-recipe")

        self.press("RecipeToLot")
        wait_for("lots listed", lambda: self.rows("vaSpread3") == want["lots"])
        self.shot("lots")

        self.press("LotToCST")
        wait_for("cassettes listed", lambda: self.rows("vaSpread4") == want["cassettes"])
        self.shot("cassettes")

        self.press("Search")
        wait_for("count %d in Label2 (it reads %s)" % (want["rows"], self.control("Label2").name),
                 lambda: self.control("Label2").name == str(want["rows"]))
        wait_for("result rows", lambda: self.rows("vaSpread1") == want["rows"])
        self.shot("search")

        captions = {"일 별": "ChartFX1", "Recipe별": "ChartFX2", "Lot 별": "ChartFX3", "Recipe & Lot 별": "ChartFX4"}
        for caption, chart_name in captions.items():
            self.click(self.tab(caption))
            wait_for(chart_name + " shown", lambda: self.control(chart_name).showing)
            time.sleep(0.5)  # let the freshly built chart paint before the picture
            self.chart_drawn(self.shot("chart-" + chart_name), self.control(chart_name))

        self.press("Full_Screen_BT")
        wait_for("full-screen window", self.window_named("Chart_Full_Screen"))
        full = lambda: self.window_named("Chart_Full_Screen")()
        wait_for("ChartFX4 borrowed, filling its window",
                 lambda: self.control("ChartFX4").extents[2:] == full().extents[2:])
        fx, fy, _, _ = full().extents
        cx, cy, _, _ = self.control("ChartFX4").extents
        if (cx, cy) != (fx, fy):
            raise RunFailed("borrowed chart at %s, window at %s" % ((cx, cy), (fx, fy)))
        if self.control("Full_Screen_BT").enabled:
            raise RunFailed("full-screen button still enabled while its window is open")
        time.sleep(0.5)
        self.chart_drawn(self.shot("full-screen"), self.control("ChartFX4"))

        if self.args.wine:
            # Wine activates a window on a click: one on the status line, clear of its size grip,
            # where the full-screen window does not cover it.
            x, y, w, h = self.window_named("Quarn Loader Log Analysis")().extents
            px, py = x + w - 40, y + h - 8
            fx, fy, fw, fh = full().extents
            if fx <= px < fx + fw and fy <= py < fy + fh:
                raise RunFailed("the full-screen window covers the main window's status line")
            run("xdotool", "mousemove", "--sync", str(px), str(py), "click", "1")
        else:
            # Back to the main window as a window manager would: focus and raise it.
            main_id = run("xdotool", "search", "--pid", str(program.pid), "--name",
                          "^Quarn Loader Log Analysis$").split()[0]
            run("xdotool", "windowfocus", "--sync", main_id)
            run("xdotool", "windowraise", main_id)
        wait_for("ChartFX4 back on its tab", lambda: self.control("ChartFX4").extents[2:] == (762, 334))
        if self.args.wine:
            # On Windows the full-screen window stays above the window that owns it, over the tabs:
            # back to it (a click on its tool row, right of the last button) and closed.
            fx, fy, fw, fh = full().extents
            bx, by, bw, bh = self.within(self.control("ChartFX4"), "Copy data").extents
            run("xdotool", "mousemove", "--sync", str(bx + bw + 30), str(by + bh // 2), "click", "1")
            wait_for("ChartFX4 borrowed again", lambda: self.control("ChartFX4").extents[2:] == (fw, fh))
            run("xdotool", "key", "alt+F4")
            wait_for("full-screen window closed", lambda: self.window_named("Chart_Full_Screen")() is None)
            wait_for("ChartFX4 back on its tab", lambda: self.control("ChartFX4").extents[2:] == (762, 334))
            if not self.control("Full_Screen_BT").enabled:
                raise RunFailed("full-screen button still disabled after its window closed")
            self.shot("full-screen-closed")

        self.click(self.tab("검색결과"))
        wait_for("result grid shown", lambda: self.control("vaSpread1").showing)
        self.shot("result-tab")

        self.export(want["rows"], program)
        print("person run: %d recipes, %d lots, %d cassettes, %d rows found and exported; %d screenshots in %s"
              % (want["recipes"], want["lots"], want["cassettes"], want["rows"], self.step, self.args.shots))


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--program", required=True)
    p.add_argument("--folder", required=True)
    p.add_argument("--equipment")
    p.add_argument("--shots", required=True)
    p.add_argument("--wine", action="store_true", help="a Windows program, run under Wine")
    p.add_argument("--access-expected", help="the rows of the Access log in the place of the log (JSON lines)")
    args = p.parse_args()
    try:
        Person(args).run()
    except RunFailed as e:
        print("person run failed: %s" % e, file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
