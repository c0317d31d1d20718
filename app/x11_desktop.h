// The few X11 requests the window makes beside Qt, for what Qt offers no call.
//
// Every function does nothing, or answers false, when the application does not run on an
// X11 display (Wayland, the offscreen platform). Call on the GUI thread.
#pragma once

class QWidget;

namespace tarvo {

// True when the application runs on an X11 display.
[[nodiscard]] bool OnX11();

// Empties the X11 title properties (WM_NAME, _NET_WM_NAME) of the top-level `window`, which
// Qt fills with the application's name when the title is empty. Creates the native window
// if it does not exist yet; Qt writes them again only when the title is set.
void ClearX11Caption(QWidget& window);

// True when a compositing manager runs on the screen of the top-level `window`: it owns the
// selection _NET_WM_CM_S<screen number>.
[[nodiscard]] bool X11CompositorRunning(QWidget& window);

// Restacks the top-level `lower`, which bypasses the window manager, directly beneath the
// outermost window of the top-level `upper` (its frame, where a window manager gave it one).
void StackBelowOnX11(QWidget& lower, QWidget& upper);

}  // namespace tarvo
