// The settings dialog's number fields on the headless dialog manager with the real
// template: (1) any settings record opened and left with OK comes back as its "%f" text
// read by text-to-double; (2) any text typed into a field is stored as text-to-double of
// it (up to the dialog's buffer), whatever else it holds. A difference aborts.

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "FuzzInput.h"
#include "SettingsDialogIds.h"
#include "Win32Api.h"
#include "ZelquinFilter.h"
#include "DialogResources.h"
#include "win32/DialogTesting.h"

using namespace zelquin;
using zelquin::fuzz::FuzzInput;

namespace {

// The compiled dialog template; this fuzzer has nothing to drive without it.
const std::vector<win32layer::Resource>& dialogTemplate() {
    const std::vector<win32layer::Resource>& resources = fuzz::compiledDialogTemplate();
    if (resources.empty()) {
        std::fprintf(stderr, "no compiled dialog template\n");
        std::abort();
    }
    return resources;
}

// What the dialog must store for a text: the C library's reading of it, in single precision.
float expectedValue(const std::string& text) { return float(std::strtod(text.c_str(), nullptr)); }

float roundTripped(float value) {
    char text[1024];
    std::snprintf(text, sizeof text, "%f", double(value));
    return expectedValue(text);
}

bool same(float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0 || (std::isnan(a) && std::isnan(b)); }

[[noreturn]] void fail(const char* what, float got, float expected, const std::string& text) {
    std::fprintf(stderr, "%s: stored %a, expected %a (text '%s')\n", what, double(got), double(expected), text.c_str());
    std::abort();
}

float* field(FilterSettings& s, int i) {
    float* fields[4] = {&s.threshold, &s.searchRadius, &s.paddingRadius, &s.blendRadius};
    return fields[i];
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzInput in(data, size);
    win32layer::reset();
    for (const auto& resource : dialogTemplate()) win32layer::registerResource(moduleInstance(), resource);
    const HWND host = win32layer::createHostWindow();

    ZelquinFilter filter;
    VDXFilterActivation activation{};
    filter.activation = &activation;
    filter.functions = nullptr;
    for (int i = 0; i < 4; ++i) *field(filter.settings, i) = in.f32();
    filter.settings.debugMode = in.range(0, 3);
    const FilterSettings opened = filter.settings;

    // Typed text: printable characters and the few control ones a paste can bring.
    const int typedField = in.range(0, 3);
    std::string typed = in.text(200);
    const bool ok = in.byte() < 200;
    bool replaced = false;
    win32layer::setUserSession([&](HWND dialog) {
        static const int kFields[4] = {IDC_THRESHOLD, IDC_SEARCH_RADIUS, IDC_PADDING_RADIUS, IDC_BLEND_RADIUS};
        // The simulated user cannot enter every byte (the edit refuses some): a text not
        // entered leaves the field as it opened.
        replaced = win32layer::userReplaceText(GetDlgItem(dialog, kFields[typedField]), typed);
        win32layer::userClick(GetDlgItem(dialog, ok ? IDOK : IDCANCEL));
    });
    const bool accepted = filter.configure(reinterpret_cast<VDXHWND>(host));
    if (accepted != ok) {
        std::fprintf(stderr, "configure answered %d for %s\n", int(accepted), ok ? "OK" : "Cancel");
        std::abort();
    }
    // What OK reads from the four fields: the typed text, else the field's "%f" text.
    FilterSettings opening = opened;
    float read[4];
    bool unchanged = true;  // the dialog compares by value: 0 and -0 are the same, NaN never is
    for (int i = 0; i < 4; ++i) {
        read[i] = i == typedField && replaced ? expectedValue(typed) : roundTripped(*field(opening, i));
        unchanged = unchanged && read[i] == *field(opening, i);
    }
    for (int i = 0; i < 4; ++i) {
        const float got = *field(filter.settings, i);
        const float before = *field(opening, i);
        if (!ok || unchanged) {
            if (!same(got, before)) fail(ok ? "an unchanged OK changed a field" : "Cancel changed a field", got, before, typed);
        } else if (!same(got, read[i])) {
            fail(i == typedField ? "typed text" : "untouched field", got, read[i], i == typedField ? typed : "");
        }
    }
    return 0;
}
