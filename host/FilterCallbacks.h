#pragma once

#include <cstdint>

#include "VdxFilterApi.h"

// The callbacks of the filter definition. Each finds the ZelquinFilter through the pointer at
// the start of the activation's instance block and calls one operation on it. No C++
// exception of ours leaves a callback: the host is built by another compiler. Running out of
// memory in initProc or runProc is reported through the host's ExceptOutOfMemory instead.
namespace zelquin::callbacks {

int32_t initProc(VDXFilterActivation* fa, const VDXFilterFunctions* ff);
void deinitProc(VDXFilterActivation* fa, const VDXFilterFunctions* ff);
int32_t runProc(const VDXFilterActivation* fa, const VDXFilterFunctions* ff);
int32_t paramProc(VDXFilterActivation* fa, const VDXFilterFunctions* ff);
int32_t configProc(VDXFilterActivation* fa, const VDXFilterFunctions* ff, VDXHWND parent);
void stringProc(const VDXFilterActivation* fa, const VDXFilterFunctions* ff, char* buffer);
int32_t startProc(VDXFilterActivation* fa, const VDXFilterFunctions* ff);
int32_t endProc(VDXFilterActivation* fa, const VDXFilterFunctions* ff);
bool fssProc(VDXFilterActivation* fa, const VDXFilterFunctions* ff, char* buffer, int32_t size);
void stringProc2(const VDXFilterActivation* fa, const VDXFilterFunctions* ff, char* buffer,
                 int32_t size);
int32_t serializeProc(VDXFilterActivation* fa, const VDXFilterFunctions* ff, char* buffer,
                      int32_t size);
int32_t deserializeProc(VDXFilterActivation* fa, const VDXFilterFunctions* ff,
                        const char* buffer, int32_t size);
void copyProc(VDXFilterActivation* fa, const VDXFilterFunctions* ff, void* dst);
void copyProc2(VDXFilterActivation* fa, const VDXFilterFunctions* ff, void* dst,
               VDXFilterActivation* fa2, const VDXFilterFunctions* ff2);
bool prefetchProc2(const VDXFilterActivation* fa, const VDXFilterFunctions* ff, int64_t frame,
                   IVDXVideoPrefetcher* prefetcher);
bool eventProc(const VDXFilterActivation* fa, const VDXFilterFunctions* ff, uint32_t event,
               const void* eventData);

// The size stringProc assumes for the host's buffer, which comes without one.
constexpr int32_t kLegacyStringSize = 80;

}  // namespace zelquin::callbacks
