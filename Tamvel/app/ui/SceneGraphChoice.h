#pragma once

namespace SceneGraphChoice {

// Web views are drawn through Qt Quick, and while one is shown its window is
// composed whole through OpenGL at every repaint, a one-line label's too.
// Where OpenGL is drawn by the processor, that full-window draw costs more
// than the repaint itself, every second the autosave countdown ticks; Qt
// Quick's software renderer then repaints only what changed. Call once the
// application object exists and before any web view is made.
void chooseForRenderer();

// True when OpenGL here is drawn by the processor (llvmpipe and kin).
bool openGLIsSoftware();

} // namespace SceneGraphChoice
