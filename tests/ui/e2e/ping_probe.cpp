// Measures how long a window keeps the user waiting: sends it one
// _NET_WM_PING after the other, as a window manager does to find a frozen
// window, and times each answer. A Qt window answers on its GUI thread, so
// the longest wait is the longest gap between events it handled.
//
//   quarn_ping_probe WINDOW SECONDS
//
// WINDOW is the X window id (decimal or 0x hex, as xdotool prints it). Runs
// for SECONDS, or until SIGTERM or SIGINT, then prints one line:
//   pings N answered M longest L ms median D ms
// A ping still unanswered at the end counts with the time it has waited.
// Exit status: 0 when at least one ping was answered, 1 otherwise, 2 on a
// usage or connection error.
#include <poll.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

namespace {

std::atomic<bool> stopAsked{false};

void askStop(int) { stopAsked = true; }

xcb_atom_t atom(xcb_connection_t* connection, const char* name) {
    const xcb_intern_atom_cookie_t cookie =
        xcb_intern_atom(connection, 0, static_cast<std::uint16_t>(std::strlen(name)), name);
    std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> reply(
        xcb_intern_atom_reply(connection, cookie, nullptr), &std::free);
    return reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s WINDOW SECONDS\n", argv[0]);
        return 2;
    }
    const auto window = static_cast<xcb_window_t>(std::strtoul(argv[1], nullptr, 0));
    const double seconds = std::strtod(argv[2], nullptr);
    std::signal(SIGTERM, askStop);
    std::signal(SIGINT, askStop);

    int screenNumber = 0;
    xcb_connection_t* connection = xcb_connect(nullptr, &screenNumber);
    if (xcb_connection_has_error(connection)) {
        std::fprintf(stderr, "cannot connect to the X server\n");
        return 2;
    }
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(connection));
    for (int i = 0; i < screenNumber; ++i)
        xcb_screen_next(&screens);
    const xcb_window_t root = screens.data->root;
    const xcb_atom_t protocols = atom(connection, "WM_PROTOCOLS");
    const xcb_atom_t ping = atom(connection, "_NET_WM_PING");
    // The answer goes to the root window: Qt sends it to whoever watches the
    // root's structure or redirects its children.
    const std::uint32_t mask = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
    xcb_change_window_attributes(connection, root, XCB_CW_EVENT_MASK, &mask);

    using Clock = std::chrono::steady_clock;
    const auto end = Clock::now() + std::chrono::duration<double>(seconds);
    std::vector<double> waits;
    std::uint32_t serial = 0;
    int answered = 0;
    bool waiting = false;
    Clock::time_point sent;
    pollfd descriptor{xcb_get_file_descriptor(connection), POLLIN, 0};

    while (!stopAsked && Clock::now() < end && !xcb_connection_has_error(connection)) {
        if (!waiting) {
            xcb_client_message_event_t event{};
            event.response_type = XCB_CLIENT_MESSAGE;
            event.format = 32;
            event.window = window;
            event.type = protocols;
            event.data.data32[0] = ping;
            event.data.data32[1] = ++serial;
            event.data.data32[2] = window;
            xcb_send_event(connection, 0, window, XCB_EVENT_MASK_NO_EVENT,
                           reinterpret_cast<const char*>(&event));
            xcb_flush(connection);
            sent = Clock::now();
            waiting = true;
        }
        poll(&descriptor, 1, 20);
        while (xcb_generic_event_t* raw = xcb_poll_for_event(connection)) {
            std::unique_ptr<xcb_generic_event_t, decltype(&std::free)> event(raw, &std::free);
            if ((raw->response_type & 0x7f) != XCB_CLIENT_MESSAGE)
                continue;
            const auto* message = reinterpret_cast<const xcb_client_message_event_t*>(raw);
            if (waiting && message->type == protocols && message->data.data32[0] == ping &&
                message->data.data32[1] == serial) {
                waits.push_back(
                    std::chrono::duration<double, std::milli>(Clock::now() - sent).count());
                ++answered;
                waiting = false;
            }
        }
        if (!waiting)  // a breath between pings, as a window manager leaves
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    if (waiting)
        waits.push_back(std::chrono::duration<double, std::milli>(Clock::now() - sent).count());
    xcb_disconnect(connection);

    std::sort(waits.begin(), waits.end());
    const double longest = waits.empty() ? 0 : waits.back();
    const double median = waits.empty() ? 0 : waits[waits.size() / 2];
    std::printf("pings %u answered %d longest %.1f ms median %.1f ms\n", serial, answered, longest,
                median);
    return answered > 0 ? 0 : 1;
}
