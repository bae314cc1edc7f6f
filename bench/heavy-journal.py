#!/usr/bin/env python3
"""Fills a Tallyday journal with heavy days, as bench/StatsBench builds them: seven applications, four
projects, commits, tasks, agents. The journal must be one the program made (it has its tables).

  heavy-journal.py JOURNAL            one event every 15 s from Monday of this week to now
                                      (bench/closed-window-memory.sh, on a journal the program made)
  heavy-journal.py JOURNAL DAYS       the same from that many days before today (bench/export-stall:
                                      18 days are about 100,000 rows, 174 about 1M; rows older than
                                      the 30 days kept go at the program's first start)
  heavy-journal.py JOURNAL --rows N   N rows spread evenly over the 30 days the program keeps, up to
                                      now, so that every row stays (bench/page-click and
                                      bench/closed-window-memory.sh: 100,000 rows are about 3,300 a
                                      day, 1M about 33,000, every day of the last two weeks full)

Days (today, Monday) are local days, as the program counts them."""
import argparse, os, sqlite3, random, urllib.parse, datetime as dt


def positive(text):
    value = int(text)
    if value <= 0:
        raise argparse.ArgumentTypeError("a positive number, not %s" % text)
    return value


def days(text):
    value = int(text)
    if value < 0:
        raise argparse.ArgumentTypeError("a number of days, 0 or more, not %s" % text)
    return value


parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0],
                                 epilog=__doc__.split("\n\n", 1)[1],
                                 formatter_class=argparse.RawDescriptionHelpFormatter)
parser.add_argument("journal", help="the journal (tallyday.sqlite) to fill")
parser.add_argument("days", nargs="?", type=days, help="start this many days before today (default: Monday)")
parser.add_argument("--rows", type=positive, help="this many rows over the 30 days kept")
options = parser.parse_args()
if options.rows is not None and options.days is not None:
    parser.error("give DAYS or --rows, not both")
if not os.path.isfile(options.journal):
    parser.error("no journal at %s (start the program once to make it)" % options.journal)
# Opened for writing only, never made: a mistyped path is no new empty database.
db = sqlite3.connect("file:%s?mode=rw" % urllib.parse.quote(os.path.abspath(options.journal)), uri=True)
if not db.execute("SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = 'activity_event'").fetchone():
    parser.error("%s is no Tallyday journal (it has no activity_event table)" % options.journal)
apps = ["com.microsoft.VSCode", "org.mozilla.firefox", "com.tinyspeck.slackmacgap", "org.gnome.Terminal",
        "com.google.Chrome", "us.zoom.xos", "org.libreoffice.calc"]
names = ["Code", "Firefox", "Slack", "Terminal", "Chrome", "Zoom", "Calc"]
projects = ["billing-api", "web", "ops", "design"]
r = random.Random(11)
utc = dt.timezone.utc
now = dt.datetime.now(utc)
# Local midnight, in UTC: the day the program counts as today.
local_today = dt.datetime.now().date()
today = dt.datetime.combine(local_today, dt.time()).astimezone().astimezone(utc)
last = now - dt.timedelta(minutes=2)
if options.rows is not None:
    count = options.rows
    # An hour inside the thirty days, so that the start's purge keeps the oldest row.
    first = now - dt.timedelta(days=30) + dt.timedelta(hours=1)
    step = (last - first) / count
    moments = (first + step * i for i in range(count))
else:
    back = options.days if options.days is not None else local_today.weekday()
    monday = dt.datetime.combine(local_today - dt.timedelta(days=back), dt.time()).astimezone().astimezone(utc)
    step = dt.timedelta(seconds=15)
    moments = (monday + step * i for i in range(int((last - monday) / step) + 1))
fmt = lambda t: t.strftime("%Y-%m-%d %H:%M:%S.") + "%03d" % (t.microsecond // 1000)
rows = []
app = 0
for i, at in enumerate(moments):
    if r.randrange(6) == 0:
        app = r.randrange(len(apps))
    project = projects[r.randrange(4)] if app in (0, 3) else None
    kind, ext = "window", None
    if i % 97 == 0:
        kind, ext = "commit", "%s-%d" % (at.date(), i)
    elif i % 131 == 0:
        kind, ext = "task", "JIRA-%d-%s-%d" % (r.randrange(50), at.date(), i)
    elif i % 53 == 0:
        kind = "agent"
    end = at + step if kind == "window" else at
    rows.append((fmt(at), fmt(end), kind, apps[app], names[app], "%s — 창 %d" % (names[app], r.randrange(40)), project, ext))
    if len(rows) == 100000:
        db.executemany('INSERT INTO activity_event ("start","end","kind","appBundleID","appName","title","projectHint","externalID") VALUES (?,?,?,?,?,?,?,?)', rows)
        rows.clear()
db.executemany('INSERT INTO activity_event ("start","end","kind","appBundleID","appName","title","projectHint","externalID") VALUES (?,?,?,?,?,?,?,?)', rows)
db.commit()
since = today.strftime("%Y-%m-%d %H:%M:%S")
total = db.execute("SELECT count(*) FROM activity_event").fetchone()[0]
todays = db.execute("SELECT count(*) FROM activity_event WHERE start >= ?", (since,)).fetchone()[0]
print(total, "events in the journal,", todays, "of them since local midnight")
