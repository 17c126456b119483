// The interfaces the host passes in, called the way a host built by another compiler lays
// them out: an object whose first word points at a plain table of functions, one per slot
// in the host's order. A slot out of place in our declarations calls the wrong function.

#include <gtest/gtest.h>

#include <array>
#include <typeinfo>
#include <vector>

#include "HostTestSupport.h"

namespace zelquin {
namespace {

using harness::Instance;

struct SlotRecord {
    int slot;
    int32_t source;
    int64_t frame;
    uint64_t cookie;
};
std::vector<SlotRecord> slotCalls;

template <int Slot>
void recordSlot(void*) {
    slotCalls.push_back({Slot, 0, 0, 0});
}
void prefetchFrameSlot(void*, int32_t source, int64_t frame, uint64_t cookie) {
    slotCalls.push_back({3, source, frame, cookie});
}
void recordWindowSlot3(void*, VDXHWND) { slotCalls.push_back({3, 0, 0, 0}); }
void recordWindowSlot8(void*, VDXHWND) { slotCalls.push_back({8, 0, 0, 0}); }

// A host-made object: its first word is the address of the host's function table. On this
// platform's ABI the two words before the slots (offset to top, type information) are
// filled in as well, so that the sanitizer's type check sees the interface it expects.
struct HostObject {
    void* const* table;
};

template <typename Interface, size_t Slots>
struct HostTable {
    void* header[2];
    void* slots[Slots];
    HostObject object() const { return HostObject{slots}; }
};

template <typename Interface, size_t Slots>
HostTable<Interface, Slots> hostTable(const std::array<void*, Slots>& slots) {
    HostTable<Interface, Slots> table{{nullptr, const_cast<std::type_info*>(&typeid(Interface))},
                                      {}};
    for (size_t i = 0; i < Slots; ++i) table.slots[i] = slots[i];
    return table;
}

// The object as the interface, hidden from the optimiser so that it cannot guess the type.
template <typename Interface>
Interface* opaque(HostObject* object) {
    void* address = object;
    asm volatile("" : "+r"(address));
    return static_cast<Interface*>(address);
}

bool callPrefetch(const VDXFilterDefinition& definition, Instance& instance, HostObject& object) {
    return definition.prefetchProc2(&instance.activation(), &instance.functions(), 10,
                                    opaque<IVDXVideoPrefetcher>(&object));
}

TEST(HostAbi, PrefetchFrameIsTheFourthSlotOfTheHostPrefetcher) {
    auto module = testing::openLinkedModule(14);
    Instance instance(*module);
    const auto table = hostTable<IVDXVideoPrefetcher, 6>(
        {(void*)&recordSlot<0>, (void*)&recordSlot<1>, (void*)&recordSlot<2>,
         (void*)&prefetchFrameSlot, (void*)&recordSlot<4>, (void*)&recordSlot<5>});
    HostObject prefetcher = table.object();
    slotCalls.clear();
    EXPECT_TRUE(callPrefetch(module->definition(), instance, prefetcher));
    ASSERT_EQ(slotCalls.size(), 3u);
    const int64_t frames[3] = {10, 9, 11};
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(slotCalls[i].slot, 3);
        EXPECT_EQ(slotCalls[i].source, 0);
        EXPECT_EQ(slotCalls[i].frame, frames[i]);
        EXPECT_EQ(slotCalls[i].cookie, 0u);
    }
}

void callPreview(IVDXFilterPreview* preview) {
    preview->Toggle(nullptr);
    preview->RedoFrame();
    preview->InitButton(nullptr);
}

// The three preview operations the dialog uses, by slot.
TEST(HostAbi, PreviewSlotsFollowTheHostOrder) {
    const auto table = hostTable<IVDXFilterPreview, 13>(
        {(void*)&recordSlot<0>, (void*)&recordSlot<1>, (void*)&recordSlot<2>,
         (void*)&recordWindowSlot3, (void*)&recordSlot<4>, (void*)&recordSlot<5>,
         (void*)&recordSlot<6>, (void*)&recordSlot<7>, (void*)&recordWindowSlot8,
         (void*)&recordSlot<9>, (void*)&recordSlot<10>, (void*)&recordSlot<11>,
         (void*)&recordSlot<12>});
    HostObject preview = table.object();
    slotCalls.clear();
    callPreview(opaque<IVDXFilterPreview>(&preview));
    ASSERT_EQ(slotCalls.size(), 3u);
    EXPECT_EQ(slotCalls[0].slot, 3);
    EXPECT_EQ(slotCalls[1].slot, 5);
    EXPECT_EQ(slotCalls[2].slot, 8);
}

}  // namespace
}  // namespace zelquin
