#pragma once
// A silent abort ends the running operation after its failure has already been
// reported. It unwinds to the nearest event boundary, where it is swallowed
// without any message. Use it only on failure paths, never for control flow.

#include <exception>
#include <utility>

struct SilentAbort final : std::exception {
    const char* what() const noexcept override { return "silent abort"; }
};

// Runs an event handler body; a silent abort inside it ends the handler quietly.
// Returns false when the body was aborted.
template <class F>
bool RunQuietly(F&& body)
{
    try {
        std::forward<F>(body)();
        return true;
    } catch (const SilentAbort&) {
        return false;
    }
}
