#include "thread_slice.h"

#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>

namespace cellspot::web {
namespace {

// The kernel's struct sched_attr as first published (SCHED_ATTR_SIZE_VER0): glibc wraps
// neither call, and <linux/sched/types.h> clashes with <sched.h>.
struct SchedAttr {
    std::uint32_t size = sizeof(SchedAttr);
    std::uint32_t policy = 0;
    std::uint64_t flags = 0;
    std::int32_t nice = 0;
    std::uint32_t priority = 0;
    std::uint64_t runtime = 0;  // the slice, in ns, for the normal policies
    std::uint64_t deadline = 0;
    std::uint64_t period = 0;
};
static_assert(sizeof(SchedAttr) == 48);

std::atomic<bool> held{false};

std::optional<SchedAttr> attributesOfThisThread() {
    SchedAttr attributes;
    if (syscall(SYS_sched_getattr, 0, &attributes, sizeof attributes, 0) != 0) {
        return std::nullopt;
    }
    return attributes;
}

}  // namespace

std::optional<std::chrono::microseconds> sliceOfThisThread() {
    const auto attributes = attributesOfThisThread();
    if (!attributes || attributes->runtime == 0) {
        return std::nullopt;
    }
    return std::chrono::duration_cast<std::chrono::microseconds>(
        std::chrono::nanoseconds(attributes->runtime));
}

bool askForShortSlice() {
    auto attributes = attributesOfThisThread();
    if (!attributes || attributes->policy != SCHED_OTHER) {
        return false;  // a thread run otherwise on purpose stays as it is
    }
    attributes->size = sizeof(SchedAttr);
    attributes->flags = 0;
    attributes->runtime = std::chrono::nanoseconds(kShortSlice).count();
    if (syscall(SYS_sched_setattr, 0, &*attributes, 0) != 0 || sliceOfThisThread() != kShortSlice) {
        return false;
    }
    held = true;
    return true;
}

bool shortSlicesHeld() {
    return held;
}

}  // namespace cellspot::web
