// A private X server for the tests of the real window, and the window
// manager's close request sent to a window on it.
#pragma once

#include <sys/types.h>

#include <string>

// Runs Xvfb for the life of the object. Xvfb picks a free display itself
// and says which once it accepts connections, so two tests starting at once
// never share a display and nobody connects before the server is ready.
class PrivateXServer {
public:
    PrivateXServer() = default;
    PrivateXServer(const PrivateXServer&) = delete;
    PrivateXServer& operator=(const PrivateXServer&) = delete;
    ~PrivateXServer();

    // Starts the server and sets DISPLAY to it; false with the reason in why
    // when there is no Xvfb or it does not come up.
    bool Start(std::string& why);
    const std::string& DisplayName() const { return display_; }

private:
    pid_t pid_ = -1;
    std::string display_;
};

// Sends WM_DELETE_WINDOW, what a window manager sends when the user clicks
// a window's close button, to the top-level window with this title on the
// display. False when there is no such window (or no X library).
bool XRequestClose(const std::string& display, const char* title);
