// A private Xvfb server for the window tests, and a window manager's close request to a window on it.
#include "x_server.h"

#include <X11/Xlib.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>

namespace {

// Runs an Xvfb process for the window tests and asks a window on a display to close. Start forks
// the server and learns its display number through a pipe, then publishes it in DISPLAY for
// clients opened later. XRequestClose works apart from that object: it opens its own short
// connection through Xlib functions loaded at run time, finds the window by title and sends it one
// message.
constexpr char XVFB[] = "/usr/bin/Xvfb";
constexpr int READY_PATIENCE_MS = 60000;   // a loaded machine may take a while; a dead server ends it at once

}  // namespace

PrivateXServer::~PrivateXServer()
{
    // kill with -1 or 0 would signal many processes instead of one. Waiting afterwards reaps the
    // child, so no zombie stays behind.
    if (pid_ > 0) {
        kill(pid_, SIGTERM);
        waitpid(pid_, nullptr, 0);
    }
}

bool PrivateXServer::Start(std::string& why)
{
    if (!std::filesystem::exists(XVFB)) {
        why = "no Xvfb binary";
        return false;
    }
    int fds[2];
    if (pipe(fds) != 0) {
        why = "no pipe for Xvfb";
        return false;
    }
    pid_ = fork();
    if (pid_ == 0) {
        close(fds[0]);
        const int null = open("/dev/null", O_WRONLY);
        if (null >= 0) {
            dup2(null, 1);
            dup2(null, 2);
        }
        // A descriptor from pipe stays open across exec, so this number is still valid inside the
        // server.
        const std::string fd = std::to_string(fds[1]);
        execl(XVFB, XVFB, "-displayfd", fd.c_str(), "-screen", "0", "640x480x24", "-nolisten", "tcp",
              static_cast<char*>(nullptr));
        // Reached only when execl fails. _exit keeps the child from running the exit handlers it
        // shares with the test process.
        _exit(127);
    }
    // While the parent held this end, read would never see the pipe close, and a dead server would
    // cost the whole patience.
    close(fds[1]);
    if (pid_ < 0) {
        close(fds[0]);
        why = "cannot fork for Xvfb";
        return false;
    }
    // The server writes its display number, and a newline, once it listens;
    // the pipe closes without one when it fails.
    std::string number;
    pollfd p{fds[0], POLLIN, 0};
    // The number may arrive in pieces, so reading goes on until the newline; the patience applies
    // to each wait, not to the sum. "99" and a newline give the display ":99".
    while (number.find('\n') == std::string::npos && poll(&p, 1, READY_PATIENCE_MS) > 0) {
        char buffer[16];
        const ssize_t n = read(fds[0], buffer, sizeof buffer);
        if (n <= 0) break;
        number.append(buffer, size_t(n));
    }
    close(fds[0]);
    if (number.find('\n') == std::string::npos) {
        why = "Xvfb did not start";
        // pid_ stays set, so the destructor still ends a server that hangs.
        return false;
    }
    display_ = ":" + number.substr(0, number.find('\n'));
    setenv("DISPLAY", display_.c_str(), 1);
    return true;
}

namespace {

// The few Xlib calls the close request needs, from the library SDL loads too.
struct XLib {
    // decltype takes only the type from the header, so the program needs no link to the library.
    decltype(&XOpenDisplay) openDisplay = nullptr;
    decltype(&XCloseDisplay) closeDisplay = nullptr;
    decltype(&XDefaultRootWindow) rootWindow = nullptr;
    decltype(&XQueryTree) queryTree = nullptr;
    decltype(&XFetchName) fetchName = nullptr;
    decltype(&XFree) free = nullptr;
    decltype(&XInternAtom) internAtom = nullptr;
    decltype(&XSendEvent) sendEvent = nullptr;
    decltype(&XFlush) flush = nullptr;
    bool ok = false;
};

const XLib& X()
{
    // Loaded once, at the first call. The library is never closed, because these pointers stay in
    // use until the process ends.
    static const XLib x = [] {
        XLib l;
        void* lib = dlopen("libX11.so.6", RTLD_NOW);
        if (!lib) return l;
        l.openDisplay = reinterpret_cast<decltype(l.openDisplay)>(dlsym(lib, "XOpenDisplay"));
        l.closeDisplay = reinterpret_cast<decltype(l.closeDisplay)>(dlsym(lib, "XCloseDisplay"));
        l.rootWindow = reinterpret_cast<decltype(l.rootWindow)>(dlsym(lib, "XDefaultRootWindow"));
        l.queryTree = reinterpret_cast<decltype(l.queryTree)>(dlsym(lib, "XQueryTree"));
        l.fetchName = reinterpret_cast<decltype(l.fetchName)>(dlsym(lib, "XFetchName"));
        l.free = reinterpret_cast<decltype(l.free)>(dlsym(lib, "XFree"));
        l.internAtom = reinterpret_cast<decltype(l.internAtom)>(dlsym(lib, "XInternAtom"));
        l.sendEvent = reinterpret_cast<decltype(l.sendEvent)>(dlsym(lib, "XSendEvent"));
        l.flush = reinterpret_cast<decltype(l.flush)>(dlsym(lib, "XFlush"));
        l.ok = l.openDisplay && l.closeDisplay && l.rootWindow && l.queryTree && l.fetchName && l.free &&
               l.internAtom && l.sendEvent && l.flush;
        return l;
    }();
    return x;
}

}  // namespace

bool XRequestClose(const std::string& display, const char* title)
{
    const XLib& x = X();
    if (!x.ok) return false;
    ::Display* d = x.openDisplay(display.c_str());
    if (!d) return false;
    ::Window root = x.rootWindow(d), parent = 0, *children = nullptr, target = 0;
    unsigned count = 0;
    // Only direct children of the root are searched, which is where top-level windows sit unless a
    // window manager puts them into frames.
    if (x.queryTree(d, root, &root, &parent, &children, &count)) {
        for (unsigned i = 0; i < count && !target; ++i) {
            char* name = nullptr;
            if (x.fetchName(d, children[i], &name) && name) {
                if (std::strcmp(name, title) == 0) target = children[i];
                x.free(name);
            }
        }
        if (children) x.free(children);
    }
    if (target) {
        XEvent e{};
        e.xclient.type = ClientMessage;
        e.xclient.window = target;
        e.xclient.message_type = x.internAtom(d, "WM_PROTOCOLS", False);
        e.xclient.format = 32;
        e.xclient.data.l[0] = long(x.internAtom(d, "WM_DELETE_WINDOW", False));
        e.xclient.data.l[1] = CurrentTime;
        x.sendEvent(d, target, False, NoEventMask, &e);
        x.flush(d);
    }
    x.closeDisplay(d);
    // True means a matching window was found and the request sent, not that the window has closed.
    return target != 0;
}
