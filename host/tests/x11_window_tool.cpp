// Test tool: finds the top-level X window of a process by its _NET_WM_PID and reports or closes it
// the way a window manager would (WM_DELETE_WINDOW), so tests can act on the real window.
//   kivo-x11-window wait PID TIMEOUT_MS   exits 0 once the window is viewable, 1 on time-out
//   kivo-x11-window close PID             sends WM_DELETE_WINDOW; exits 1 when there is no window
//   kivo-x11-window state PID             prints "viewable", "hidden" or "none"
//   kivo-x11-window shot PID FILE.png     saves what the window shows as a PNG
//   kivo-x11-window position PID          prints the window's top-left corner on the screen
//   kivo-x11-window press PID X Y         presses the primary button at X,Y in the window
//   kivo-x11-window release PID DX DY     moves the pointer by DX,DY in small steps and releases
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// Windows of other programs come and go while the tree is read; a vanished one is simply skipped.
int ignoreErrors(Display*, XErrorEvent*) { return 0; }

long windowPid(Display* display, Window window) {
  Atom pidAtom = XInternAtom(display, "_NET_WM_PID", True);
  if (pidAtom == None) return -1;
  Atom type;
  int format;
  unsigned long count, remaining;
  unsigned char* data = nullptr;
  long pid = -1;
  if (XGetWindowProperty(display, window, pidAtom, 0, 1, False, XA_CARDINAL, &type, &format, &count,
                         &remaining, &data) == Success &&
      data && count == 1)
    pid = static_cast<long>(*reinterpret_cast<unsigned long*>(data));
  if (data) XFree(data);
  return pid;
}

// The process's top-level output window, preferring a viewable and then a larger one (GTK also
// maps small input-only helper windows, for example while a window is being moved).
Window findWindow(Display* display, long pid, bool& viewable) {
  Window root = DefaultRootWindow(display), parent, *children = nullptr;
  unsigned int count = 0;
  Window found = None;
  long foundArea = -1;
  viewable = false;
  if (!XQueryTree(display, root, &root, &parent, &children, &count)) return None;
  for (unsigned int i = 0; i < count; ++i) {
    XWindowAttributes attributes;
    if (windowPid(display, children[i]) != pid ||
        !XGetWindowAttributes(display, children[i], &attributes) ||
        attributes.c_class != InputOutput)
      continue;
    bool shown = attributes.map_state == IsViewable;
    long area = static_cast<long>(attributes.width) * attributes.height;
    if (found == None || (shown && !viewable) || (shown == viewable && area > foundArea)) {
      found = children[i];
      viewable = shown;
      foundArea = area;
    }
  }
  if (children) XFree(children);
  return found;
}

void sendDelete(Display* display, Window window) {
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
  event.xclient.data.l[1] = CurrentTime;
  XSendEvent(display, window, False, NoEventMask, &event);
  XFlush(display);
}

void screenPosition(Display* display, Window window, int& x, int& y) {
  Window child;
  XTranslateCoordinates(display, window, DefaultRootWindow(display), 0, 0, &x, &y, &child);
}

// Real pointer events through the XTEST extension, paced so the program sees each one.
void movePointer(Display* display, int x, int y) {
  XTestFakeMotionEvent(display, -1, x, y, CurrentTime);
  XFlush(display);
  usleep(30000);
}

void setButton(Display* display, bool down) {
  XTestFakeButtonEvent(display, 1, down ? True : False, CurrentTime);
  XFlush(display);
  usleep(30000);
}

void pressAt(Display* display, Window window, int x, int y) {
  int left, top;
  screenPosition(display, window, left, top);
  movePointer(display, left + x, top + y);
  setButton(display, true);
}

void moveAndRelease(Display* display, int dx, int dy) {
  Window root, child;
  int x, y, windowX, windowY;
  unsigned int mask;
  XQueryPointer(display, DefaultRootWindow(display), &root, &child, &x, &y, &windowX, &windowY,
                &mask);
  const int steps = 10;
  for (int i = 1; i <= steps; ++i) movePointer(display, x + dx * i / steps, y + dy * i / steps);
  setButton(display, false);
}

void putBigEndian(std::string& out, unsigned long value) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<char>(value >> shift));
}

void putChunk(std::string& out, const char* type, const std::string& data) {
  putBigEndian(out, data.size());
  std::string typed = std::string(type, 4) + data;
  out += typed;
  putBigEndian(out, crc32(0, reinterpret_cast<const Bytef*>(typed.data()), typed.size()));
}

// Writes the window's pixels as an 8-bit RGB PNG.
bool saveShot(Display* display, Window window, const char* file) {
  XWindowAttributes attributes;
  if (!XGetWindowAttributes(display, window, &attributes)) return false;
  XImage* image =
      XGetImage(display, window, 0, 0, attributes.width, attributes.height, AllPlanes, ZPixmap);
  if (!image) return false;
  std::string rows;
  for (int y = 0; y < image->height; ++y) {
    rows.push_back(0);  // no filter
    for (int x = 0; x < image->width; ++x) {
      unsigned long pixel = XGetPixel(image, x, y);
      rows.push_back(static_cast<char>((pixel & image->red_mask) >> 16));
      rows.push_back(static_cast<char>((pixel & image->green_mask) >> 8));
      rows.push_back(static_cast<char>(pixel & image->blue_mask));
    }
  }
  std::string header;
  putBigEndian(header, image->width);
  putBigEndian(header, image->height);
  header += std::string("\x08\x02\x00\x00\x00", 5);
  XDestroyImage(image);
  uLongf size = compressBound(rows.size());
  std::string packed(size, '\0');
  compress(reinterpret_cast<Bytef*>(packed.data()), &size,
           reinterpret_cast<const Bytef*>(rows.data()), rows.size());
  packed.resize(size);
  std::string png = "\x89PNG\r\n\x1a\n";
  putChunk(png, "IHDR", header);
  putChunk(png, "IDAT", packed);
  putChunk(png, "IEND", "");
  FILE* out = std::fopen(file, "wb");
  if (!out) return false;
  bool written = std::fwrite(png.data(), 1, png.size(), out) == png.size();
  return std::fclose(out) == 0 && written;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: kivo-x11-window wait|close|state PID [TIMEOUT_MS]\n");
    return 2;
  }
  XSetErrorHandler(ignoreErrors);
  Display* display = XOpenDisplay(nullptr);
  if (!display) {
    std::fprintf(stderr, "no display\n");
    return 2;
  }
  std::string command = argv[1];
  long pid = std::atol(argv[2]);
  bool viewable = false;
  if (command == "wait") {
    long timeout = argc > 3 ? std::atol(argv[3]) : 10000;
    for (long waited = 0; waited <= timeout; waited += 20) {
      if (findWindow(display, pid, viewable) != None && viewable) return 0;
      usleep(20000);
    }
    return 1;
  }
  Window window = findWindow(display, pid, viewable);
  if (command == "state") {
    std::puts(window == None ? "none" : viewable ? "viewable" : "hidden");
    return 0;
  }
  if (command == "position" && window != None) {
    int x, y;
    screenPosition(display, window, x, y);
    std::printf("%d %d\n", x, y);
    return 0;
  }
  if (command == "press" && window != None && argc > 4) {
    pressAt(display, window, std::atoi(argv[3]), std::atoi(argv[4]));
    return 0;
  }
  if (command == "release" && argc > 4) {
    moveAndRelease(display, std::atoi(argv[3]), std::atoi(argv[4]));
    return 0;
  }
  if (command == "shot") {
    return window != None && argc > 3 && saveShot(display, window, argv[3]) ? 0 : 1;
  }
  if (command == "close") {
    if (window == None) return 1;
    sendDelete(display, window);
    return 0;
  }
  return 2;
}
