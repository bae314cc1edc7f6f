# Fills a Tallyday journal with heavy days, as bench/StatsBench builds them: seven applications, four
# projects, commits, tasks, agents.
#   heavy-journal.py JOURNAL            one event every 15 s from Monday of this week to now
#   heavy-journal.py JOURNAL DAYS       the same from that many days before today (bench/export-stall:
#                                       18 days are about 100,000 rows, 174 about 1M; rows older than
#                                       the 30 days kept go at the program's first start)
#   heavy-journal.py JOURNAL --rows N   N rows spread evenly over the 30 days the program keeps, up to
#                                       now, so that every row stays (bench/page-click and
#                                       bench/closed-window-memory.sh: 100,000 rows are about 3,300 a
#                                       day, 1M about 33,000, every day of the last two weeks full)
import sqlite3, sys, random, datetime as dt
db = sqlite3.connect(sys.argv[1])
apps = ["com.microsoft.VSCode", "org.mozilla.firefox", "com.tinyspeck.slackmacgap", "org.gnome.Terminal",
        "com.google.Chrome", "us.zoom.xos", "org.libreoffice.calc"]
names = ["Code", "Firefox", "Slack", "Terminal", "Chrome", "Zoom", "Calc"]
projects = ["billing-api", "web", "ops", "design"]
r = random.Random(11)
now = dt.datetime.now(dt.timezone.utc)
today = now.replace(hour=0, minute=0, second=0, microsecond=0)
last = now - dt.timedelta(minutes=2)
if len(sys.argv) > 3 and sys.argv[2] == "--rows":
    count = int(sys.argv[3])
    # An hour inside the thirty days, so that the start's purge keeps the oldest row.
    first = now - dt.timedelta(days=30) + dt.timedelta(hours=1)
    step = (last - first) / count
    moments = (first + step * i for i in range(count))
else:
    monday = today - dt.timedelta(days=int(sys.argv[2]) if len(sys.argv) > 2 else today.weekday())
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
print(total, "events in the journal,", todays, "of them since midnight UTC")
