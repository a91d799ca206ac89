"""Drives the real program the way a person does: GET RECIPE, both arrows, search, the four chart
tabs, full screen and export. Controls are found on the accessibility bus by their designed names
(accessible descriptions); clicks and keys are real X input events from xdotool. Every wait is
bounded by a state it waits for; a step that does not happen fails the run."""

import argparse
import configparser
import datetime
import os
import sqlite3
import subprocess
import sys
import time

import pyatspi

# Tables and trees expose every cell; never walk into them.
OPAQUE = {pyatspi.ROLE_TABLE, pyatspi.ROLE_TREE_TABLE, pyatspi.ROLE_TREE, pyatspi.ROLE_LIST}


class RunFailed(Exception):
    pass


def wait_for(what, probe, bound=60.0):
    end = time.monotonic() + bound
    while True:
        try:
            value = probe()
        except Exception:  # the accessible tree changes under us while windows come and go
            value = None
        if value:
            return value
        if time.monotonic() > end:
            raise RunFailed("no " + what)
        time.sleep(0.2)


def run(*cmd):
    return subprocess.run(cmd, check=True, capture_output=True, text=True).stdout


class Person:
    def __init__(self, args):
        self.args = args
        self.step = 0
        self.app = None

    # ---- accessibility ----
    def application(self):
        desktop = pyatspi.Registry.getDesktop(0)
        for i in range(desktop.childCount):
            a = desktop.getChildAtIndex(i)
            if a is not None and a.name == "QuarnLoaderLogAnalysis":
                return a
        return None

    def walk(self, root):
        stack = [root]
        while stack:
            a = stack.pop()
            yield a
            if a.getRole() in OPAQUE:
                continue
            for i in range(a.childCount):
                c = a.getChildAtIndex(i)
                if c is not None:
                    stack.append(c)

    def find(self, match):
        for a in self.walk(self.app):
            if match(a):
                return a
        return None

    def control(self, name):
        return wait_for("control " + name, lambda: self.find(lambda a: a.description == name))

    def showing(self, a):
        return a.getState().contains(pyatspi.STATE_SHOWING)

    def enabled(self, a):
        return a.getState().contains(pyatspi.STATE_ENABLED)

    def extents(self, a):
        e = a.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
        return e.x, e.y, e.width, e.height

    def rows(self, name):
        return self.control(name).queryTable().nRows

    def window_named(self, title):
        def probe():
            for i in range(self.app.childCount):
                w = self.app.getChildAtIndex(i)
                if w is not None and w.name == title and self.showing(w):
                    return w
            return None
        return probe

    # ---- input and pictures ----
    def click(self, a):
        x, y, w, h = self.extents(a)
        if w <= 0 or h <= 0:
            raise RunFailed("%s has no place on the screen" % (a.description or a.name))
        run("xdotool", "mousemove", "--sync", str(x + w // 2), str(y + h // 2), "click", "1")

    def press(self, name):
        button = wait_for(name + " enabled and shown", lambda: (lambda b: b if self.enabled(b) and self.showing(b) else None)(self.control(name)))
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
        share = self.saturated_share(png, self.extents(chart))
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
        want = self.expected()
        log = open(os.path.join(self.args.shots, "program.log"), "w")
        program = subprocess.Popen([self.args.program], cwd=self.args.folder, stdout=log, stderr=subprocess.STDOUT)
        try:
            self.drive(want, program)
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

    def drive(self, want, program):
        self.app = wait_for("program on the accessibility bus", self.application)
        main = wait_for("main window", self.window_named("Quarn Loader Log Analysis"))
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
        label = self.control("Label2")
        wait_for("count %d in Label2 (it reads %s)" % (want["rows"], label.name),
                 lambda: self.control("Label2").name == str(want["rows"]))
        wait_for("result rows", lambda: self.rows("vaSpread1") == want["rows"])
        self.shot("search")

        tab_list = self.control("PageControl1")
        tabs = wait_for("page tabs", lambda: self.find(lambda a: a.getRole() == pyatspi.ROLE_PAGE_TAB_LIST))
        captions = {"일 별": "ChartFX1", "Recipe별": "ChartFX2", "Lot 별": "ChartFX3", "Recipe & Lot 별": "ChartFX4"}
        for caption, chart_name in captions.items():
            tab = wait_for("tab " + caption, lambda: next(
                (tabs.getChildAtIndex(i) for i in range(tabs.childCount)
                 if tabs.getChildAtIndex(i).name.replace("&&", "&") == caption and self.showing(tabs.getChildAtIndex(i))), None))
            self.click(tab)
            chart = self.control(chart_name)
            wait_for(chart_name + " shown", lambda: self.showing(chart))
            time.sleep(0.5)  # let the freshly built chart paint before the picture
            self.chart_drawn(self.shot("chart-" + chart_name), chart)
        del tab_list

        self.press("Full_Screen_BT")
        full = wait_for("full-screen window", self.window_named("Chart_Full_Screen"))
        chart = self.control("ChartFX4")
        wait_for("ChartFX4 borrowed, filling its window",
                 lambda: self.extents(chart)[2:] == self.extents(full)[2:])
        fx, fy, _, _ = self.extents(full)
        cx, cy, _, _ = self.extents(chart)
        if (cx, cy) != (fx, fy):
            raise RunFailed("borrowed chart at %s, window at %s" % ((cx, cy), (fx, fy)))
        if self.enabled(self.control("Full_Screen_BT")):
            raise RunFailed("full-screen button still enabled while its window is open")
        time.sleep(0.5)
        self.chart_drawn(self.shot("full-screen"), chart)

        # Back to the main window as a window manager would: focus and raise it.
        main_id = run("xdotool", "search", "--pid", str(program.pid), "--name", "^Quarn Loader Log Analysis$").split()[0]
        run("xdotool", "windowfocus", "--sync", main_id)
        run("xdotool", "windowraise", main_id)
        wait_for("ChartFX4 back on its tab", lambda: self.extents(chart)[2:] == (762, 334))
        del main

        result_tab = wait_for("result tab", lambda: next(
            (tabs.getChildAtIndex(i) for i in range(tabs.childCount) if tabs.getChildAtIndex(i).name == "검색결과"), None))
        self.click(result_tab)
        wait_for("result grid shown", lambda: self.showing(self.control("vaSpread1")))
        self.shot("result-tab")

        target = os.path.join(self.args.folder, "export.xlsx")
        self.press("Export")
        wait_for("save dialog", self.window_named("Save MS Office Excel"))
        time.sleep(0.5)
        self.shot("save-dialog")
        run("xdotool", "type", "--delay", "30", target)
        run("xdotool", "key", "Return")
        wait_for("'Export complete.'", lambda: self.find(lambda a: a.name == "Export complete."), bound=180)
        self.shot("export-complete")
        run("xdotool", "key", "Return")
        wait_for("notice closed", lambda: self.find(lambda a: a.name == "Export complete.") is None)

        if not os.path.isfile(target):
            raise RunFailed("no exported file at " + target)
        exported = self.workbook_rows(target)
        if exported != want["rows"]:
            raise RunFailed("exported %d rows, the search found %d" % (exported, want["rows"]))
        if program.poll() is not None:
            raise RunFailed("the program ended with %s during the run" % program.returncode)
        print("person run: %d recipes, %d lots, %d cassettes, %d rows found and exported; %d screenshots in %s"
              % (want["recipes"], want["lots"], want["cassettes"], want["rows"], self.step, self.args.shots))


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--program", required=True)
    p.add_argument("--folder", required=True)
    p.add_argument("--equipment", required=True)
    p.add_argument("--shots", required=True)
    args = p.parse_args()
    try:
        Person(args).run()
    except RunFailed as e:
        print("person run failed: %s" % e, file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
