#pragma once

// Starts the web engine's processes early with two hidden web views that
// live for the rest of the process, so the first real web view opens fast.
namespace WebViewPrewarmer {
void prewarm();
int prewarmedViewCount();
} // namespace WebViewPrewarmer
