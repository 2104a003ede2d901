// Test tool: waits for, or closes, a top-level X window of a process that carries a given title,
// such as a file dialog beside the main window.
//   kivo-x11-titled wait PID TITLE TIMEOUT_MS   exits 0 once such a window is viewable
//   kivo-x11-titled close PID TITLE             sends WM_DELETE_WINDOW as a window manager would
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

namespace {

// One item of a window property, or "" / -1 when absent.
std::string propertyText(Display* display, Window window, const char* name) {
  Atom atom = XInternAtom(display, name, True), type;
  int format;
  unsigned long count, remaining;
  unsigned char* data = nullptr;
  std::string text;
  if (atom != None &&
      XGetWindowProperty(display, window, atom, 0, 1024, False, AnyPropertyType, &type, &format,
                         &count, &remaining, &data) == Success &&
      data)
    text = format == 8 ? std::string(reinterpret_cast<char*>(data), count)
                       : std::to_string(*reinterpret_cast<unsigned long*>(data));
  if (data) XFree(data);
  return text;
}

Window findViewable(Display* display, const std::string& pid, const std::string& title) {
  Window root = DefaultRootWindow(display), parent, *children = nullptr, found = None;
  unsigned int count = 0;
  if (!XQueryTree(display, root, &root, &parent, &children, &count)) return None;
  for (unsigned int i = 0; i < count && found == None; ++i) {
    XWindowAttributes attributes;
    if (propertyText(display, children[i], "_NET_WM_PID") == pid &&
        propertyText(display, children[i], "_NET_WM_NAME") == title &&
        XGetWindowAttributes(display, children[i], &attributes) &&
        attributes.map_state == IsViewable)
      found = children[i];
  }
  if (children) XFree(children);
  return found;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) return 2;
  Display* display = XOpenDisplay(nullptr);
  if (!display) return 2;
  std::string command = argv[1], pid = argv[2], title = argv[3];
  if (command == "wait") {
    long waited = 0, timeout = argc > 4 ? std::atol(argv[4]) : 10000;
    while (findViewable(display, pid, title) == None) {
      if (waited >= timeout) return 1;
      usleep(50000);
      waited += 50;
    }
    return 0;
  }
  Window window = findViewable(display, pid, title);
  if (command != "close" || window == None) return 1;
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
  event.xclient.data.l[1] = CurrentTime;
  XSendEvent(display, window, False, NoEventMask, &event);
  XFlush(display);
  XCloseDisplay(display);
  return 0;
}
