// Starts one program on the X display and reports when its window was shown
// and what it cost until then:
//
//   startup_probe [--settle-ms N] -- PROGRAM [ARGS...]
//   -> "wall_ms=... cpu_ms=... hwm_kib=... rss_kib=..."
//
// wall_ms runs from just before the fork to the X server's MapNotify of the
// program's top-level window (found by its _NET_WM_PID); cpu_ms is the CPU
// time of all the program's threads at that moment (from schedstat, in ns,
// so it means something on a loaded machine where wall time wanders).
// hwm_kib is the peak resident size N ms after the window was shown (default
// 1000, time to paint and settle); then the program gets SIGTERM.
// PROBE_ANY_WINDOW=1 takes the first window mapped (for a program started
// through a wrapper such as strace) and signals the program that owns it;
// PROBE_SIGNAL=9 ends it at once (so that a wrapper's count stops there).

#include <xcb/xcb.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fstream>
#include <poll.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

double nowMs()
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// CPU time of every thread of the process, in ms.
double cpuMs(pid_t pid)
{
    const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
    DIR* d = opendir(tasks.c_str());
    if (!d)
        return -1;
    double ns = 0;
    while (dirent* e = readdir(d)) {
        if (e->d_name[0] == '.')
            continue;
        std::ifstream f(tasks + "/" + e->d_name + "/schedstat");
        double run = 0;
        if (f >> run)
            ns += run;
    }
    closedir(d);
    return ns / 1e6;
}

long statusKib(pid_t pid, const char* key)
{
    std::ifstream f("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    const size_t n = std::strlen(key);
    while (std::getline(f, line))
        if (line.compare(0, n, key) == 0)
            return std::strtol(line.c_str() + n + 1, nullptr, 10);
    return -1;
}

xcb_atom_t atom(xcb_connection_t* c, const char* name)
{
    xcb_intern_atom_reply_t* r = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, std::strlen(name), name), nullptr);
    const xcb_atom_t a = r ? r->atom : xcb_atom_t(XCB_ATOM_NONE);
    std::free(r);
    return a;
}

// The _NET_WM_PID of a window, or -1.
long windowPid(xcb_connection_t* c, xcb_window_t w, xcb_atom_t pidAtom)
{
    xcb_get_property_reply_t* r =
        xcb_get_property_reply(c, xcb_get_property(c, 0, w, pidAtom, XCB_ATOM_CARDINAL, 0, 1), nullptr);
    long pid = -1;
    if (r && xcb_get_property_value_length(r) == 4)
        pid = *static_cast<const uint32_t*>(xcb_get_property_value(r));
    std::free(r);
    return pid;
}

} // namespace

int main(int argc, char** argv)
{
    int settleMs = 1000;
    // With a wrapper (strace, valgrind) the window's pid is not the child's.
    const bool anyWindow = getenv("PROBE_ANY_WINDOW") != nullptr;
    int i = 1;
    for (; i < argc && std::strcmp(argv[i], "--") != 0; ++i)
        if (std::strcmp(argv[i], "--settle-ms") == 0 && i + 1 < argc)
            settleMs = std::atoi(argv[++i]);
    if (i + 1 >= argc) {
        std::fprintf(stderr, "usage: startup_probe [--settle-ms N] -- PROGRAM [ARGS...]\n");
        return 2;
    }
    char** command = argv + i + 1;

    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(c)) {
        std::fprintf(stderr, "startup_probe: cannot open the display\n");
        return 1;
    }
    xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    xcb_change_window_attributes(c, screen->root, XCB_CW_EVENT_MASK, &mask);
    const xcb_atom_t pidAtom = atom(c, "_NET_WM_PID");
    xcb_flush(c);

    const double t0 = nowMs();
    const pid_t child = fork();
    if (child == 0) {
        execvp(command[0], command);
        std::perror(command[0]);
        _exit(127);
    }

    double shownAt = -1, cpuAtShown = -1;
    pid_t owner = child;
    pollfd p{xcb_get_file_descriptor(c), POLLIN, 0};
    while (shownAt < 0) {
        if (nowMs() - t0 > 120000) {
            std::fprintf(stderr, "startup_probe: no window within 120 s\n");
            kill(child, SIGKILL);
            return 1;
        }
        int status;
        if (waitpid(child, &status, WNOHANG) == child) {
            std::fprintf(stderr, "startup_probe: the program ended before showing a window\n");
            return 1;
        }
        poll(&p, 1, 100);
        while (xcb_generic_event_t* e = xcb_poll_for_event(c)) {
            if ((e->response_type & 0x7F) == XCB_MAP_NOTIFY && shownAt < 0) {
                const double at = nowMs();
                const double cpu = cpuMs(child);
                auto* m = reinterpret_cast<xcb_map_notify_event_t*>(e);
                const long pid = windowPid(c, m->window, pidAtom);
                if (anyWindow ? !m->override_redirect : pid == child) {
                    shownAt = at;
                    cpuAtShown = cpu;
                    if (anyWindow && pid > 0)
                        owner = pid_t(pid);
                }
            }
            std::free(e);
        }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(settleMs));
    const long hwm = statusKib(child, "VmHWM:");
    const long rss = statusKib(child, "VmRSS:");
    const char* sig = getenv("PROBE_SIGNAL");
    kill(owner, sig ? std::atoi(sig) : SIGTERM);
    int status;
    const double killedAt = nowMs();
    while (waitpid(child, &status, WNOHANG) != child) {
        if (nowMs() - killedAt > 20000) {
            kill(child, SIGKILL);
            waitpid(child, &status, 0);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    std::printf("wall_ms=%.1f cpu_ms=%.1f hwm_kib=%ld rss_kib=%ld\n", shownAt - t0, cpuAtShown, hwm, rss);
    xcb_disconnect(c);
    return 0;
}
