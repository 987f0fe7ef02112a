#pragma once

// The longest a test waits for what it expects to happen: a signal, a page's
// own message, a file on disk, a server's reply. Only a wait for something
// broken runs into it; it is never what a test measures. A busy machine may
// take many times longer than an idle one, and this is far past that.
constexpr int kLastResortWaitMs = 180'000;
