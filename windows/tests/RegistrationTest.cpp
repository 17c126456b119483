// The module loaded the way the host loads it (LoadLibrary, GetProcAddress by name), its entry
// points called with a function table of the test's own, and the registered definition read as
// raw bytes at the offsets of the 64-bit host's record: the real Windows ABI, not our headers.

#include <gtest/gtest.h>

#include <windows.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "TestOptions.h"
#include "VdxFilterApi.h"

namespace {

using zelquin::wintest::testOptions;

// What the module did to the host's function table.
struct Calls {
    std::vector<VDXFilterModule*> addModules;
    std::vector<int32_t> addSizes;
    std::vector<unsigned char> definitionBytes;  // the record as handed to addFilter
    std::vector<VDXFilterDefinition*> removed;
    VDXFilterDefinition* handleToReturn = nullptr;
};
Calls calls;

VDXFilterDefinition* addFilter(VDXFilterModule* module, VDXFilterDefinition* definition,
                               int32_t size) {
    calls.addModules.push_back(module);
    calls.addSizes.push_back(size);
    const auto* bytes = reinterpret_cast<const unsigned char*>(definition);
    calls.definitionBytes.assign(bytes, bytes + 208);
    return calls.handleToReturn;
}
void removeFilter(VDXFilterDefinition* handle) { calls.removed.push_back(handle); }

const VDXFilterFunctions functions{addFilter, removeFilter, nullptr, nullptr, nullptr,
                                   nullptr,   nullptr,      nullptr, nullptr};

template <typename T>
void put(void* record, size_t offset, T value) {
    std::memcpy(static_cast<unsigned char*>(record) + offset, &value, sizeof value);
}
template <typename T>
T get(const void* record, size_t offset) {
    T value;
    std::memcpy(&value, static_cast<const unsigned char*>(record) + offset, sizeof value);
    return value;
}

// A prefetcher as the host builds it: an object whose first 8 bytes point at a table of six
// methods (AddRef, Release, AsInterface, PrefetchFrame, PrefetchFrameDirect,
// PrefetchFrameSymbolic); `this` arrives as the first argument.
struct RawPrefetcher {
    const void* const* vtable;
    std::vector<std::string> calls;
};
int32_t prefetcherAddRef(void*) { return 2; }
int32_t prefetcherRelease(void*) { return 1; }
void* prefetcherAsInterface(void* self, uint32_t) { return self; }
void prefetchFrame(void* self, int32_t source, int64_t frame, uint64_t cookie) {
    static_cast<RawPrefetcher*>(self)->calls.push_back(
        "frame " + std::to_string(source) + " " + std::to_string(frame) + " " + std::to_string(cookie));
}
void prefetchDirect(void* self, int32_t, int64_t) { static_cast<RawPrefetcher*>(self)->calls.push_back("direct"); }
void prefetchSymbolic(void* self, int32_t, int64_t) {
    static_cast<RawPrefetcher*>(self)->calls.push_back("symbolic");
}
const void* const kPrefetcherTable[6] = {
    reinterpret_cast<const void*>(prefetcherAddRef),  reinterpret_cast<const void*>(prefetcherRelease),
    reinterpret_cast<const void*>(prefetcherAsInterface), reinterpret_cast<const void*>(prefetchFrame),
    reinterpret_cast<const void*>(prefetchDirect),    reinterpret_cast<const void*>(prefetchSymbolic),
};

using InitProc = int (*)(void* module, const void* functions, int* version, int* compatibility);
using DeinitProc = void (*)(void* module, const void* functions);

class Registration : public testing::Test {
protected:
    static void SetUpTestSuite() {
        module = LoadLibraryA(testOptions().modulePath.c_str());
        ASSERT_NE(module, nullptr) << testOptions().modulePath << ": error " << GetLastError();
        // References are pointers at the ABI level: the host passes int* in R8 and R9.
        init = reinterpret_cast<InitProc>(
            reinterpret_cast<void*>(GetProcAddress(module, "VirtualdubFilterModuleInit2")));
        deinit = reinterpret_cast<DeinitProc>(
            reinterpret_cast<void*>(GetProcAddress(module, "VirtualdubFilterModuleDeinit")));
        const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(module);
        const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS64*>(
            reinterpret_cast<const unsigned char*>(module) + dos->e_lfanew);
        imageBegin = reinterpret_cast<uintptr_t>(module);
        imageEnd = imageBegin + nt->OptionalHeader.SizeOfImage;
    }
    static void TearDownTestSuite() {
        if (module) FreeLibrary(module);
    }
    void SetUp() override {
        ASSERT_NE(init, nullptr);
        ASSERT_NE(deinit, nullptr);
        calls = Calls{};
    }

    static bool insideModule(uint64_t address) {
        return address >= imageBegin && address < imageEnd;
    }
    static uint64_t pointerAt(size_t offset) {
        uint64_t value;
        std::memcpy(&value, calls.definitionBytes.data() + offset, 8);
        return value;
    }

    static inline HMODULE module = nullptr;
    static inline InitProc init = nullptr;
    static inline DeinitProc deinit = nullptr;
    static inline uintptr_t imageBegin = 0, imageEnd = 0;
};

TEST_F(Registration, ExportsAreFoundByTheirUndecoratedNamesOnly) {
    EXPECT_EQ(GetProcAddress(module, "_VirtualdubFilterModuleInit2@32"), nullptr);
    EXPECT_EQ(GetProcAddress(module, "VirtualdubFilterModuleInit"), nullptr);
    EXPECT_TRUE(insideModule(reinterpret_cast<uintptr_t>(init)));
    EXPECT_TRUE(insideModule(reinterpret_cast<uintptr_t>(deinit)));
}

// Every host version the module may meet, old and new: the answer is always 14 and 9, one
// definition of 208 bytes registered with the host's module handle, and module exit withdraws
// exactly the handle the host gave back.
TEST_F(Registration, AnswersVersions14And9AndWithdrawsTheHostsHandle) {
    struct Host {
        int version, compatibility;
    };
    for (const Host host : {Host{14, 4}, Host{17, 4}, Host{20, 4}, Host{11, 4}, Host{9, 9}}) {
        SCOPED_TRACE("host version " + std::to_string(host.version));
        calls = Calls{};
        alignas(16) static unsigned char hostCopy[256];
        calls.handleToReturn = reinterpret_cast<VDXFilterDefinition*>(hostCopy);
        auto* moduleHandle = reinterpret_cast<VDXFilterModule*>(uintptr_t{0x5eed0000} + host.version);

        int version = host.version, compatibility = host.compatibility;
        ASSERT_EQ(init(moduleHandle, &functions, &version, &compatibility), 0);
        EXPECT_EQ(version, 14);
        EXPECT_EQ(compatibility, 9);
        ASSERT_EQ(calls.addSizes, std::vector<int32_t>{208});
        EXPECT_EQ(calls.addModules, std::vector<VDXFilterModule*>{moduleHandle});
        EXPECT_TRUE(calls.removed.empty());

        deinit(moduleHandle, &functions);
        EXPECT_EQ(calls.removed, std::vector<VDXFilterDefinition*>{calls.handleToReturn});
        // Exit twice: the second one finds nothing registered.
        deinit(moduleHandle, &functions);
        EXPECT_EQ(calls.removed.size(), 1u);
    }
}

TEST_F(Registration, NullHandleFromTheHostIsNotWithdrawn) {
    int version = 14, compatibility = 4;
    ASSERT_EQ(init(nullptr, &functions, &version, &compatibility), 0);
    deinit(nullptr, &functions);
    EXPECT_TRUE(calls.removed.empty());
}

// The 208-byte record at the offsets of the 64-bit host's definition version 14.
TEST_F(Registration, DefinitionRecordHasTheHostsLayout) {
    int version = 14, compatibility = 4;
    ASSERT_EQ(init(nullptr, &functions, &version, &compatibility), 0);
    deinit(nullptr, &functions);
    ASSERT_EQ(calls.definitionBytes.size(), 208u);

    for (size_t reserved : {0u, 8u, 16u}) EXPECT_EQ(pointerAt(reserved), 0u) << "offset " << reserved;
    EXPECT_STREQ(reinterpret_cast<const char*>(pointerAt(24)), "Zelquin");
    EXPECT_STREQ(reinterpret_cast<const char*>(pointerAt(32)),
                 "Filter for removing birds/artifacts from timelapse videos");
    EXPECT_STREQ(reinterpret_cast<const char*>(pointerAt(40)), "Venhaldo");
    for (size_t text : {24u, 32u, 40u}) EXPECT_TRUE(insideModule(pointerAt(text))) << "offset " << text;
    EXPECT_EQ(pointerAt(48), 0u) << "private_data";

    int32_t instanceSize;
    std::memcpy(&instanceSize, calls.definitionBytes.data() + 56, 4);
    EXPECT_EQ(instanceSize, 56) << "one pointer plus the filter object";

    struct Slot {
        size_t offset;
        const char* name;
        bool present;
    };
    const Slot slots[] = {
        {64, "initProc", true},         {72, "deinitProc", true},     {80, "runProc", true},
        {88, "paramProc", true},        {96, "configProc", true},     {104, "stringProc", true},
        {112, "startProc", true},       {120, "endProc", true},       {136, "fssProc", true},
        {144, "stringProc2", true},     {152, "serializeProc", true}, {160, "deserializeProc", true},
        {168, "copyProc", true},        {176, "prefetchProc", false}, {184, "copyProc2", true},
        {192, "prefetchProc2", true},   {200, "eventProc", true},
    };
    for (const Slot& slot : slots) {
        SCOPED_TRACE(slot.name);
        if (slot.present)
            EXPECT_TRUE(insideModule(pointerAt(slot.offset))) << std::hex << pointerAt(slot.offset);
        else
            EXPECT_EQ(pointerAt(slot.offset), 0u);
    }

    // The script object: three null members, so the filter offers no script functions.
    const uint64_t script = pointerAt(128);
    ASSERT_TRUE(insideModule(script));
    const unsigned char zeros[24] = {};
    EXPECT_EQ(std::memcmp(reinterpret_cast<const void*>(script), zeros, 24), 0);
}

// The host loads the module, registers, unloads, and loads it again at every later use.
TEST_F(Registration, EntryAndExitAreReentrantAcrossLoads) {
    for (int cycle = 0; cycle < 3; ++cycle) {
        HMODULE again = LoadLibraryA(testOptions().modulePath.c_str());
        ASSERT_EQ(again, module);
        int version = 20, compatibility = 4;
        ASSERT_EQ(init(nullptr, &functions, &version, &compatibility), 0);
        deinit(nullptr, &functions);
        FreeLibrary(again);
    }
    EXPECT_EQ(calls.addSizes.size(), 3u);
}

// One instance driven through the callbacks found at the definition's offsets, with the
// activation, bitmaps and pixmaps built as raw bytes at the host's offsets: the module must read
// and write the host's records exactly where the 64-bit host has them.
TEST_F(Registration, CallbacksUseTheHostsRecordsAtTheirOffsets) {
    int version = 14, compatibility = 4;
    ASSERT_EQ(init(nullptr, &functions, &version, &compatibility), 0);
    auto callback = [](size_t offset) { return reinterpret_cast<void*>(pointerAt(offset)); };

    alignas(16) unsigned char activation[112] = {};
    alignas(16) unsigned char block[56] = {};  // zero-filled, inst_data_size bytes
    alignas(16) unsigned char destination[160] = {}, source[160] = {};
    alignas(16) unsigned char previousBitmap[160] = {}, nextBitmap[160] = {};
    alignas(16) unsigned char layout[72] = {};
    put<void*>(activation, 8, block);
    put<void*>(activation, 16, destination);
    put<void*>(activation, 24, source);
    put<void*>(source, 104, layout);
    put<void*>(destination, 104, layout);

    using Init = int32_t (*)(void*, const void*);
    ASSERT_EQ(reinterpret_cast<Init>(callback(64))(activation, &functions), 0);
    EXPECT_EQ(get<void*>(block, 0), block + 8) << "the object right behind the block's pointer";

    char text[64] = {};
    using String2 = void (*)(const void*, const void*, char*, int32_t);
    reinterpret_cast<String2>(callback(144))(activation, &functions, text, sizeof text);
    EXPECT_STREQ(text, " (T6.5%, S7.0, P1.0, B2.0, D0)");

    // Format negotiation: the layout's format at 32, the bitmaps' offsets at 64.
    using Param = int32_t (*)(void*, const void*);
    const auto param = reinterpret_cast<Param>(callback(88));
    put<ptrdiff_t>(source, 64, 4096);
    put<int32_t>(layout, 32, 6);
    EXPECT_EQ(param(activation, &functions), -1);
    EXPECT_EQ(get<ptrdiff_t>(destination, 64), 0);
    put<int32_t>(layout, 32, 8);
    EXPECT_EQ(param(activation, &functions), 4);
    EXPECT_EQ(get<ptrdiff_t>(destination, 64), 4096) << "in place: the source's offset";

    RawPrefetcher prefetcher{kPrefetcherTable, {}};
    using Prefetch2 = bool (*)(const void*, const void*, int64_t, void*);
    EXPECT_TRUE(reinterpret_cast<Prefetch2>(callback(192))(activation, &functions, 10, &prefetcher));
    EXPECT_EQ(prefetcher.calls, (std::vector<std::string>{"frame 0 10 0", "frame 0 9 0", "frame 0 11 0"}));

    // A bottom-up frame with padded rows: pixmaps (data at 0, w 16, h 20, pitch 24, format 32)
    // reached through each bitmap's pixmap pointer at 112, the source list at 88 and 96.
    constexpr int32_t width = 6, height = 5;
    constexpr ptrdiff_t stride = width * 4 + 8;
    std::vector<unsigned char> frames[3];
    unsigned char pixmaps[3][72] = {};
    for (int i = 0; i < 3; ++i) {
        frames[i].assign(size_t(stride * height), 0xEE);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                unsigned char* pixel = frames[i].data() + (height - 1 - y) * stride + 4 * x;
                pixel[0] = 200, pixel[1] = 150, pixel[2] = 100, pixel[3] = 0x77;
            }
        put<void*>(pixmaps[i], 0, frames[i].data() + (height - 1) * stride);  // the top row
        put<int32_t>(pixmaps[i], 16, width);
        put<int32_t>(pixmaps[i], 20, height);
        put<ptrdiff_t>(pixmaps[i], 24, -stride);
        put<int32_t>(pixmaps[i], 32, 8);
    }
    unsigned char* bird = frames[0].data() + (height - 1 - 2) * stride + 4 * 3;  // pixel (3, 2)
    bird[0] = bird[1] = bird[2] = 10;
    put<void*>(destination, 112, pixmaps[0]);
    put<void*>(source, 112, pixmaps[0]);
    put<void*>(previousBitmap, 112, pixmaps[1]);
    put<void*>(nextBitmap, 112, pixmaps[2]);
    void* sourceList[3] = {source, previousBitmap, nextBitmap};
    put<uint32_t>(activation, 88, 3);
    put<void*>(activation, 96, sourceList);
    using Run = int32_t (*)(const void*, const void*);
    EXPECT_EQ(reinterpret_cast<Run>(callback(80))(activation, &functions), 0);
    EXPECT_EQ(frames[0], frames[1]) << "the bird painted from its neighbours, nothing else touched";

    using Event = bool (*)(const void*, const void*, uint32_t, const void*);
    EXPECT_FALSE(reinterpret_cast<Event>(callback(200))(activation, &functions, 1, nullptr));
    using Deinit = void (*)(void*, const void*);
    reinterpret_cast<Deinit>(callback(72))(activation, &functions);
    deinit(nullptr, &functions);
}

}  // namespace
