/*
 * Sets out the binary contract between a filter module and its video host. The module registers a
 * VDXFilterDefinition through the host's addFilter, and the host later calls the function pointers
 * in that record. The callbacks receive a VDXFilterActivation, which leads to the instance block
 * and to the frames. A frame can be read through the older VDXFBitmap fields or through the
 * VDXPixmap it points at, and the two views run in opposite vertical directions. Field order,
 * field width and virtual slot order are all part of the contract, so the assertions at the end
 * stop the build when a checked size or offset moves.
 */
#pragma once

// The project's own declarations of the host's video filter plug-in interface
// (filter definition version 14, 64-bit host). Every field has a fixed-width type where
// the host has `long` or `int` (32 bits on Win64), so the layout is the same in the
// native build and in the Windows module and the layout checks below hold in both.
// Pointer-wide fields (pointers, ptrdiff_t) are 8 bytes on both targets.

#include <cstddef>
#include <cstdint>

// The activation points at the definition, while the definition's callback types take the
// activation, so neither can be declared first without these names.
struct VDXFilterActivation;
struct VDXFilterFunctions;
struct VDXFilterDefinition;
struct VDXFBitmap;
struct VDXFilterStateInfo;
class IVDXFilterPreview;
class IVDXFilterPreview2;
class IVDXVideoPrefetcher;

// Opaque host handles: only passed back to the host.
struct VDXFilterModule;
// Two distinct incomplete types keep a window handle and a device context handle from being passed
// for one another. ZelquinFilter::configure casts the window handle to HWND before opening its
// dialog.
struct VDXHWNDOpaque;
struct VDXHDCOpaque;
using VDXHWND = VDXHWNDOpaque*;
using VDXHDC = VDXHDCOpaque*;

// Pixel format numbers of VDXPixmap::format.
namespace nsVDXPixmap {
constexpr int32_t kPixFormat_Null = 0;
// Four bytes per pixel, so 1920 pixels fill 7680 bytes of a row. A pure red pixel is stored as 00
// 00 FF and then the unused byte. ZelquinFilter::run processes only this format.
constexpr int32_t kPixFormat_XRGB8888 = 8;  // bytes B, G, R, X in memory
}  // namespace nsVDXPixmap

// paramProc results.
constexpr int32_t FILTERPARAM_SWAP_BUFFERS = 0x00000001;
// A flag bit that can be combined with FILTERPARAM_SWAP_BUFFERS. ZelquinFilter::getParams returns
// it alone, because its output stays in the source buffer and no swap is wanted.
constexpr int32_t FILTERPARAM_SUPPORTS_ALTFORMATS = 0x00000004;
// Compare with the whole value before testing flags: -1 has every bit set, so -1 & 4 is nonzero
// and would pass for FILTERPARAM_SUPPORTS_ALTFORMATS.
constexpr int32_t FILTERPARAM_NOT_SUPPORTED = -1;

// Events of eventProc.
constexpr uint32_t kVDXVFEvent_None = 0;
// VideoFilterBase::onEvent forwards this event to onInvalidateCaches and answers false to the
// others.
constexpr uint32_t kVDXVFEvent_InvalidateCaches = 1;

// Interface versions answered by module entry.
constexpr int32_t VIRTUALDUB_FILTERDEF_VERSION = 14;
// Lower than 12, the version from which ZelquinFilter relies on pixmaps. A module that answers 9
// can meet hosts without them, so hostApiVersion has to be checked before mpPixmapLayout or
// mpPixmap is used.
constexpr int32_t VIRTUALDUB_FILTERDEF_COMPATIBLE_COPYCTOR = 9;

// Interface ids (four characters, the first in the top byte).
constexpr uint32_t kVDXInterfaceId_Unknown = 0x58756E6B;          // 'Xunk'
// Built byte by byte from the characters: X is 58, v is 76, p is 70 and f is 66 in hexadecimal.
constexpr uint32_t kVDXInterfaceId_VideoPrefetcher = 0x58767066;  // 'Xvpf'

// ---------------------------------------------------------------------------------------
// Frames

struct VDXPixmap {
    void* data;  // first (top) row
    const uint32_t* palette;
    int32_t w;
    int32_t h;
    // Row y starts y * pitch bytes from data, so cast data to a byte pointer before adding. With a
    // pitch of -7680, row 2 lies 15360 bytes below data in memory. Rows may be padded, so never
    // derive the step from w.
    ptrdiff_t pitch;  // bytes from one row to the next one down; may be negative
    int32_t format;
    // The second and third planes serve planar formats. XRGB8888 is packed into one plane and
    // needs only data and pitch.
    void* data2;
    ptrdiff_t pitch2;
    void* data3;
    ptrdiff_t pitch3;
};

// Has the same field order and offsets as VDXPixmap, but holds byte offsets where that one holds
// pointers. ZelquinFilter::getParams reads the format from here during negotiation, while run
// takes real addresses from the pixmap.
struct VDXPixmapLayout {
    ptrdiff_t data;  // byte offset of the first row in the buffer
    const uint32_t* palette;
    int32_t w;
    int32_t h;
    ptrdiff_t pitch;
    int32_t format;
    ptrdiff_t data2;
    ptrdiff_t pitch2;
    ptrdiff_t data3;
    ptrdiff_t pitch3;
};

// The host's bitmap record. The first slot holds the host's own bitmap vtable: never touch.
struct VDXFBitmap {
    void* _vtable;
    // To get from this view to the top row, add (h - 1) * pitch bytes and then step by -pitch.
    // With h 1080 and pitch 7680 the top row is 8286720 bytes after data. Mixing this pointer with
    // the pixmap's pitch walks out of the frame.
    uint32_t* data;  // legacy view: the bottom-most row
    uint32_t* palette;
    int32_t depth;
    int32_t w;
    int32_t h;
    ptrdiff_t pitch;  // legacy view: bytes from one row to the next one up
    ptrdiff_t modulo;
    ptrdiff_t size;
    // ZelquinFilter::getParams copies the source's offset into the destination's, which is how it
    // asks for both to share one buffer.
    ptrdiff_t offset;
    uint32_t dwFlags;
    VDXHDC hdc;
    // The rate is a fraction, Hi over Lo: 30000 over 1001 is about 29.97 frames per second.
    // Keeping both parts avoids rounding drift over long clips.
    uint32_t mFrameRateHi;
    uint32_t mFrameRateLo;
    int64_t mFrameCount;
    // Dependable only from host version 12 on. ZelquinFilter::getParams checks the version first
    // and then still tests for null.
    VDXPixmapLayout* mpPixmapLayout;
    // The const covers the record, not the pixels: data and pitch cannot be changed through it,
    // yet run writes the finished frame through data.
    const VDXPixmap* mpPixmap;
    uint32_t mAspectRatioHi;
    uint32_t mAspectRatioLo;
    int64_t mFrameNumber;
    int64_t mFrameTimestampStart;
    int64_t mFrameTimestampEnd;
    int64_t mCookie;
};

// Eight 32-bit fields without padding, 32 bytes in all. The durations are whole microseconds, so
// 25 frames per second gives 40000.
struct VDXFilterStateInfo {
    int32_t lCurrentFrame;
    int32_t lMicrosecsPerFrame;
    int32_t lCurrentSourceFrame;
    int32_t lMicrosecsPerSrcFrame;
    int32_t lSourceFrameMS;
    int32_t lDestFrameMS;
    uint32_t flags;
    int32_t mOutputFrame;
};

// ---------------------------------------------------------------------------------------
// Interfaces the host passes in. Slot order is the host's; there is no virtual destructor.

class IVDXUnknown {
public:
    // Calls reach the host by slot number, so these three must stay in slots 0, 1 and 2. A
    // reordered declaration would still compile but would call the wrong host function.
    virtual int32_t AddRef() = 0;
    virtual int32_t Release() = 0;
    virtual void* AsInterface(uint32_t iid) = 0;

protected:
    // Protected, so module code cannot delete a host object through this pointer, and not virtual,
    // so it takes no slot in the table.
    ~IVDXUnknown() = default;
};

class IVDXVideoPrefetcher : public IVDXUnknown {
public:
    // Follows the three inherited slots, so it is slot 3. Request order matters: ZelquinFilter
    // asks for frame n, then n - 1, then n + 1, and its run reads them as source frames 0, 1 and
    // 2.
    virtual void PrefetchFrame(int32_t srcIndex, int64_t frame, uint64_t cookie) = 0;
    virtual void PrefetchFrameDirect(int32_t srcIndex, int64_t frame) = 0;
    virtual void PrefetchFrameSymbolic(int32_t srcIndex, int64_t frame) = 0;

protected:
    ~IVDXVideoPrefetcher() = default;
};

using VDXFilterPreviewButtonCallback = void (*)(bool newState, void* data);
using VDXFilterPreviewSampleCallback = void (*)(VDXFBitmap* frame, int32_t frameNumber,
                                                int32_t frameCount, void* data);

// Does not derive from IVDXUnknown, so there is no reference count to hold on to it, and
// SetButtonCallback is slot 0. Do not keep the pointer after configProc returns.
class IVDXFilterPreview {
public:
    // The data pointer comes back as the callback's last argument, so what it points at must live
    // as long as the callback is registered.
    virtual void SetButtonCallback(VDXFilterPreviewButtonCallback callback, void* data) = 0;
    virtual void SetSampleCallback(VDXFilterPreviewSampleCallback callback, void* data) = 0;
    virtual bool isPreviewEnabled() = 0;
    virtual void Toggle(VDXHWND window) = 0;
    virtual void Display(VDXHWND window, bool show) = 0;
    virtual void RedoFrame() = 0;
    virtual void RedoSystem() = 0;
    virtual void UndoSystem() = 0;
    virtual void InitButton(VDXHWND window) = 0;
    virtual void Close() = 0;
    virtual bool SampleCurrentFrame() = 0;
    virtual int32_t SampleFrames() = 0;

protected:
    ~IVDXFilterPreview() = default;
};

// Adds one slot behind the twelve of IVDXFilterPreview, making IsPreviewDisplayed slot 12. A
// method added to the base would shift it.
class IVDXFilterPreview2 : public IVDXFilterPreview {
public:
    virtual bool IsPreviewDisplayed() = 0;

protected:
    ~IVDXFilterPreview2() = default;
};

// ---------------------------------------------------------------------------------------
// Activation: one per filter instance, first argument of every callback.

struct VDXFilterActivation {
    const VDXFilterDefinition* filter;  // the host's copy of the definition
    // Holds inst_data_size bytes. For ZelquinFilter that is 56: an 8-byte pointer to the object
    // and then the 48-byte object itself.
    void* filter_data;                  // the instance block
    VDXFBitmap* dst;                    // held as references by the host, stored as pointers
    VDXFBitmap* src;
    VDXFBitmap* _reserved0;
    VDXFBitmap* last;
    uint32_t x1;
    uint32_t y1;
    uint32_t x2;
    uint32_t y2;
    VDXFilterStateInfo* pfsi;
    IVDXFilterPreview* ifp;  // set only while configProc runs
    IVDXFilterPreview2* ifp2;
    // The number of entries in mpSourceFrames. Check it before indexing: ZelquinFilter::run needs
    // entries 1 and 2 and so returns early when the count is below 3.
    uint32_t mSourceFrameCount;
    // The array entries are read-only, but the bitmaps they point at are not const, so nothing
    // here stops a write into a source frame.
    VDXFBitmap* const* mpSourceFrames;
    VDXFBitmap* const* mpOutputFrames;
};

// ---------------------------------------------------------------------------------------
// The host's function table.

struct VDXFilterVTbls {
    void* pvtblVBitmap;
};

struct VDXFilterFunctions {
    // definitionSize tells the host how much of the record the module was built with; for this
    // declaration it is sizeof(VDXFilterDefinition), 208. The returned handle is what removeFilter
    // takes.
    VDXFilterDefinition* (*addFilter)(VDXFilterModule* module, VDXFilterDefinition* definition,
                                      int32_t definitionSize);
    void (*removeFilter)(VDXFilterDefinition* handle);
    bool (*isFPUEnabled)();
    bool (*isMMXEnabled)();
    void (*InitVTables)(VDXFilterVTbls* tables);
    void (*ExceptOutOfMemory)();  // raises the host's out-of-memory failure; does not return
    // Takes a printf-style format, so text that may contain a percent sign belongs in an argument
    // behind "%s", not in the format itself.
    void (*Except)(const char* format, ...);
    int32_t (*getCPUFlags)();
    int32_t (*getHostVersionInfo)(char* buffer, int32_t length);
};

// ---------------------------------------------------------------------------------------
// Script records: the filter registers an object with every member null.

struct VDXScriptFunctionDef {
    void* func_ptr;
    const char* name;
    const char* arg_list;
};

struct VDXScriptObject {
    void* _lookup;
    VDXScriptFunctionDef* func_list;
    void* _obj_list;
};

// ---------------------------------------------------------------------------------------
// The filter definition the module registers (208 bytes on the 64-bit host).

using VDXFilterInitProc = int32_t (*)(VDXFilterActivation* fa, const VDXFilterFunctions* ff);
using VDXFilterDeinitProc = void (*)(VDXFilterActivation* fa, const VDXFilterFunctions* ff);
using VDXFilterRunProc = int32_t (*)(const VDXFilterActivation* fa, const VDXFilterFunctions* ff);
using VDXFilterParamProc = int32_t (*)(VDXFilterActivation* fa, const VDXFilterFunctions* ff);
using VDXFilterConfigProc = int32_t (*)(VDXFilterActivation* fa, const VDXFilterFunctions* ff,
                                        VDXHWND parent);
using VDXFilterStringProc = void (*)(const VDXFilterActivation* fa, const VDXFilterFunctions* ff,
                                     char* buffer);
using VDXFilterStartProc = int32_t (*)(VDXFilterActivation* fa, const VDXFilterFunctions* ff);
using VDXFilterEndProc = int32_t (*)(VDXFilterActivation* fa, const VDXFilterFunctions* ff);
using VDXFilterScriptStrProc = bool (*)(VDXFilterActivation* fa, const VDXFilterFunctions* ff,
                                        char* buffer, int32_t size);
using VDXFilterStringProc2 = void (*)(const VDXFilterActivation* fa, const VDXFilterFunctions* ff,
                                      char* buffer, int32_t size);
using VDXFilterSerialize = int32_t (*)(VDXFilterActivation* fa, const VDXFilterFunctions* ff,
                                       char* buffer, int32_t size);
// The host declares no result here; ours lands in a register the host ignores.
using VDXFilterDeserialize = int32_t (*)(VDXFilterActivation* fa, const VDXFilterFunctions* ff,
                                         const char* buffer, int32_t size);
using VDXFilterCopy = void (*)(VDXFilterActivation* fa, const VDXFilterFunctions* ff, void* dst);
using VDXFilterPrefetch = int64_t (*)(const VDXFilterActivation* fa, const VDXFilterFunctions* ff,
                                      int64_t frame);
using VDXFilterCopy2Proc = void (*)(VDXFilterActivation* fa, const VDXFilterFunctions* ff,
                                    void* dst, VDXFilterActivation* fa2,
                                    const VDXFilterFunctions* ff2);
using VDXFilterPrefetch2Proc = bool (*)(const VDXFilterActivation* fa,
                                        const VDXFilterFunctions* ff, int64_t frame,
                                        IVDXVideoPrefetcher* prefetcher);
using VDXFilterEventProc = bool (*)(const VDXFilterActivation* fa, const VDXFilterFunctions* ff,
                                    uint32_t event, const void* eventData);

// Twenty-six fields of 8 bytes each once inst_data_size is padded, which gives the 208 bytes. The
// host finds callbacks by position, so a new field can only go at the end.
struct VDXFilterDefinition {
    void* _next;  // reserved: null
    void* _prev;
    void* _module;
    const char* name;
    const char* desc;
    const char* maker;
    void* private_data;
    // The host reserves this much for each instance, so it must cover everything built in the
    // block; see kInstanceBlockSize. Too small a value lets the object overrun its block.
    int32_t inst_data_size;
    // Runs before the other instance callbacks. It must bind the object's activation and functions
    // pointers, which the VideoFilterBase constructor leaves unset.
    VDXFilterInitProc initProc;
    VDXFilterDeinitProc deinitProc;
    VDXFilterRunProc runProc;
    // Answers either a combination of the FILTERPARAM flags or FILTERPARAM_NOT_SUPPORTED, never a
    // mix of the two.
    VDXFilterParamProc paramProc;
    VDXFilterConfigProc configProc;
    // Receives no buffer size, unlike stringProc2, so an implementation has to apply a limit of
    // its own.
    VDXFilterStringProc stringProc;
    VDXFilterStartProc startProc;
    VDXFilterEndProc endProc;
    VDXScriptObject* script_obj;
    VDXFilterScriptStrProc fssProc;
    VDXFilterStringProc2 stringProc2;
    VDXFilterSerialize serializeProc;
    VDXFilterDeserialize deserializeProc;
    VDXFilterCopy copyProc;
    // Can name just one source frame through its result. A filter that needs several, such as
    // ZelquinFilter with three, has to use prefetchProc2 and its prefetcher.
    VDXFilterPrefetch prefetchProc;
    // Unlike copyProc, this also receives the new instance's activation and functions. Copying a
    // VideoFilterBase copies the old instance's pointers, so the copy must be bound to its own
    // records afterwards.
    VDXFilterCopy2Proc copyProc2;
    VDXFilterPrefetch2Proc prefetchProc2;
    VDXFilterEventProc eventProc;
};

// Module entry and exit, exported by name with C linkage.
using VDXFilterModuleInitProc = int32_t (*)(VDXFilterModule* module,
                                            const VDXFilterFunctions* functions,
                                            int32_t& version, int32_t& compatibility);
using VDXFilterModuleDeinitProc = void (*)(VDXFilterModule* module,
                                           const VDXFilterFunctions* functions);

// ---------------------------------------------------------------------------------------
// Layout checks against the 64-bit host.

static_assert(sizeof(void*) == 8, "the host interface is declared for the 64-bit host");

// Turns the names into the message, so a moved field is reported as, for example,
// "VDXPixmap::pitch offset". It is undefined again at the end to keep it out of including files.
#define VDX_CHECK_FIELD(type, field, offset) \
    static_assert(offsetof(type, field) == (offset), #type "::" #field " offset")

// The format field ends at 36 and data2 needs 8-byte alignment, so 4 bytes of padding bring it to
// 40.
static_assert(sizeof(VDXPixmap) == 72);
VDX_CHECK_FIELD(VDXPixmap, data, 0);
VDX_CHECK_FIELD(VDXPixmap, palette, 8);
VDX_CHECK_FIELD(VDXPixmap, w, 16);
VDX_CHECK_FIELD(VDXPixmap, h, 20);
VDX_CHECK_FIELD(VDXPixmap, pitch, 24);
VDX_CHECK_FIELD(VDXPixmap, format, 32);
VDX_CHECK_FIELD(VDXPixmap, data2, 40);
VDX_CHECK_FIELD(VDXPixmap, pitch2, 48);
VDX_CHECK_FIELD(VDXPixmap, data3, 56);
VDX_CHECK_FIELD(VDXPixmap, pitch3, 64);

// These offsets must equal those of VDXPixmap, field by field.
static_assert(sizeof(VDXPixmapLayout) == 72);
VDX_CHECK_FIELD(VDXPixmapLayout, data, 0);
VDX_CHECK_FIELD(VDXPixmapLayout, palette, 8);
VDX_CHECK_FIELD(VDXPixmapLayout, w, 16);
VDX_CHECK_FIELD(VDXPixmapLayout, h, 20);
VDX_CHECK_FIELD(VDXPixmapLayout, pitch, 24);
VDX_CHECK_FIELD(VDXPixmapLayout, format, 32);
VDX_CHECK_FIELD(VDXPixmapLayout, data2, 40);
VDX_CHECK_FIELD(VDXPixmapLayout, pitch2, 48);
VDX_CHECK_FIELD(VDXPixmapLayout, data3, 56);
VDX_CHECK_FIELD(VDXPixmapLayout, pitch3, 64);

static_assert(sizeof(VDXFBitmap) == 160);
VDX_CHECK_FIELD(VDXFBitmap, _vtable, 0);
VDX_CHECK_FIELD(VDXFBitmap, data, 8);
VDX_CHECK_FIELD(VDXFBitmap, palette, 16);
VDX_CHECK_FIELD(VDXFBitmap, depth, 24);
VDX_CHECK_FIELD(VDXFBitmap, w, 28);
VDX_CHECK_FIELD(VDXFBitmap, h, 32);
// The h field ends at 36, and alignment moves pitch to 40. In the same way dwFlags ends at 76 and
// hdc starts at 80.
VDX_CHECK_FIELD(VDXFBitmap, pitch, 40);
VDX_CHECK_FIELD(VDXFBitmap, modulo, 48);
VDX_CHECK_FIELD(VDXFBitmap, size, 56);
VDX_CHECK_FIELD(VDXFBitmap, offset, 64);
VDX_CHECK_FIELD(VDXFBitmap, dwFlags, 72);
VDX_CHECK_FIELD(VDXFBitmap, hdc, 80);
VDX_CHECK_FIELD(VDXFBitmap, mFrameRateHi, 88);
VDX_CHECK_FIELD(VDXFBitmap, mFrameRateLo, 92);
VDX_CHECK_FIELD(VDXFBitmap, mFrameCount, 96);
VDX_CHECK_FIELD(VDXFBitmap, mpPixmapLayout, 104);
VDX_CHECK_FIELD(VDXFBitmap, mpPixmap, 112);
VDX_CHECK_FIELD(VDXFBitmap, mAspectRatioHi, 120);
VDX_CHECK_FIELD(VDXFBitmap, mAspectRatioLo, 124);
VDX_CHECK_FIELD(VDXFBitmap, mFrameNumber, 128);
VDX_CHECK_FIELD(VDXFBitmap, mFrameTimestampStart, 136);
VDX_CHECK_FIELD(VDXFBitmap, mFrameTimestampEnd, 144);
VDX_CHECK_FIELD(VDXFBitmap, mCookie, 152);

static_assert(sizeof(VDXFilterStateInfo) == 32);
// Six 32-bit fields come first, hence 24. Two of them swapped would go unnoticed, since only the
// last two offsets are checked.
VDX_CHECK_FIELD(VDXFilterStateInfo, flags, 24);
VDX_CHECK_FIELD(VDXFilterStateInfo, mOutputFrame, 28);

static_assert(sizeof(VDXFilterActivation) == 112);
VDX_CHECK_FIELD(VDXFilterActivation, filter, 0);
VDX_CHECK_FIELD(VDXFilterActivation, filter_data, 8);
VDX_CHECK_FIELD(VDXFilterActivation, dst, 16);
VDX_CHECK_FIELD(VDXFilterActivation, src, 24);
VDX_CHECK_FIELD(VDXFilterActivation, _reserved0, 32);
VDX_CHECK_FIELD(VDXFilterActivation, last, 40);
VDX_CHECK_FIELD(VDXFilterActivation, x1, 48);
VDX_CHECK_FIELD(VDXFilterActivation, y1, 52);
VDX_CHECK_FIELD(VDXFilterActivation, x2, 56);
VDX_CHECK_FIELD(VDXFilterActivation, y2, 60);
VDX_CHECK_FIELD(VDXFilterActivation, pfsi, 64);
VDX_CHECK_FIELD(VDXFilterActivation, ifp, 72);
VDX_CHECK_FIELD(VDXFilterActivation, ifp2, 80);
VDX_CHECK_FIELD(VDXFilterActivation, mSourceFrameCount, 88);
// The count before it ends at 92, so 4 bytes of padding precede this pointer.
VDX_CHECK_FIELD(VDXFilterActivation, mpSourceFrames, 96);
VDX_CHECK_FIELD(VDXFilterActivation, mpOutputFrames, 104);

// Nine function pointers of 8 bytes each.
static_assert(sizeof(VDXFilterFunctions) == 72);
VDX_CHECK_FIELD(VDXFilterFunctions, addFilter, 0);
VDX_CHECK_FIELD(VDXFilterFunctions, removeFilter, 8);
VDX_CHECK_FIELD(VDXFilterFunctions, isFPUEnabled, 16);
VDX_CHECK_FIELD(VDXFilterFunctions, isMMXEnabled, 24);
VDX_CHECK_FIELD(VDXFilterFunctions, InitVTables, 32);
VDX_CHECK_FIELD(VDXFilterFunctions, ExceptOutOfMemory, 40);
VDX_CHECK_FIELD(VDXFilterFunctions, Except, 48);
VDX_CHECK_FIELD(VDXFilterFunctions, getCPUFlags, 56);
VDX_CHECK_FIELD(VDXFilterFunctions, getHostVersionInfo, 64);

// Only the sizes of the two script records are checked, so an exchange of two pointer members
// would still compile.
static_assert(sizeof(VDXScriptObject) == 24);
static_assert(sizeof(VDXScriptFunctionDef) == 24);

static_assert(sizeof(VDXFilterDefinition) == 208);
VDX_CHECK_FIELD(VDXFilterDefinition, _next, 0);
VDX_CHECK_FIELD(VDXFilterDefinition, _prev, 8);
VDX_CHECK_FIELD(VDXFilterDefinition, _module, 16);
VDX_CHECK_FIELD(VDXFilterDefinition, name, 24);
VDX_CHECK_FIELD(VDXFilterDefinition, desc, 32);
VDX_CHECK_FIELD(VDXFilterDefinition, maker, 40);
VDX_CHECK_FIELD(VDXFilterDefinition, private_data, 48);
VDX_CHECK_FIELD(VDXFilterDefinition, inst_data_size, 56);
// The 4-byte inst_data_size ends at 60, and padding brings the first callback to 64.
VDX_CHECK_FIELD(VDXFilterDefinition, initProc, 64);
VDX_CHECK_FIELD(VDXFilterDefinition, deinitProc, 72);
VDX_CHECK_FIELD(VDXFilterDefinition, runProc, 80);
VDX_CHECK_FIELD(VDXFilterDefinition, paramProc, 88);
VDX_CHECK_FIELD(VDXFilterDefinition, configProc, 96);
VDX_CHECK_FIELD(VDXFilterDefinition, stringProc, 104);
VDX_CHECK_FIELD(VDXFilterDefinition, startProc, 112);
VDX_CHECK_FIELD(VDXFilterDefinition, endProc, 120);
VDX_CHECK_FIELD(VDXFilterDefinition, script_obj, 128);
VDX_CHECK_FIELD(VDXFilterDefinition, fssProc, 136);
VDX_CHECK_FIELD(VDXFilterDefinition, stringProc2, 144);
VDX_CHECK_FIELD(VDXFilterDefinition, serializeProc, 152);
VDX_CHECK_FIELD(VDXFilterDefinition, deserializeProc, 160);
VDX_CHECK_FIELD(VDXFilterDefinition, copyProc, 168);
VDX_CHECK_FIELD(VDXFilterDefinition, prefetchProc, 176);
VDX_CHECK_FIELD(VDXFilterDefinition, copyProc2, 184);
VDX_CHECK_FIELD(VDXFilterDefinition, prefetchProc2, 192);
VDX_CHECK_FIELD(VDXFilterDefinition, eventProc, 200);

#undef VDX_CHECK_FIELD
