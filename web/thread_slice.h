#pragma once

#include <chrono>
#include <optional>

// How long the kernel lets a thread run before others may take its core. Since Linux 6.12
// (the EEVDF scheduler) a thread may ask for a shorter slice than the default (about 3 ms):
// when it wakes, it then takes its core from a thread with a longer slice at once instead
// of waiting for that thread's slice to end. An event loop that answers in microseconds
// and sleeps in between asks for the shortest, so work beside it (a lane's geolocation, a
// client on the same machine) costs its answers little waiting, at no cost to that work's
// share of the cores. Older kernels take the request and ignore it; the loops then rely on
// the lanes' lower priority instead (see WorkerLane).
namespace cellspot::web {

// The shortest slice Linux allows.
inline constexpr std::chrono::microseconds kShortSlice{100};

// Asks for kShortSlice for the calling thread, its policy and nice value kept; true when
// the kernel holds it (read back), false when it refused or ignored it.
bool askForShortSlice();

// The calling thread's slice as the kernel holds it; nullopt when the kernel gives none
// (no custom slices, or no sched_getattr).
[[nodiscard]] std::optional<std::chrono::microseconds> sliceOfThisThread();

// Whether a thread of this process was given a short slice (askForShortSlice() returned
// true once).
[[nodiscard]] bool shortSlicesHeld();

}  // namespace cellspot::web
