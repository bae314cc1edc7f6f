# Fills a Tallyday journal with heavy days (one event every 15 s) from Monday of this week to now,
# as bench/StatsBench builds them: seven applications, four projects, commits, tasks, agents.
# Used by bench/closed-window-memory.sh on a journal the program made. A second argument fills that
# many days before today instead (bench/export-stall: 18 days are about 100,000 rows, 174 about 1M).
import sqlite3, sys, random, datetime as dt
db = sqlite3.connect(sys.argv[1])
apps = ["com.microsoft.VSCode", "org.mozilla.firefox", "com.tinyspeck.slackmacgap", "org.gnome.Terminal",
        "com.google.Chrome", "us.zoom.xos", "org.libreoffice.calc"]
names = ["Code", "Firefox", "Slack", "Terminal", "Chrome", "Zoom", "Calc"]
projects = ["billing-api", "web", "ops", "design"]
r = random.Random(11)
now = dt.datetime.now(dt.timezone.utc)
today = now.replace(hour=0, minute=0, second=0, microsecond=0)
monday = today - dt.timedelta(days=int(sys.argv[2]) if len(sys.argv) > 2 else today.weekday())
fmt = lambda t: t.strftime("%Y-%m-%d %H:%M:%S.") + "%03d" % (t.microsecond // 1000)
rows = []
day = monday
while day <= today:
    app = 0
    for i in range(5760):
        at = day + dt.timedelta(seconds=15 * i)
        if at > now - dt.timedelta(minutes=2):
            break
        if r.randrange(6) == 0:
            app = r.randrange(len(apps))
        project = projects[r.randrange(4)] if app in (0, 3) else None
        kind, ext = "window", None
        if i % 97 == 0:
            kind, ext = "commit", "%s-%d" % (day.date(), i)
        elif i % 131 == 0:
            kind, ext = "task", "JIRA-%d-%s-%d" % (r.randrange(50), day.date(), i)
        elif i % 53 == 0:
            kind = "agent"
        end = at + dt.timedelta(seconds=15) if kind == "window" else at
        rows.append((fmt(at), fmt(end), kind, apps[app], names[app], "%s — 창 %d" % (names[app], r.randrange(40)), project, ext))
    day += dt.timedelta(days=1)
db.executemany('INSERT INTO activity_event ("start","end","kind","appBundleID","appName","title","projectHint","externalID") VALUES (?,?,?,?,?,?,?,?)', rows)
db.commit()
print(len(rows), "events from", monday.date())
