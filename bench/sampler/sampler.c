/*
 * The smallest window sampler that records what Tallyday records of the front window: the yardstick
 * that bench/cpu-beside-sampler measures the whole program's CPU time against.
 *
 * Every interval (one second unless told otherwise) it reads the root's _NET_ACTIVE_WINDOW, that
 * window's _NET_WM_NAME (WM_NAME when it has none) and WM_CLASS over one xcb connection, the three
 * window properties in one round trip, and inserts a row into an SQLite database in WAL mode when
 * the window or its title changed since the last row. Nothing else: no event selection, no
 * desktop entries, no idle time, no toolkit. It runs until SIGTERM or SIGINT and then prints how
 * many samples it took and rows it wrote.
 *
 * Usage: tallyday_bench_sampler DATABASE [SECONDS]
 */
#include <xcb/xcb.h>

#include <sqlite3.h>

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

int main(int argc, char** argv)
{
    if (argc < 2) {
        fprintf(stderr, "usage: %s DATABASE [SECONDS]\n", argv[0]);
        return 2;
    }
    const long seconds = argc > 2 ? atol(argv[2]) : 1;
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

    sqlite3* db = NULL;
    if (sqlite3_open(argv[1], &db) != SQLITE_OK) {
        fprintf(stderr, "cannot open %s\n", argv[1]);
        return 1;
    }
    sqlite3_exec(db, "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL;"
                     "CREATE TABLE IF NOT EXISTS sample (at REAL, window INTEGER, class TEXT, title TEXT);",
        NULL, NULL, NULL);
    sqlite3_stmt* insert = NULL;
    sqlite3_prepare_v2(db, "INSERT INTO sample VALUES (?, ?, ?, ?)", -1, &insert, NULL);

    xcb_window_t last_window = XCB_WINDOW_NONE;
    char* last_title = NULL;
    long samples = 0, rows = 0;
    struct timespec next;
    clock_gettime(CLOCK_MONOTONIC, &next);
    while (!stopping && !xcb_connection_has_error(c)) {
        ++samples;
        xcb_get_property_reply_t* active = xcb_get_property_reply(
            c, xcb_get_property(c, 0, root, active_atom, XCB_ATOM_WINDOW, 0, 1), NULL);
        xcb_window_t window = XCB_WINDOW_NONE;
        if (active && xcb_get_property_value_length(active) >= 4)
            window = *(xcb_window_t*)xcb_get_property_value(active);
        free(active);

        char* title = NULL;
        char* class_name = NULL;
        if (window != XCB_WINDOW_NONE) {
            const xcb_get_property_cookie_t net_name
                = xcb_get_property(c, 0, window, net_name_atom, XCB_GET_PROPERTY_TYPE_ANY, 0, 1024);
            const xcb_get_property_cookie_t name
                = xcb_get_property(c, 0, window, XCB_ATOM_WM_NAME, XCB_GET_PROPERTY_TYPE_ANY, 0, 1024);
            const xcb_get_property_cookie_t wm_class
                = xcb_get_property(c, 0, window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 0, 256);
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
        }

        const int changed = window != last_window
            || (title == NULL) != (last_title == NULL) || (title && strcmp(title, last_title) != 0);
        if (changed) {
            struct timespec wall;
            clock_gettime(CLOCK_REALTIME, &wall);
            sqlite3_bind_double(insert, 1, (double)wall.tv_sec + wall.tv_nsec / 1e9);
            sqlite3_bind_int64(insert, 2, (sqlite3_int64)window);
            sqlite3_bind_text(insert, 3, class_name ? class_name : "", -1, SQLITE_TRANSIENT);
            sqlite3_bind_text(insert, 4, title ? title : "", -1, SQLITE_TRANSIENT);
            if (sqlite3_step(insert) == SQLITE_DONE)
                ++rows;
            sqlite3_reset(insert);
            last_window = window;
            free(last_title);
            last_title = title;
            title = NULL;
        }
        free(title);
        free(class_name);

        next.tv_sec += seconds;
        while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &next, NULL) != 0 && !stopping) { }
    }
    free(last_title);
    sqlite3_finalize(insert);
    sqlite3_close(db);
    xcb_disconnect(c);
    printf("samples %ld rows %ld\n", samples, rows);
    return 0;
}
