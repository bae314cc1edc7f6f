/*
 * An independent probe of a program's window thread, for bench/page-click: every millisecond it
 * reads, from /proc, which system call the thread is in. A thread that turns its event loop waits
 * in poll() between events; one that stands still is running or waits in some other call. Each
 * stretch of more than 10 ms spent outside poll() is printed when it ends, as "END LENGTH" (the end
 * on the monotonic clock in seconds, as QT_MESSAGE_PATTERN's %{time boot} stamps the program's log,
 * and the length in ms), until SIGTERM or SIGINT, or until the thread is gone. A stretch still open
 * then (a thread held until its program's exit) is printed too, ending when the probe last saw the
 * thread. It asks nothing of the program, so it sees a stretch whatever the program's own timers do
 * meanwhile.
 *
 * Usage: tallyday_bench_stall_probe PID [THREAD]   (the thread defaults to the main one, PID itself)
 */
#define _GNU_SOURCE
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

static volatile sig_atomic_t stopping = 0;

static void on_signal(int signal)
{
    (void)signal;
    stopping = 1;
}

static double now_seconds(void)
{
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return (double)now.tv_sec + (double)now.tv_nsec / 1e9;
}

/* Whether the thread waits in poll() or ppoll(), the calls an event loop waits in; -1 when gone. */
static int waits_in_poll(int fd)
{
    char text[64];
    const ssize_t length = pread(fd, text, sizeof text - 1, 0);
    if (length <= 0)
        return -1;
    text[length] = '\0';
    if (strncmp(text, "running", 7) == 0)
        return 0;
    const long call = strtol(text, NULL, 10);
    return call == SYS_poll || call == SYS_ppoll;
}

int main(int argc, char** argv)
{
    if (argc < 2) {
        fprintf(stderr, "usage: %s PID [THREAD]\n", argv[0]);
        return 2;
    }
    const char* thread = argc > 2 ? argv[2] : argv[1];
    char path[128];
    snprintf(path, sizeof path, "/proc/%s/task/%s/syscall", argv[1], thread);
    const int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        fprintf(stderr, "cannot read %s: %s\n", path, strerror(errno));
        return 1;
    }
    struct sigaction action;
    memset(&action, 0, sizeof action);
    action.sa_handler = on_signal;
    sigaction(SIGTERM, &action, NULL);
    sigaction(SIGINT, &action, NULL);
    setvbuf(stdout, NULL, _IOLBF, 0);

    double busy_since = -1;
    double last_seen = -1;
    const struct timespec interval = { 0, 1000000 };
    while (!stopping) {
        const int waiting = waits_in_poll(fd);
        if (waiting < 0)
            break;
        const double now = now_seconds();
        last_seen = now;
        if (!waiting && busy_since < 0)
            busy_since = now;
        if (waiting && busy_since >= 0) {
            const double length = (now - busy_since) * 1000.0;
            if (length > 10)
                printf("%.6f %.1f\n", now, length);
            busy_since = -1;
        }
        nanosleep(&interval, NULL);
    }
    /* A thread that never waited again before it ended (or before the probe was stopped) was held
     * until then: that stretch counts as much as one that ends in poll(). */
    if (busy_since >= 0 && (last_seen - busy_since) * 1000.0 > 10)
        printf("%.6f %.1f\n", last_seen, (last_seen - busy_since) * 1000.0);
    close(fd);
    return 0;
}
