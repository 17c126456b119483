#include "InstanceEngines.h"

#include <memory>
#include <mutex>
#include <vector>

namespace zelquin::instanceEngines {

namespace {

std::mutex tableMutex;
// Slot handle - 1; null where free. Never destroyed: an engine still in it when the module
// is unloaded (the host ending with instances alive) is left to the process, whose exit has
// already ended its threads, instead of being joined from the unloading code.
std::vector<std::unique_ptr<InstanceEngine>>& table = *new std::vector<std::unique_ptr<InstanceEngine>>;

}  // namespace

uint32_t acquire() {
    auto engine = std::make_unique<InstanceEngine>();
    const std::lock_guard<std::mutex> lock(tableMutex);
    for (size_t i = 0; i < table.size(); ++i) {
        if (!table[i]) {
            table[i] = std::move(engine);
            return uint32_t(i + 1);
        }
    }
    table.push_back(std::move(engine));
    return uint32_t(table.size());
}

InstanceEngine& of(uint32_t handle) {
    const std::lock_guard<std::mutex> lock(tableMutex);
    return *table[handle - 1];
}

void release(uint32_t handle) {
    if (handle == 0) return;
    std::unique_ptr<InstanceEngine> engine;
    {
        const std::lock_guard<std::mutex> lock(tableMutex);
        engine = std::move(table[handle - 1]);
    }
    // The buffers are freed outside the lock.
}

}  // namespace zelquin::instanceEngines
