#pragma once

// Starts the web engine's processes early with two hidden web views that
// live until release(), so the first real web view opens fast.
namespace WebViewPrewarmer {
void prewarm();
// Deletes the views; their pages must go before the web engine's profiles do.
void release();
int prewarmedViewCount();
} // namespace WebViewPrewarmer
