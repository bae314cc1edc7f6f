/*
 * The smallest window recorder that does the work Tallyday does at rest, in plain C: the yardstick
 * that bench/cpu-beside-sampler sets the whole program beside.
 *
 * It wakes when the root window's properties change (it selects them as the program does) and on a
 * five-second timer after its last sample. A change of the active window, or the timer, takes a
 * sample: the root's _NET_ACTIVE_WINDOW and the screen saver's idle time in one round trip, then
 * that window's _NET_WM_NAME, WM_NAME, WM_CLASS and _NET_WM_PID in another. When the window or its
 * title changed, the stretch that ended goes into the journal's own table (activity_event with its
 * start index and its unique external id index, as the program's migrations make it; WAL,
 * synchronous=NORMAL) as one "window" row in a transaction, through a statement prepared once.
 * Nothing else: no toolkit, no desktop entries, no recording policy. It runs until SIGTERM or
 * SIGINT and then prints how many times it woke, sampled and wrote a row.
 *
 * Usage: tallyday_bench_sampler DATABASE
 */
#include <xcb/screensaver.h>
#include <xcb/xcb.h>

#include <sqlite3.h>

#include <errno.h>
#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

static volatile sig_atomic_t stopping = 0;

static void on_signal(int signal)
{
    (void)signal;
    stopping = 1;
}

static xcb_atom_t intern(xcb_connection_t* c, const char* name)
{
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, (uint16_t)strlen(name), name), NULL);
    xcb_atom_t atom = reply ? reply->atom : XCB_ATOM_NONE;
    free(reply);
    return atom;
}

/* The value of a finished property request as text (bytes, NUL-terminated); NULL when absent. */
static char* property_text(xcb_connection_t* c, xcb_get_property_cookie_t cookie, int* length)
{
    xcb_get_property_reply_t* reply = xcb_get_property_reply(c, cookie, NULL);
    char* text = NULL;
    *length = 0;
    if (reply && reply->type != XCB_ATOM_NONE && reply->format == 8) {
        *length = xcb_get_property_value_length(reply);
        text = malloc((size_t)*length + 1);
        if (text) {
            memcpy(text, xcb_get_property_value(reply), (size_t)*length);
            text[*length] = '\0';
        }
    }
    free(reply);
    return text;
}

/* The stored form of a moment, as the journal writes it: "yyyy-MM-dd HH:mm:ss.zzz" in UTC. */
static void stored_date(const struct timespec* at, char* out, size_t size)
{
    struct tm utc;
    gmtime_r(&at->tv_sec, &utc);
    const size_t written = strftime(out, size, "%Y-%m-%d %H:%M:%S", &utc);
    snprintf(out + written, size - written, ".%03ld", at->tv_nsec / 1000000);
}

static long ms_between(const struct timespec* a, const struct timespec* b)
{
    return (b->tv_sec - a->tv_sec) * 1000 + (b->tv_nsec - a->tv_nsec) / 1000000;
}

/* Reads every event `next` has and says whether the root's active window changed among them. */
static int activation_among(
    xcb_connection_t* c, xcb_generic_event_t* (*next)(xcb_connection_t*), xcb_atom_t active_atom)
{
    int activated = 0;
    xcb_generic_event_t* event;
    while ((event = next(c))) {
        if ((event->response_type & 0x7f) == XCB_PROPERTY_NOTIFY
            && ((xcb_property_notify_event_t*)event)->atom == active_atom)
            activated = 1;
        free(event);
    }
    return activated;
}

static const char* const schema = "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL;"
                                  "CREATE TABLE IF NOT EXISTS \"activity_event\" (\"id\" INTEGER PRIMARY KEY AUTOINCREMENT, "
                                  "\"start\" DATETIME NOT NULL, \"end\" DATETIME NOT NULL, \"kind\" TEXT NOT NULL, "
                                  "\"appBundleID\" TEXT, \"appName\" TEXT, \"title\" TEXT, \"projectHint\" TEXT, \"externalID\" TEXT);"
                                  "CREATE INDEX IF NOT EXISTS \"activity_event_on_start\" ON \"activity_event\"(\"start\");"
                                  "CREATE UNIQUE INDEX IF NOT EXISTS \"activity_event_externalID\" ON \"activity_event\"(\"externalID\");";

int main(int argc, char** argv)
{
    if (argc < 2) {
        fprintf(stderr, "usage: %s DATABASE\n", argv[0]);
        return 2;
    }
    struct sigaction action;
    memset(&action, 0, sizeof action);
    action.sa_handler = on_signal;
    sigaction(SIGTERM, &action, NULL);
    sigaction(SIGINT, &action, NULL);

    int screen_number = 0;
    xcb_connection_t* c = xcb_connect(NULL, &screen_number);
    if (xcb_connection_has_error(c)) {
        fprintf(stderr, "no X display\n");
        return 1;
    }
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(c));
    for (int i = 0; i < screen_number && screens.rem; ++i)
        xcb_screen_next(&screens);
    const xcb_window_t root = screens.data->root;
    const xcb_atom_t active_atom = intern(c, "_NET_ACTIVE_WINDOW");
    const xcb_atom_t net_name_atom = intern(c, "_NET_WM_NAME");
    const xcb_atom_t pid_atom = intern(c, "_NET_WM_PID");
    const uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
    xcb_change_window_attributes(c, root, XCB_CW_EVENT_MASK, &mask);
    xcb_flush(c);

    sqlite3* db = NULL;
    if (sqlite3_open(argv[1], &db) != SQLITE_OK) {
        fprintf(stderr, "cannot open %s\n", argv[1]);
        return 1;
    }
    sqlite3_exec(db, schema, NULL, NULL, NULL);
    sqlite3_stmt* insert = NULL;
    sqlite3_prepare_v3(db,
        "INSERT OR IGNORE INTO \"activity_event\" (\"start\", \"end\", \"kind\", \"appBundleID\", \"appName\", "
        "\"title\", \"projectHint\", \"externalID\") VALUES (?, ?, 'window', ?, ?, ?, NULL, NULL)",
        -1, SQLITE_PREPARE_PERSISTENT, &insert, NULL);
    sqlite3_stmt* begin = NULL;
    sqlite3_stmt* commit = NULL;
    sqlite3_prepare_v3(db, "BEGIN", -1, SQLITE_PREPARE_PERSISTENT, &begin, NULL);
    sqlite3_prepare_v3(db, "COMMIT", -1, SQLITE_PREPARE_PERSISTENT, &commit, NULL);

    xcb_window_t last_window = XCB_WINDOW_NONE;
    char* last_title = NULL;
    char* last_class = NULL;
    struct timespec last_start;
    clock_gettime(CLOCK_REALTIME, &last_start);
    long wakes = 0, samples = 0, rows = 0;
    double idle_seconds = 0;
    struct pollfd fd = { xcb_get_file_descriptor(c), POLLIN, 0 };
    struct timespec next_tick;
    clock_gettime(CLOCK_MONOTONIC, &next_tick);
    int sample_now = 1;
    while (!stopping && !xcb_connection_has_error(c)) {
        /* Events that came in with a sample's replies are already read off the socket. */
        if (!sample_now)
            sample_now = activation_among(c, xcb_poll_for_queued_event, active_atom);
        if (!sample_now) {
            struct timespec now;
            clock_gettime(CLOCK_MONOTONIC, &now);
            const long wait = ms_between(&now, &next_tick);
            if (wait > 0) {
                const int ready = poll(&fd, 1, (int)wait);
                if (ready < 0 && errno == EINTR)
                    continue;
                ++wakes;
            }
            sample_now = activation_among(c, xcb_poll_for_event, active_atom);
            clock_gettime(CLOCK_MONOTONIC, &now);
            if (ms_between(&now, &next_tick) <= 0)
                sample_now = 1;
            if (!sample_now)
                continue;
        }
        sample_now = 0;
        ++samples;
        clock_gettime(CLOCK_MONOTONIC, &next_tick);
        next_tick.tv_sec += 5;

        const xcb_get_property_cookie_t active_cookie = xcb_get_property(c, 0, root, active_atom, XCB_ATOM_WINDOW, 0, 1);
        const xcb_screensaver_query_info_cookie_t idle_cookie = xcb_screensaver_query_info(c, root);
        xcb_get_property_reply_t* active = xcb_get_property_reply(c, active_cookie, NULL);
        xcb_window_t window = XCB_WINDOW_NONE;
        if (active && xcb_get_property_value_length(active) >= 4)
            window = *(xcb_window_t*)xcb_get_property_value(active);
        free(active);
        xcb_screensaver_query_info_reply_t* idle = xcb_screensaver_query_info_reply(c, idle_cookie, NULL);
        if (idle)
            idle_seconds = idle->ms_since_user_input / 1000.0;
        free(idle);

        char* title = NULL;
        char* class_name = NULL;
        long pid = 0;
        if (window != XCB_WINDOW_NONE) {
            const xcb_get_property_cookie_t net_name
                = xcb_get_property(c, 0, window, net_name_atom, XCB_GET_PROPERTY_TYPE_ANY, 0, 1024);
            const xcb_get_property_cookie_t name
                = xcb_get_property(c, 0, window, XCB_ATOM_WM_NAME, XCB_GET_PROPERTY_TYPE_ANY, 0, 1024);
            const xcb_get_property_cookie_t wm_class
                = xcb_get_property(c, 0, window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 0, 256);
            const xcb_get_property_cookie_t pid_cookie
                = xcb_get_property(c, 0, window, pid_atom, XCB_ATOM_CARDINAL, 0, 1);
            int length = 0;
            title = property_text(c, net_name, &length);
            char* old_name = property_text(c, name, &length);
            if (!title)
                title = old_name;
            else
                free(old_name);
            class_name = property_text(c, wm_class, &length);
            /* WM_CLASS is "instance\0class\0": keep the class. */
            if (class_name) {
                const size_t first = strlen(class_name);
                if ((int)first + 1 < length)
                    memmove(class_name, class_name + first + 1, strlen(class_name + first + 1) + 1);
            }
            xcb_get_property_reply_t* pid_reply = xcb_get_property_reply(c, pid_cookie, NULL);
            if (pid_reply && xcb_get_property_value_length(pid_reply) >= 4)
                pid = *(uint32_t*)xcb_get_property_value(pid_reply);
            free(pid_reply);
        }
        (void)pid;
        (void)idle_seconds;

        const int changed = window != last_window || (title == NULL) != (last_title == NULL)
            || (title && strcmp(title, last_title) != 0);
        if (changed) {
            struct timespec wall;
            clock_gettime(CLOCK_REALTIME, &wall);
            if (last_window != XCB_WINDOW_NONE) {
                char start[32], end[32];
                stored_date(&last_start, start, sizeof start);
                stored_date(&wall, end, sizeof end);
                sqlite3_step(begin);
                sqlite3_reset(begin);
                sqlite3_bind_text(insert, 1, start, -1, SQLITE_TRANSIENT);
                sqlite3_bind_text(insert, 2, end, -1, SQLITE_TRANSIENT);
                sqlite3_bind_text(insert, 3, last_class ? last_class : "", -1, SQLITE_TRANSIENT);
                sqlite3_bind_text(insert, 4, last_class ? last_class : "", -1, SQLITE_TRANSIENT);
                sqlite3_bind_text(insert, 5, last_title ? last_title : "", -1, SQLITE_TRANSIENT);
                if (sqlite3_step(insert) == SQLITE_DONE)
                    ++rows;
                sqlite3_reset(insert);
                sqlite3_step(commit);
                sqlite3_reset(commit);
            }
            last_window = window;
            last_start = wall;
            free(last_title);
            last_title = title;
            title = NULL;
            free(last_class);
            last_class = class_name;
            class_name = NULL;
        }
        free(title);
        free(class_name);
    }
    free(last_title);
    free(last_class);
    sqlite3_finalize(insert);
    sqlite3_finalize(begin);
    sqlite3_finalize(commit);
    sqlite3_close(db);
    xcb_disconnect(c);
    printf("wakes %ld samples %ld rows %ld\n", wakes, samples, rows);
    return 0;
}
